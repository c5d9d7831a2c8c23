#!/usr/bin/env bash
# Starts Quillet from a source checkout: scripts/quillet.sh
# The first time (no build yet) it installs the missing Debian packages
# (needs root or sudo) and configures the build; every time it brings the
# program up to date, then starts it. QUILLET_BUILD_DIR chooses the build
# folder (default: build/ in the checkout).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLET_BUILD_DIR:-"$here/build"}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "quillet: no display here; post from the terminal with scripts/quillet-post.sh (see --help)." >&2
    exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    bash "$here/scripts/install-deps.sh"
    cmake -S "$here" -B "$build" -G Ninja
fi
cmake --build "$build" --target quillet
exec "$build/app/quillet" "$@"
