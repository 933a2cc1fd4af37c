# Shared set-up for scripts/run and scripts/test: installs the Debian packages that
# Orbelune needs (only when something is missing), then configures and builds into build/.
# Sourced, not run.

ORBELUNE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ORBELUNE_PACKAGES=(
    # build
    build-essential cmake ninja-build pkg-config git
    # Qt 6 (Core, Widgets, Test) and the platform plugins (xcb, offscreen)
    qt6-base-dev qt6-qpa-plugins libgl-dev libxkbcommon-dev
    # progression history: Qt SQL's SQLite driver, Qt Charts for its window (whose CMake
    # package needs Qt OpenGL's, which Debian's qt6-charts-dev does not bring)
    libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev
    # sound: embedded synthesizer, its General MIDI SoundFont, external ALSA ports
    libfluidsynth-dev fluidsynth timgm6mb-soundfont librtmidi-dev libasound2-dev libpulse-dev
    # fonts standing in for "MS Sans Serif" and "Comic Sans MS"
    fonts-dejavu-core fonts-comic-neue fontconfig
    # tests: GoogleTest, benchmarks, locales, virtual display, input, audio server
    libgtest-dev libgmock-dev libbenchmark-dev locales
    xvfb xauth xdotool x11-utils imagemagick pulseaudio pulseaudio-utils
    # packaging checks
    desktop-file-utils appstream lintian dpkg-dev file
)

orbelune_missing_packages() {
    local p
    for p in "${ORBELUNE_PACKAGES[@]}"; do
        dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed || echo "$p"
    done
}

orbelune_install() {
    local missing
    missing=$(orbelune_missing_packages)
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Orbelune: these packages are missing and sudo is not available:" $missing >&2; return 1; }
        sudo="sudo"
    fi
    echo "Orbelune: installing" $missing
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}

orbelune_build() {
    cmake -S "$ORBELUNE_ROOT" -B "$ORBELUNE_ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build "$ORBELUNE_ROOT/build"
}

orbelune_setup() {
    orbelune_install && orbelune_build
}
