#!/usr/bin/env bash
# Orbelune's Debian package, seen as a user's machine sees it. The package is made once per test
# run and unpacked into a throw-away root; nothing is installed on this machine.
#
#   PackageTest.sh build    BUILD WORK   makes the package with CPack, unpacks it into WORK/root
#                                        and runs `cmake --install` into WORK/prefix
#   PackageTest.sh files    BUILD WORK   both hold exactly the files a user needs, and man
#                                        renders the manual pages without a warning
#   PackageTest.sh metadata BUILD WORK   desktop entry and software-centre entry are valid and
#                                        agree with each other, the program and the icons
#   PackageTest.sh control  BUILD WORK   the package's fields and dependencies
#   PackageTest.sh lintian  BUILD WORK   lintian finds no error
#   PackageTest.sh program  BUILD WORK   the unpacked program starts, finds its synthesizer and
#                                        opens its window (on DISPLAY, with ORBELUNE_TEST_SINK)
set -euo pipefail

command=$1 build=$2 work=$3
app=org.orbelune.Orbelune
root=$work/root

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

package() {
    local debs=("$work"/out/*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        fail "expected one package in $work/out, found: ${debs[*]}"
    fi
    echo "${debs[0]}"
}

# What a user of the program needs, and nothing that is only for its developers.
expected_files() {
    cat <<EOF
bin/orbelune
bin/orbelune-classe
share/applications/$app.desktop
share/doc/orbelune/changelog.gz
share/doc/orbelune/copyright
share/icons/hicolor/32x32/apps/$app.png
share/icons/hicolor/scalable/apps/$app.svg
share/man/man1/orbelune-classe.1.gz
share/man/man1/orbelune.1.gz
share/metainfo/$app.metainfo.xml
EOF
}

# The value of a key in the desktop entry's main group.
desktop_value() {
    sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$root/usr/share/applications/$app.desktop"
}

build() {
    rm -rf "$work"
    mkdir -p "$work/out"
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack could not make the package"; }
    dpkg-deb -x "$(package)" "$root"
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "cmake --install failed"; }
}

files() {
    local listed
    listed=$(dpkg-deb -c "$(package)" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | sort)
    diff -u <(expected_files) <(echo "$listed") || fail "the package holds other files than expected"
    diff -u <(expected_files) <(cd "$work/prefix" && find . ! -type d | sed 's|^\./||' | sort) ||
        fail "cmake --install installs other files than expected"

    file -b "$root/usr/bin/orbelune" | grep -q '^ELF .* executable' || fail "usr/bin/orbelune is not a program"
    [ -x "$root/usr/bin/orbelune" ] || fail "usr/bin/orbelune is not executable"
    file -b "$root/usr/share/icons/hicolor/32x32/apps/$app.png" | grep -q '^PNG image data, 32 x 32,' ||
        fail "the 32x32 icon is not a 32 x 32 PNG: $(file -b "$root/usr/share/icons/hicolor/32x32/apps/$app.png")"
    file -b "$root/usr/share/icons/hicolor/scalable/apps/$app.svg" | grep -q '^SVG Scalable Vector Graphics image' ||
        fail "the scalable icon is not an SVG picture"
    gzip -t "$root/usr/share/doc/orbelune/changelog.gz"
    local page warnings
    for page in orbelune orbelune-classe; do
        gzip -t "$root/usr/share/man/man1/$page.1.gz"
        # man renders each page as a user would read it, with no warning from groff.
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man -l $page.1.gz warns: $warnings"
        LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NOM" ||
            fail "man -l $page.1.gz does not render its NOM section"
    done
    echo "package and cmake --install hold exactly the expected files"
}

metadata() {
    local desktop=$root/usr/share/applications/$app.desktop
    local metainfo=$root/usr/share/metainfo/$app.metainfo.xml
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"

    [ "$(desktop_value Name)" = Orbelune ] || fail "desktop entry: Name is '$(desktop_value Name)'"
    [ "$(desktop_value Comment)" = "Exercice d'oreille : reconnaître les tons voisins par les cadences" ] ||
        fail "desktop entry: Comment is '$(desktop_value Comment)'"
    local category
    for category in Education Music; do
        case ";$(desktop_value Categories)" in
        *";$category;"*) ;;
        *) fail "desktop entry: Categories '$(desktop_value Categories)' lacks $category" ;;
        esac
    done
    local exec
    exec=$(desktop_value Exec)
    [ -x "$root/usr/bin/${exec%% *}" ] || fail "desktop entry: Exec '$exec' is not the installed program"
    local icon
    icon=$(desktop_value Icon)
    if [ ! -f "$root/usr/share/icons/hicolor/32x32/apps/$icon.png" ] ||
        [ ! -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ]; then
        fail "desktop entry: Icon '$icon' is not in the hicolor theme at 32x32 and scalable"
    fi

    grep -q "<id>$app</id>" "$metainfo" || fail "metainfo: the id is not $app"
    grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
        fail "metainfo: the launchable is not the installed desktop entry"
    grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo: no default screenshot"
    local homepage
    homepage=$(sed -n 's|.*<url type="homepage">\(.*\)</url>.*|\1|p' "$metainfo")
    grep -q "<image type=\"source\"[^>]*>$homepage/screenshot.png</image>" "$metainfo" ||
        fail "metainfo: the screenshot is not the home page's screenshot.png"
    [ "$(dpkg-deb -f "$(package)" Homepage)" = "$homepage" ] || fail "package and metainfo name different home pages"

    # The newest release in the metainfo and in the changelog is the packaged version.
    local version released logged
    version=$(dpkg-deb -f "$(package)" Version)
    released=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$metainfo" | head -n 1)
    logged=$(gzip -dc "$root/usr/share/doc/orbelune/changelog.gz" | sed -n '1s/^orbelune (\([^)]*\)).*/\1/p')
    [ "$released" = "$version" ] || fail "metainfo's newest release is '$released', the package is $version"
    [ "$logged" = "$version" ] || fail "changelog's newest entry is '$logged', the package is $version"
    echo "desktop entry and metainfo are valid and consistent"
}

control() {
    local deb depends
    deb=$(package)
    [ "$(dpkg-deb -f "$deb" Package)" = orbelune ] || fail "the package is not called orbelune"
    [ "$(dpkg-deb -f "$deb" Section)" = education ] || fail "section: $(dpkg-deb -f "$deb" Section)"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"

    # Every library the programs link comes from a package it depends on (dpkg-shlibdeps ran).
    local library owner names found
    names=$(tr ',|' '\n' <<<"$depends" | sed 's/(.*//; s/ //g')
    for library in $(objdump -p "$root/usr/bin/orbelune" "$root/usr/bin/orbelune-classe" |
        awk '$1 == "NEEDED" { print $2 }' | sort -u); do
        found=""
        for owner in $(dpkg -S "*/$library" 2>/dev/null | sed 's/: .*//; s/,/ /g'); do
            grep -Fxq "${owner%%:*}" <<<"$names" && found=${owner%%:*}
        done
        [ -n "$found" ] || fail "$library comes from no package the package depends on"
    done
    # What the program loads by name, which dpkg-shlibdeps cannot see.
    local needed
    for needed in "timgm6mb-soundfont | sf2-soundfont-gm" fonts-dejavu-core fonts-comic-neue fonts-oflb-euterpe qt6-qpa-plugins \
        libfluidsynth3 libpq5; do
        grep -Fq "$needed" <<<"$depends" || fail "the package does not depend on $needed"
    done
    # Every dependency names a real package: this machine, where the program runs, meets them all.
    printf 'Source: orbelune\n\nPackage: orbelune\nArchitecture: any\n' >"$work/control"
    dpkg-checkbuilddeps -d "$depends" "$work/control" || fail "this machine does not meet the dependencies"
    echo "dependencies are complete and met"
}

run_lintian() {
    local status=0
    # Lintian leaves a database file in its temporary folder; this one goes with the work.
    mkdir -p "$work/lintian-tmp"
    TMPDIR="$work/lintian-tmp" lintian --fail-on error --tag-display-limit 0 "$(package)" \
        >"$work/lintian.log" 2>&1 || status=$?
    grep -v '^running with root privileges' "$work/lintian.log" || true
    [ "$status" -eq 0 ] || fail "lintian reports errors"
    echo "lintian reports no error"
}

program() {
    local orbelune=$root/usr/bin/orbelune outputs
    outputs=$(timeout 30 "$orbelune" --list-midi-outputs) || fail "orbelune --list-midi-outputs failed"
    echo "orbelune --list-midi-outputs:"
    echo "$outputs"
    # Listed, the embedded synthesizer has found its SoundFont; marked as the default, it has
    # also opened the audio output.
    grep -q '^[* ] FluidSynth (SoundFont /.*)$' <<<"$outputs" || fail "the embedded synthesizer is not listed: no SoundFont"
    if [ -z "${ORBELUNE_TEST_SINK:-}" ]; then
        echo "no audio server: the synthesizer's sound and the window are not checked"
        return 0
    fi
    grep -q '^\* FluidSynth (SoundFont /.*)$' <<<"$outputs" || fail "the embedded synthesizer is not the default output"
    if [ -z "${DISPLAY:-}" ]; then
        echo "no display: the window is not checked"
        return 0
    fi

    # The main window is the program's 640 x 480 window called Orbelune; a message box of the
    # same name would mean the program could not start.
    "$orbelune" >"$work/program.log" 2>&1 &
    local pid=$! window="" id
    trap 'kill "$pid" 2>/dev/null || true' EXIT
    for _ in $(seq 150); do
        kill -0 "$pid" 2>/dev/null || { cat "$work/program.log"; fail "the program ended before showing its window"; }
        for id in $(xdotool search --pid "$pid" --name '^Orbelune$' 2>/dev/null); do
            if xdotool getwindowgeometry "$id" | grep -q 'Geometry: 640x480'; then
                window=$id
                break 2
            fi
        done
        sleep 0.1
    done
    [ -n "$window" ] || { cat "$work/program.log"; fail "no 640 x 480 window named Orbelune appeared"; }
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    trap - EXIT
    echo "the installed program opened its window"
}

case $command in
build) build ;;
files) files ;;
metadata) metadata ;;
control) control ;;
lintian) run_lintian ;;
program) program ;;
*) fail "unknown command $command" ;;
esac
