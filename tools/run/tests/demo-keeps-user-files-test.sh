#!/usr/bin/env bash
# `make run` twice on one demo folder: what the user made there between the two runs (their
# settings, a script database of their own, a logbook, a result, a file of their own) is still
# there and unchanged afterwards, and the demo works the second time too. Arguments: the demo
# script and the build folder.
set -euo pipefail
demo="$1"
build="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export DEMO_HOME="$home" VESQUIN_DEMO_HEADLESS=1

"$demo" "$build" >"$home/first.log" 2>&1 || { cat "$home/first.log"; exit 1; }
printf '[WMain]\r\nInFile=mine.vqd\r\n' >"$home/Vesquin.ini"
printf 'notes of the beamtime\n' >"$home/notes.txt"
printf 'my result\n' >"$home/data/pepico.txt"
cp "$home/script.dat" "$home/script.dat.before"
"$build/tools/run/vesquin-scriptdb" "$home/script.dat" "Mine/Calibrate=$home/notes.txt"
cp "$home/script.dat" "$home/script.mine"
logs=$(ls "$home"/Vesquin.*.log | wc -l)

"$demo" "$build" >"$home/second.log" 2>&1 || { cat "$home/second.log"; exit 1; }
failed=0
check() {
    if ! cmp -s "$1" "$2"; then
        echo "FAIL: $3"
        failed=1
    fi
}
check "$home/Vesquin.ini" <(printf '[WMain]\r\nInFile=mine.vqd\r\n') "the settings were replaced"
check "$home/notes.txt" <(printf 'notes of the beamtime\n') "the user's own file was lost"
check "$home/data/pepico.txt" <(printf 'my result\n') "an earlier result was overwritten"
check "$home/script.dat" "$home/script.mine" "the user's script database was replaced"
[ "$(ls "$home"/Vesquin.*.log | wc -l)" -ge "$logs" ] || { echo "FAIL: a logbook was lost"; failed=1; }
[ -s "$home/data/run_0001.vqd" ] || { echo "FAIL: no simulated measurement"; failed=1; }
exit $failed
