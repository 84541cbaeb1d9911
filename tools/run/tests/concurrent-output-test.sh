#!/usr/bin/env bash
# Several vesquin-run processes at once on one program folder, each writing output tables and
# copies of itself under the same names into one folder: every table and every copy ends up in
# a file of its own, none replaced by another run's.
# usage: concurrent-output-test.sh VESQUIN-RUN [PROCESSES] [ROUNDS]
set -u
run=$(realpath "$1")
processes=${2:-8}
rounds=${3:-4}
tables=5 # per process and round
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED: $1"
    failures=$((failures + 1))
}

home=$work/home
mkdir -p "$home"
# Every run waits for the file "go" before it claims its names, so that all of them do it at
# the same moment. CURRINFILE tells the runs apart.
cat >"$work/race.scr" <<EOF
W:=SHELLEXEC["sh -c 'while ! test -e $work/go; do sleep 0.002; done'"]
FOR[I,1,$tables]
OUTPUT[$work/out, table.txt]
PRINTLN[CURRINFILE, I]
NEXT
SAVEMYSELF[$work/copies]
EOF

for round in $(seq "$rounds"); do
    rm -rf "$work/out" "$work/copies" "$work/go"
    mkdir -p "$work/out" "$work/copies"
    pids=()
    for n in $(seq "$processes"); do
        "$run" --home "$home" --input "run$n" "$work/race.scr" >"$work/out.$n" 2>"$work/err.$n" &
        pids+=($!)
    done
    sleep 0.3
    touch "$work/go"
    for n in $(seq "$processes"); do
        wait "${pids[$((n - 1))]}" || fail "round $round: run $n ended with $? ($(tail -n 1 "$work/err.$n"))"
    done

    # Each table names itself in its first line and holds the one line its run printed into it.
    count=$(find "$work/out" -type f | wc -l)
    [ "$count" = $((processes * tables)) ] ||
        fail "round $round: $count tables instead of $((processes * tables))"
    for file in "$work/out"/*; do
        [ "$(head -n 1 "$file" | tr -d '\r')" = "$file" ] || fail "round $round: $file names another file"
    done
    expected=$(for n in $(seq "$processes"); do
        for i in $(seq "$tables"); do printf 'run%s\t%s\n' "$n" "$i"; done
    done | sort)
    got=$(for file in "$work/out"/*; do sed -n 2p "$file" | tr -d '\r'; done | sort)
    [ "$expected" = "$got" ] || fail "round $round: lines lost or doubled:
$(diff <(echo "$expected") <(echo "$got"))"
    copies=$(find "$work/copies" -type f -name '*.scr' | wc -l)
    [ "$copies" = "$processes" ] || fail "round $round: $copies copies of the script instead of $processes"
    leftovers=$(find "$work/out" "$work/copies" -name '*.tmp-*' | wc -l)
    [ "$leftovers" = 0 ] || fail "round $round: $leftovers temporary files left"
done

[ "$failures" = 0 ] && echo "all $rounds rounds of $processes concurrent runs kept every file"
exit $((failures > 0))
