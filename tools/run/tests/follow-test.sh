#!/usr/bin/env bash
# vesquin-run --follow on a measurement that vqdsim --realtime writes: lines are printed while
# the file grows, their counts grow, and the last line is what a load of the finished file
# prints. A folder is followed by its newest file. Asserts growth and the end, never a time.
# usage: follow-test.sh VESQUIN-RUN VQDSIM LOAD-SCRIPT
set -u
run=$(realpath "$1")
sim=$(realpath "$2")
script=$(realpath "$3")
work=$(cd "$(mktemp -d)" && pwd -P)
children=()
trap 'for p in "${children[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

home="$work/home"
mkdir -p "$home" "$work/data"
printf '[Follow]\r\nCompleteAfterSeconds=0.5\r\n' >"$home/Vesquin.ini"

# Each line printed, with the size of the file when the line arrived (never less than when it
# was printed).
stamp() { # FILE
    while IFS= read -r line; do printf '%s\t%s\n' "$(stat -c %s "$1" 2>/dev/null || echo 0)" "$line"; done
}

follow_case() { # NAME INPUT-OF-VESQUIN-RUN FILE-WRITTEN
    local name=$1 input=$2 file=$3
    "$sim" --realtime --duration 3 --block 0.1 --seed 5 -o "$file" >"$work/$name.json" &
    children+=($!)
    local writer=$!
    "$run" --home "$home" --follow --interval 0.3 --input "$input" "$script" 2>"$work/$name.err" |
        stamp "$file" >"$work/$name.lines"
    local status=${PIPESTATUS[0]}
    wait "$writer"
    [ "$status" = 0 ] || fail "$name: exit status $status: $(cat "$work/$name.err")"
    local final
    final=$(stat -c %s "$file")
    # Lines while the file was written: file size below its final size, coincidences growing.
    local growing
    growing=$(awk -F'\t' -v final="$final" '$1 < final' "$work/$name.lines")
    [ "$(printf '%s\n' "$growing" | grep -c .)" -ge 3 ] ||
        fail "$name: fewer than 3 lines while the file grew: $(cat "$work/$name.lines")"
    printf '%s\n' "$growing" | awk -F'\t' 'NR > 1 && $6 + 0 < last { bad = 1 } { last = $6 + 0 }
        END { exit bad }' || fail "$name: the coincidences shrank: $growing"
    [ "$(printf '%s\n' "$growing" | awk -F'\t' 'NR == 1 { first = $6 } END { print ($6 > first) }')" = 1 ] ||
        fail "$name: the coincidences did not grow: $growing"
    # The last line: the load's, after the end.
    local loaded
    loaded=$("$run" --home "$home" --input "$file" "$script" 2>/dev/null)
    [ "$(tail -n 1 "$work/$name.lines" | cut -f 2-)" = "$loaded" ] ||
        fail "$name: last line '$(tail -n 1 "$work/$name.lines" | cut -f 2-)', the load prints '$loaded'"
    grep -q "Normal termination." "$work/$name.err" || fail "$name: farewell: $(cat "$work/$name.err")"
}

follow_case file "$work/data/live.vqd" "$work/data/live.vqd"

# A folder: its newest file. An older, finished one is left alone. Following a folder goes on
# for a next file until stopped: the run is stopped once the file is complete.
"$sim" --duration 0.2 -o "$work/data/older.vqd" >/dev/null
touch -d '1 hour ago' "$work/data/older.vqd"
"$sim" --realtime --duration 2 --block 0.1 --seed 6 -o "$work/data/newest.vqd" >/dev/null &
children+=($!)
writer=$!
"$run" --home "$home" --follow --interval 0.3 --input "$work/data" "$script" >"$work/folder.out" 2>"$work/folder.err" &
children+=($!)
follower=$!
wait "$writer"
loaded=$("$run" --home "$home" --input "$work/data/newest.vqd" "$script" 2>/dev/null)
for _ in $(seq 1 100); do
    [ "$(tail -n 1 "$work/folder.out")" = "$loaded" ] && break
    sleep 0.1
done
# A complete file has shown all it will: no more lines until a newer one comes. (The trailer
# is read before the file counts as complete, CompleteAfterSeconds later.)
sleep 1.5
lines=$(grep -c . "$work/folder.out")
sleep 1.5
[ "$(grep -c . "$work/folder.out")" = "$lines" ] || fail "folder: lines went on after the file was complete"
kill -INT "$follower"
wait "$follower"
status=$?
[ "$status" = 0 ] || fail "folder: exit status $status after the stop"
[ "$(tail -n 1 "$work/folder.out")" = "$loaded" ] || fail "folder: last line '$(tail -n 1 "$work/folder.out")', the load prints '$loaded'"
grep -q "older.vqd" "$work/folder.out" && fail "folder: the older file was followed"
[ "$(grep -c . "$work/folder.out")" -ge 3 ] || fail "folder: fewer than 3 lines"

# A program folder on a nearly full file system: a measuring script warns of it, but a followed
# measurement does so at its first run only, not at every refresh. Needs a small file system of
# its own, which root can mount.
low="$work/low-home"
mkdir -p "$low"
if mount -t tmpfs -o size=16m tmpfs "$low" 2>/dev/null; then
    trap 'umount "$low" 2>/dev/null; for p in "${children[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
    cp "$home/Vesquin.ini" "$low/"
    "$sim" --realtime --duration 2 --block 0.1 --seed 7 -o "$work/data/low.vqd" >/dev/null &
    children+=($!)
    writer=$!
    "$run" --home "$low" --follow --interval 0.3 --input "$work/data/low.vqd" "$script" >"$work/low.out" 2>"$work/low.err"
    wait "$writer"
    warnings=$(grep -c "free on drive" "$work/low.err")
    [ "$(grep -c . "$work/low.out")" -ge 3 ] || fail "low disk: fewer than 3 runs"
    [ "$warnings" = 1 ] || fail "low disk: $warnings warnings of the free space, not 1: $(head -c 600 "$work/low.err")"
    umount "$low"
else
    echo "low disk case skipped: no tmpfs could be mounted (not root)"
fi

# Usage errors.
"$run" --home "$home" --follow "$script" >/dev/null 2>"$work/usage.err"
[ $? = 2 ] && grep -q "needs the file or folder to follow" "$work/usage.err" || fail "--follow without --input"
"$run" --home "$home" --interval 1 --input x "$script" >/dev/null 2>"$work/usage.err"
[ $? = 2 ] && grep -q "\-\-interval needs --follow" "$work/usage.err" || fail "--interval without --follow"

[ "$failures" = 0 ] && echo "all follow cases passed"
exit "$failures"
