#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Safe to run again: only missing packages are fetched. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libbenchmark-dev libisal-dev libssl-dev par2
  clang libclang-rt-14-dev clang-format clang-tidy python3
  uudeview python3-sabyenc
  inn2 openssl
  xvfb xauth xdotool imagemagick fonts-dejavu-core fonts-dejavu-extra openbox wmctrl x11-utils
  libxml2-utils nzbget stunnel4
  dpkg-dev file lintian appstream desktop-file-utils man-db
  qtkeychain-qt6-dev libsecret-1-0 dbus-daemon gnome-keyring libsecret-tools bsdutils
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -q
  # inn2's daemon must not start on port 119 while it installs: the tests run
  # their own private instances.
  created_policy=0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | as_root tee /usr/sbin/policy-rc.d >/dev/null
    as_root chmod +x /usr/sbin/policy-rc.d
    created_policy=1
  fi
  # On a host without a domain name inn2's post-install step fails; it
  # completes once inn.conf names a domain (inn.conf comes with inn2-inews,
  # so it exists by then and must not be created beforehand).
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}" \
    || echo "Package set-up did not complete; retrying after naming a domain for INN."
  if [ -f /etc/news/inn.conf ] && ! grep -qs '^domain:' /etc/news/inn.conf; then
    echo 'domain: example.test' | as_root tee -a /etc/news/inn.conf >/dev/null
  fi
  DEBIAN_FRONTEND=noninteractive as_root dpkg --configure -a
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
  if [ "$created_policy" -eq 1 ]; then as_root rm -f /usr/sbin/policy-rc.d; fi
fi
echo "Dependencies present."
