#!/usr/bin/env bash
# Runs a command on a private session bus with a keyring daemon of its own, unlocked and kept in
# a temporary home, so tests of the secret store never see or touch anybody's real keyring.
# The home and runtime folders are set before the bus starts, so that every service the bus
# starts on demand (GVfs, for one) lives in them too.
# A caller that needs the home afterwards (or other things in it) names it in VESQUIN_TEST_HOME
# and removes it itself.
# Exits 77 (a skipped test) when the bus or the keyring daemon is not installed.
set -euo pipefail

if [ -z "${VESQUIN_PRIVATE_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null || {
        echo "with-secret-store: dbus-run-session or gnome-keyring-daemon missing" >&2
        exit 77
    }
    home="${VESQUIN_TEST_HOME:-}"
    if [ -z "$home" ]; then
        home=$(mktemp -d)
        trap 'rm -rf "$home"' EXIT
    fi
    export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export VESQUIN_PRIVATE_BUS=1
    status=0
    dbus-run-session -- "$0" "$@" || status=$?
    exit $status
fi

keyring_pid=""
trap '[ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null; true' EXIT

# The keyring's password comes on standard input; a fresh home gets a new login keyring, made
# the default collection, which is where the secret store writes.
eval "$(printf 'vesquin-test-keyring' |
    gnome-keyring-daemon --unlock --components=secrets --daemonize)"
keyring_pid="${GNOME_KEYRING_PID:-}"
export GNOME_KEYRING_CONTROL

status=0
"$@" || status=$?
exit $status
