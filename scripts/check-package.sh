#!/usr/bin/env bash
# The Debian package as a user meets it (CI stage, as root on a Debian 12
# machine where nothing else installed quillet):
#   scripts/check-package.sh [BUILD_DIR]
# builds and checks the package from BUILD_DIR (scripts/package.sh), installs
# it with apt-get, runs quillet-post and man from the installed files, starts
# the window from /usr/bin/quillet under Xvfb and a second start that must hand
# over and end, then removes the package and makes sure none of its files is
# left. A quillet installed before the run is taken for one that an earlier
# run left when it was killed, and removed first; the package this run
# installs is removed however the run ends, short of being killed outright.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$here/build"}

fail() {
  echo "check-package.sh: $*" >&2
  exit 1
}
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
apt_get() {
  DEBIAN_FRONTEND=noninteractive as_root apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}
timed() {
  local start=$SECONDS
  "$@"
  echo "--- $((SECONDS - start)) s"
}

package_status() { dpkg-query -W -f='${Status}' quillet 2>/dev/null || true; }
# What dpkg knows of quillet, whether installed, half installed or only its
# settings left behind.
package_known() {
  case $(package_status) in
    "" | "unknown ok not-installed") return 1 ;;
    *) return 0 ;;
  esac
}
remove_package() {
  # A run killed inside dpkg leaves it waiting to be configured or finished.
  as_root dpkg --configure -a || true
  apt_get remove --purge quillet || as_root dpkg --purge --force-remove-reinstreq quillet
}

if package_known; then
  echo "--- quillet is on this machine already ($(package_status)); taken for what an earlier run left, removed"
  remove_package
  ! package_known || fail "quillet cannot be removed: $(package_status)"
fi

timed bash "$here/scripts/package.sh" "$build"
# package.sh leaves exactly one package in the checkout's root.
debs=("$here"/quillet_*.deb)
deb=${debs[0]}
[ ${#debs[@]} -eq 1 ] && [ -f "$deb" ] || fail "no single package was built: ${debs[*]}"
version=$(dpkg-deb -f "$deb" Version)

work=$(mktemp -d)
xvfb_pid=
first_pid=
installed=0
cleanup() {
  [ -z "$first_pid" ] || kill "$first_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
  # Whatever failed, the package of this run does not outlive it: the next
  # run, and anything else on the machine, finds no quillet of ours.
  if [ "$installed" -eq 1 ] && package_known; then
    echo "--- removing the package after a failed run" >&2
    remove_package >&2 || echo "check-package.sh: quillet could not be removed" >&2
  fi
}
trap cleanup EXIT
# An interrupted or terminated run ends through the cleanup as well.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "--- installing $deb"
# Set before the install: one that fails half-way leaves a package to remove.
installed=1
(cd "$(dirname "$deb")" && timed apt_get install "./$(basename "$deb")")
dpkg-query -L quillet >"$work/files"
dpkg --verify quillet || fail "installed files differ from the package"

echo "--- quillet-post and man from the installed files"
[ "$(/usr/bin/quillet-post --version)" = "Quillet V$version" ] ||
  fail "quillet-post --version says '$(/usr/bin/quillet-post --version)', the package $version"
[ "$(man -w quillet-post)" = /usr/share/man/man1/quillet-post.1.gz ] ||
  fail "man finds quillet-post at '$(man -w quillet-post)'"
MANPAGER=cat MANWIDTH=80 man quillet-post >"$work/page"
grep -q -- '--groups LIST' "$work/page" || fail "man quillet-post shows no option list"
MANPAGER=cat man quillet >/dev/null
[ -f /usr/share/quillet/Quillet_Help.html ] || fail "the help is not in /usr/share/quillet"

echo "--- the window from /usr/bin/quillet under Xvfb"
# A home of its own: no settings of this machine's user are read or written,
# and the single-instance name lives in this run's runtime folder.
mkdir -p "$work/home" && mkdir -m 700 "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  sleep 0.2
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
/usr/bin/quillet >"$work/first.log" 2>&1 &
first_pid=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name "^Quillet V$version\$" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$first_pid" 2>/dev/null || { cat "$work/first.log" >&2; fail "quillet ended at start"; }
  sleep 0.2
done
[ -n "$window" ] || { cat "$work/first.log" >&2; fail "no window 'Quillet V$version' appeared"; }
echo "window $window is shown"
timeout 30 /usr/bin/quillet >"$work/second.log" 2>&1 ||
  { cat "$work/second.log" >&2; fail "the second start did not end by itself with status 0"; }
kill -0 "$first_pid" 2>/dev/null || fail "the first copy ended when the second started"
[ "$(xdotool search --onlyvisible --name "^Quillet V$version\$" | wc -l)" -eq 1 ] ||
  fail "the second start showed a window of its own"
echo "the second start ended and left one window"
kill "$first_pid"
wait "$first_pid" || true
first_pid=
kill "$xvfb_pid"
xvfb_pid=

echo "--- removing the package"
timed apt_get remove --purge quillet
installed=0
! package_known || fail "dpkg still knows quillet: $(package_status)"
left=0
while IFS= read -r path; do
  # Folders such as /usr/share/man/man1 belong to other packages as well;
  # the package's files and its own folders must all be gone.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ $path == */quillet ]]; }; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "files of the package are left after its removal"
echo "package installed, used and removed without a trace ($(wc -l <"$work/files") paths checked)"
