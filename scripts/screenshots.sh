#!/usr/bin/env bash
# Screenshots of the main window under Xvfb at 96, 120 and 144 dots per inch:
# idle with files, posting, and after a failed post, its menus, the About box
# and the newsgroup dialog; at 120 and 144 also without Qt's own scaling
# ("-noscale"), where the windows enlarge their places with the fonts. Then,
# under openbox, what a user meets when something goes wrong (the first
# start, failures, a batch posted whole, the error log).
#   scripts/screenshots.sh [OUTPUT_FOLDER]   (default: build/screenshots)
# QUILLET_BUILD_DIR chooses the build folder (default: build/ in the checkout).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLET_BUILD_DIR:-"$here/build"}
out=${1:-"$build/screenshots"}

if [ ! -f "$build/CMakeCache.txt" ]; then
    bash "$here/scripts/install-deps.sh"
    cmake -S "$here" -B "$build" -G Ninja
fi
cmake --build "$build" --target quillet_screenshots quillet_trouble_screenshots
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for dpi in 96 120 144; do
    # A scratch home: the driver touches no real settings.
    env HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
        QT_QPA_PLATFORM=xcb QT_FONT_DPI="$dpi" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -dpi $dpi" \
        "$build/tests/app/quillet_screenshots" "$out" "$dpi"
done
for dpi in 120 144; do
    env HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
        QT_QPA_PLATFORM=xcb QT_FONT_DPI="$dpi" QT_ENABLE_HIGHDPI_SCALING=0 \
        xvfb-run -a -s "-screen 0 1280x1024x24 -dpi $dpi" \
        "$build/tests/app/quillet_screenshots" "$out" "$dpi-noscale"
done
# Posting to a server that reads 300 KB a second, part-way.
for dpi in 96 120; do
    env HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
        QT_QPA_PLATFORM=xcb QT_FONT_DPI="$dpi" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -dpi $dpi" \
        "$build/tests/app/quillet_screenshots" "$out" "$dpi" capped
done
# The trouble scenes with a real window manager drawing the frames.
trouble() { # DPI SUFFIX [extra environment...]
    local dpi=$1 suffix=$2
    shift 2
    local home
    home=$(mktemp -d -p "$scratch")
    env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        QT_QPA_PLATFORM=xcb QT_FONT_DPI="$dpi" "$@" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -dpi $dpi" \
        bash -c 'openbox & wm=$!; sleep 1; "$0" "$1" "$2"; status=$?; kill $wm; exit $status' \
        "$build/tests/app/quillet_trouble_screenshots" "$out" "$suffix"
}
for dpi in 96 120 144; do
    trouble "$dpi" "$dpi"
done
for dpi in 120 144; do
    trouble "$dpi" "$dpi-noscale" QT_ENABLE_HIGHDPI_SCALING=0
done
echo "Screenshots in $out"
