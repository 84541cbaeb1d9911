#!/usr/bin/env bash
# Pictures of the account dialog and of AccountMount in their states: their window tests mount,
# so they run against the Samba server that the account tests start. Build folder: $1.
set -euo pipefail
build="$(cd "${1:-build/release}" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/screenshots"
mkdir -p "$out"
for test in "$build/ui/account/AccountDialogTest" "$build/tools/account/AccountMountTest"; do
    [ -x "$test" ] || continue
    VESQUIN_SCREENSHOTS="$out" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" \
        "$root/ui/account/tests/samba/with_samba_server.sh" "$test" >/dev/null 2>&1 ||
        echo "$(basename "$test") failed while drawing its windows" >&2
done
