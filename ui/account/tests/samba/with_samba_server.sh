#!/usr/bin/env bash
# Runs a test program against a Samba server of its own: smbd in the foreground on a free
# loopback port with a private configuration and password database, and one account, inside a
# private session bus (which starts GVfs on demand) with an unlocked keyring as the secret store.
# HOME and the runtime folder are private too, so nothing of the real user's is touched.
# The test learns the server from VESQUIN_TEST_SMB_SERVER (host:port), the account from
# VESQUIN_TEST_SMB_ACCOUNT, its password from VESQUIN_TEST_SMB_PASSWORD and the folder the share
# serves from VESQUIN_TEST_SMB_SHARE. Exit code 77 (skipped) when a tool is missing.
#   with_samba_server.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

for tool in smbd smbpasswd dbus-run-session gnome-keyring-daemon python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing" >&2; exit 77; }
done
[ -x /usr/libexec/gvfsd-smb ] && [ -x /usr/libexec/gvfsd-fuse ] && [ -e /dev/fuse ] ||
    { echo "skipped: GVfs's smb backend or FUSE is missing" >&2; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/vesquin-samba.XXXXXX")"
smbd_pid=""
cleanup() {
    if [ -n "$smbd_pid" ]; then
        kill "$smbd_pid" 2>/dev/null || true
        wait "$smbd_pid" 2>/dev/null || true
    fi
    # A FUSE mount left by a failed run would keep the folder busy.
    fusermount3 -u -z "$work/home/run/gvfs" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work"/{private,lock,state,cache,pid,ncalrpc,log,share,home}
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
account="vqtest"
password="pw-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
# The account is served as the Unix user running the test, so no system account is needed.
me="$(id -un)"
echo "$me = $account" >"$work/users.map"
cat >"$work/smb.conf" <<CONF
[global]
server role = standalone server
interfaces = 127.0.0.1
bind interfaces only = yes
smb ports = $port
private dir = $work/private
lock directory = $work/lock
state directory = $work/state
cache directory = $work/cache
pid directory = $work/pid
ncalrpc dir = $work/ncalrpc
log file = $work/log/smbd.log
passdb backend = tdbsam:$work/private/passdb.tdb
username map = $work/users.map
load printers = no
printing = bsd
printcap name = /dev/null
disable spoolss = yes
map to guest = never
server min protocol = SMB2
[$account]
path = $work/share
read only = no
valid users = $me
CONF
printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$work/smb.conf" -s -a "$me" >/dev/null
smbd --foreground -s "$work/smb.conf" </dev/null >"$work/log/smbd.out" 2>&1 &
smbd_pid=$!
for _ in $(seq 100); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
    kill -0 "$smbd_pid" 2>/dev/null || { cat "$work/log/smbd.out" >&2; exit 1; }
    sleep 0.1
done

export VESQUIN_TEST_SMB_SERVER="127.0.0.1:$port" VESQUIN_TEST_SMB_ACCOUNT="$account"
export VESQUIN_TEST_SMB_PASSWORD="$password" VESQUIN_TEST_SMB_SHARE="$work/share"
# The private session bus (which starts GVfs on demand) and keyring, with the home in our folder
# so that the clean-up above finds a FUSE mount a failed run left.
export VESQUIN_TEST_HOME="$work/home"
status=0
"$(dirname "$0")/../../../../scripts/with-secret-store.sh" "$@" || status=$?
exit $status
