#!/usr/bin/env bash
# Builds the Debian package quillet_<version>_<arch>.deb in the checkout's
# root and checks it (lintian, AppStream, the desktop entry, the manual pages):
#   scripts/package.sh [BUILD_DIR]
# The package is made by CPack from the build in BUILD_DIR (default build/,
# the one scripts/test.sh configures and tests), so it carries the programs
# the tests ran; the build is configured first when missing. CPack installs
# into a fresh staging folder, so nothing but the install rules' files gets
# in. Installs what is missing first (Debian 12, root or sudo).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-"$here/build"}")

bash "$here/scripts/install-deps.sh"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ -f "$build/CMakeCache.txt" ]; then
  # A sanitizer or unoptimised build runs the tests but is no program to ship.
  for option in QUILLET_SANITIZE QUILLET_TSAN; do
    case $(cache_value "$option") in
      ON | TRUE | 1)
        echo "package.sh: $build is built with $option; package a normal build." >&2
        exit 2
        ;;
    esac
  done
  case $(cache_value CMAKE_BUILD_TYPE) in
    Release | RelWithDebInfo) ;;
    *)
      echo "package.sh: $build is a $(cache_value CMAKE_BUILD_TYPE) build; package a Release or RelWithDebInfo one." >&2
      exit 2
      ;;
  esac
else
  cmake -S "$here" -B "$build" -G Ninja
fi
cmake --build "$build" --parallel "$(nproc)" --target quillet quillet-post quillet_packaging_files

rm -rf "$build/package"
(cd "$build" && cpack -G DEB)
debs=("$build"/package/quillet_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package.sh: expected one package, found: ${debs[*]}" >&2; exit 1; }
deb="$here/$(basename "${debs[0]}")"
rm -f "$here"/quillet_*.deb
mv "${debs[0]}" "$deb"

# The checks read the files as packaged: the staging folder CPack filled.
staged=$(find "$build/package/_CPack_Packages" -mindepth 3 -maxdepth 3 -type d -name 'quillet-*')
lintian --fail-on error,warning --display-info "$deb"
appstreamcli validate-tree --no-net --pedantic "$staged"
desktop-file-validate "$staged"/usr/share/applications/quillet.desktop
for page in "$staged"/usr/share/man/man1/*.1.gz; do
  # Any complaint of groff or man about the page's source counts as a fault.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "package.sh: $page: $warnings" >&2; exit 1; }
  echo "$(basename "$page"): renders without warnings"
done
echo "$deb"
