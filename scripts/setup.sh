# shellcheck shell=bash
# Shared set-up for scripts/run and scripts/test: installs the Debian packages that Orbelune
# needs (only when something is missing), then configures and builds into build/. Sourced, not
# run.

ORBELUNE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What the program needs to be built and to run.
ORBELUNE_PACKAGES=(
    # build
    build-essential cmake ninja-build pkg-config git
    # Qt 6 (Core, Gui, Widgets) and the platform plugins (xcb, offscreen)
    qt6-base-dev qt6-qpa-plugins libgl-dev libxkbcommon-dev libfontconfig-dev
    # the toolkit's own texts in French (file dialogs, standard buttons); the X display asked
    # whether it answers before the toolkit opens it
    qt6-translations-l10n libxcb1-dev
    # progression history: Qt SQL's SQLite driver and SQLite's own header (a long read steps
    # through the driver's connection itself), Qt Charts for its window (whose CMake package
    # needs Qt OpenGL's, which Debian's qt6-charts-dev does not bring)
    libqt6sql6-sqlite libsqlite3-dev qt6-charts-dev libqt6opengl6-dev
    # class server: libpq, PostgreSQL's client library
    libpq-dev
    # sound: embedded synthesizer, its General MIDI SoundFont, audio stream, external ALSA ports
    libfluidsynth-dev fluidsynth timgm6mb-soundfont librtmidi-dev libasound2-dev libpulse-dev
    # fonts standing in for "MS Sans Serif" and "Comic Sans MS"; the clefs and accidentals of
    # the review's staff (Unicode's musical symbols)
    fonts-dejavu-core fonts-comic-neue fonts-oflb-euterpe fontconfig
)

# What the tests need besides: GoogleTest, QtTest (in qt6-base-dev), the toolkit's private headers
# (a test stands in for an active screen reader), locales, a virtual display, an input tool, an
# audio server with ALSA's plugin for it, the packaging checks and a database server; and
# dbus-x11, which most desktops have (it launches a session bus per X display), so that the tests'
# own audio servers are shown to keep off every bus.
ORBELUNE_TEST_PACKAGES=(
    libgtest-dev libgmock-dev qt6-base-private-dev locales
    xvfb xauth xdotool x11-utils imagemagick pulseaudio pulseaudio-utils libasound2-plugins dbus-x11
    desktop-file-utils appstream lintian dpkg-dev file gdb
    # the manual pages rendered as a user reads them
    man-db
    # a PostgreSQL server of the tests' own for the class server's tests, and the certificates
    # of its TLS
    postgresql openssl
    # a screen reader's side of the accessibility bus: the bus itself, libatspi from Python
    at-spi2-core gir1.2-atspi-2.0 python3-gi
)

orbelune_missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed || echo "$p"
    done
}

orbelune_install() {
    local missing
    missing=$(orbelune_missing_packages "$@")
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || {
            echo "Orbelune: these packages are missing and sudo is not available:" "$missing" >&2
            return 1
        }
        sudo="sudo"
    fi
    echo "Orbelune: installing" "$missing"
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}

# Both builds are unity builds: the sources of a target are compiled in a few batches, so the
# toolkit's headers are parsed a few times instead of once per source (half the build time).

# What the install rules install (the program, orbelune-classe, their manual pages), no test:
# the package and `cmake --install` then find every file they take.
orbelune_setup_program() {
    orbelune_install "${ORBELUNE_PACKAGES[@]}" &&
        cmake -S "$ORBELUNE_ROOT" -B "$ORBELUNE_ROOT/build" -G Ninja \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON -DBUILD_TESTING=OFF \
            >/dev/null &&
        cmake --build "$ORBELUNE_ROOT/build"
}

# The program and its tests, as CI builds them: a compiler warning fails the build.
orbelune_setup_tests() {
    orbelune_install "${ORBELUNE_PACKAGES[@]}" "${ORBELUNE_TEST_PACKAGES[@]}" &&
        cmake -S "$ORBELUNE_ROOT" -B "$ORBELUNE_ROOT/build" -G Ninja \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON -DBUILD_TESTING=ON \
            -DORBELUNE_WERROR=ON >/dev/null &&
        cmake --build "$ORBELUNE_ROOT/build"
}
