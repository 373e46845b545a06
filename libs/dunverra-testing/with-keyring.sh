#!/bin/sh
# Runs a test program in a private D-Bus session with a keyring of its own,
# unlocked, under a temporary HOME: the test never sees the user's keyring and
# can run beside other tests.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/dunverra-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c '
  printf "test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' with-keyring "$@"
