#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that has its own GNOME Keyring,
# unlocked, in a throw-away home: the keychain tests use it, and never the
# user's own keyring.
#   scripts/keyring-session.sh COMMAND [ARGS...]
# The keyring's password is in QUILLET_TEST_KEYRING_PASSWORD, so a test that
# locked it can unlock it again (printf ... | gnome-keyring-daemon --unlock).
set -euo pipefail

if [ "${QUILLET_KEYRING_SESSION:-}" != 1 ]; then
  for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
    if ! command -v "$tool" >/dev/null; then
      echo "keyring-session: $tool is missing (bash scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
  done
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
  export QUILLET_TEST_KEYRING_PASSWORD=quillet-test QUILLET_KEYRING_SESSION=1
  status=0
  # dbus-daemon complains when it may not raise its file limit (as root in a
  # container); that line is noise.
  dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@" 2> >(grep -v 'Failed to set fd limit' >&2) ||
    status=$?
  exit "$status"
fi

printf '%s' "$QUILLET_TEST_KEYRING_PASSWORD" |
  gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"
