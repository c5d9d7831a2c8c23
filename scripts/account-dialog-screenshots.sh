#!/usr/bin/env bash
# Pictures of both pages of the account dialog with the normal (96 dpi) and
# the large (120 and 144 dpi) system fonts, to look at after changing its layout:
#   scripts/account-dialog-screenshots.sh [build folder] [output folder]
# Scaling is off so that, as on the classic system, only the fonts grow.
set -euo pipefail
build=${1:-build}
out=${2:-$build/screenshots}
mkdir -p "$out"
cmake --build "$build" --target account-dialog-screenshots
for dpi in 96 120 144; do
  QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=$dpi \
    "$build/tests/accounts/account-dialog-screenshots" "$out"
done
