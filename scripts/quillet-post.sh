#!/usr/bin/env bash
# Runs the command-line poster from a source checkout:
#   scripts/quillet-post.sh [quillet-post options] FILE...
# The first time (no build yet) it installs the missing Debian packages
# (needs root or sudo) and configures the build; every time it brings
# quillet-post up to date. Build output goes to the error output and only when
# something goes wrong, so the poster's own output stays as it is.
# QUILLET_BUILD_DIR chooses the build folder (default: build/ in the checkout,
# the one scripts/test.sh uses).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLET_BUILD_DIR:-"$here/build"}

if [ ! -f "$build/CMakeCache.txt" ]; then
    bash "$here/scripts/install-deps.sh" >&2
    cmake -S "$here" -B "$build" -G Ninja >&2
fi
if ! log=$(cmake --build "$build" --target quillet-post 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1 # nothing was posted
fi
exec "$build/cli/quillet-post" "$@"
