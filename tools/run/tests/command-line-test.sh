#!/usr/bin/env bash
# The command line of vesquin-run: usage errors, script files and scripts from script.dat, the
# logbook, the example scripts with --input, and stopping a run with SIGINT/SIGTERM.
# usage: command-line-test.sh VESQUIN-RUN VQDSIM
set -u
run=$(realpath "$1")
sim=$(realpath "$2")
examples=$(cd "$(dirname "$0")/../../../examples" && pwd)
work=$(cd "$(mktemp -d)" && pwd -P) # as the working folder reads: no symbolic links
trap 'rm -rf "$work"' EXIT
failures=0

check() { # DESCRIPTION EXPECTED GOT
    if [ "$2" != "$3" ]; then
        echo "FAILED: $1"
        echo "  expected: $2"
        echo "  got:      $3"
        failures=$((failures + 1))
    fi
}

# Runs vesquin-run with a fresh program folder $home; leaves $status, $out, $err.
home=
vrun() {
    "$run" --home "$home" "$@" >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}
fresh_home() { home=$(mktemp -d "$work/home.XXXX"); }

# --- usage errors: exit status 2, the usage on standard error
fresh_home
printf 'PRINTLN[x]\n' >"$work/x.scr"
for args in "" "--bogus $work/x.scr" "$work/x.scr $work/x.scr" "--name A $work/x.scr" "--home"; do
    "$run" $args >"$work/out" 2>"$work/err"
    check "usage error for '$args': status" 2 $?
    grep -q "^usage: vesquin-run" "$work/err" || check "usage error for '$args': usage text" yes no
done
vrun "$work/missing.scr"
check "missing script file: status" 2 "$status"
"$run" --help >"$work/out" 2>&1
check "--help: status" 0 $?
grep -q "^usage: vesquin-run" "$work/out" || check "--help: usage on standard output" yes no

# --- a script file: named after the file, output on stdout, farewell last on stderr
fresh_home
printf 'PRINTLN[a, b]\r\nPRINTLN[{1+1}]\r\n' >"$work/first run.scr"
vrun "$work/first run.scr"
check "script file: status" 0 "$status"
check "script file: output" "$(printf 'a\tb\n2')" "$out"
check "script file: farewell" "Normal termination." "$(tail -n 1 "$work/err")"
# The run was logged in the day's logbook as a script start with the script's name.
log=$(ls "$home"/Vesquin.*.log 2>/dev/null | head -n 1)
[ -n "$log" ] || check "logbook: file in the program folder" "a log" "none"
hex() { od -An -v -tx1 | tr -d ' \n'; }
if [ -n "$log" ]; then
    logged=$(printf 'first run\r\nPRINTLN[a, b]\r\nPRINTLN[{1+1}]\r\n' | iconv -t UTF-16LE | hex)
    case "$(hex <"$log")" in
    *"$logged"*) ;;
    *) check "logbook: name and text of the script" "found" "missing" ;;
    esac
fi

# --- a logbook held by another writer: the script runs without logging
printf 'PRINTLN[unlogged]\n' >"$work/b.scr"
before=$(stat -c %s "$log")
flock -x "$log" -c "\"$run\" --home \"$home\" \"$work/b.scr\" >\"$work/out\" 2>\"$work/err\""
check "held logbook: status" 0 $?
check "held logbook: output" "unlogged" "$(cat "$work/out")"
grep -q "^Running without logbook" "$work/err" || check "held logbook: note" "note" "none"
check "held logbook: untouched" "$before" "$(stat -c %s "$log")"

# --- a relative --home: the settings file, the logbook and the stored root folder are in that
# folder, named absolutely
fresh_home
printf 'SETAXISLENGTH[200]\n' >"$work/axis.scr"
(cd "$work" && "$run" --home "$(basename "$home")" "$work/axis.scr" >"$work/out" 2>"$work/err")
check "relative --home: root folder" "RootFolder=$home/" "$(grep '^RootFolder=' "$home/Vesquin.ini")"
check "relative --home: image size" "ImageSize=200" "$(grep '^ImageSize=' "$home/Vesquin.ini")"
check "relative --home: private settings file" 600 "$(stat -c %a "$home/Vesquin.ini")"
ls "$home"/Vesquin.*.log >/dev/null 2>&1 || check "relative --home: logbook" "a log" "none"

# --- script files are read as text files are: byte-order marks honoured, binary data refused
fresh_home
# The UTF-8 mark is no part of the first line's variable name or label.
printf '\xef\xbb\xbfX:=5\r\nPRINTLN[X]\r\n' >"$work/mark.scr"
vrun "$work/mark.scr"
check "UTF-8 mark: variable of the first line" "5" "$out"
printf '\xef\xbb\xbf:TOP\nFILECOUNTER:={FILECOUNTER+1}\n' >"$work/label.scr"
printf 'IF[SMALLER[FILECOUNTER,3],GOTO[TOP],NIL]\nPRINTLN[FILECOUNTER]\n' >>"$work/label.scr"
vrun "$work/label.scr"
check "UTF-8 mark: label of the first line" "3" "$out"
for encoding in UTF-16LE UTF-16BE; do
    mark='\xfe\xff'
    [ "$encoding" = UTF-16LE ] && mark='\xff\xfe'
    {
        printf "$mark"
        printf 'PRINTLN[\xc3\xa4, b]\r\nPRINTLN[{2*3}]\r\n' | iconv -f UTF-8 -t "$encoding"
    } >"$work/utf16.scr"
    vrun "$work/utf16.scr"
    check "$encoding script: status" 0 "$status"
    check "$encoding script: output" "$(printf '\xc3\xa4\tb\n6')" "$out"
done
# A data file given by mistake: refused before anything runs, naming the file and the offset.
printf 'PRINTLN[a]\r\nDATA\x00\x01\x02' >"$work/data.scr"
vrun "$work/data.scr"
check "binary script: status" 2 "$status"
check "binary script: output" "" "$out"
check "binary script: message" \
    "vesquin-run: File $work/data.scr is not a text file: binary data at byte offset 16" \
    "$(tail -n 1 "$work/err")"

# --- the example scripts with --input as a bare file name, a relative and an absolute path:
# the input folder is absolute, and results go into the data file's folder
for form in bare relative absolute; do
    fresh_home
    data="$home/data"
    mkdir -p "$data"
    for n in 1 2; do
        "$sim" --output "$data/run_000$n.vqd" --events 20000 --seed "$n" >/dev/null
    done
    case $form in
    bare) from=$data input=run_0001.vqd ;;
    relative) from=$home input=data/run_0001.vqd ;;
    absolute) from=$work input=$data/run_0001.vqd ;;
    esac
    cd "$from" || exit 1
    for example in load pepico folder-loop; do
        vrun --input "$input" "$examples/$example.scr"
        check "$example.scr, --input $form: farewell" \
            "Normal termination." "$(tail -n 1 "$work/err")"
        [ "$example" = load ] && check "load.scr, --input $form: file" run_0001.vqd "${out%%$'\t'*}"
    done
    cd "$work" || exit 1
    check "pepico.scr, --input $form: table" \
        "$data/pepico.txt" "$(head -n 1 "$data/pepico.txt" | tr -d '\r')"
    for file in run_0001.all.tof run_0001.m40.img; do
        [ -s "$data/$file" ] || check "pepico.scr, --input $form: $file" written missing
    done
    check "folder-loop.scr, --input $form: table" \
        "$data/runs.txt|file|run_0001.vqd|run_0002.vqd" \
        "$(cut -f 1 "$data/runs.txt" | tr -d '\r' | paste -sd '|')"
done

# --- --name runs a script of script.dat, names matched ignoring case
utf16() { # a stream string: Int32 count of UTF-16 code units, then the units
    local bytes
    bytes=$(printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n')
    int32 $((${#bytes} / 4))
    printf '%s' "$bytes" | sed 's/../\\x&/g' | xargs -0 printf '%b'
}
int32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x00\\x00"; }
record() { # LEVEL CAPTION TEXT
    int32 "$1"
    utf16 "$2"
    utf16 "$3"
    if [ "$1" -gt 0 ] && [ -n "$3" ]; then int32 0; fi
}
fresh_home
{
    record 0 Process ""
    record 1 Default ""
    record 2 Load $'PRINTLN[loaded]\r\n'
    record 2 "Meas" $'PRINTLN[measured]\r\n'
} >"$home/script.dat"
vrun --name LOAD
check "--name: status" 0 "$status"
check "--name: output" "loaded" "$out"
vrun --name nothing
check "--name of a missing script: status" 2 "$status"
vrun --name Default
check "--name of a folder: status" 2 "$status"
# A damaged level sequence: the error is reported, the records before it still run.
{
    record 0 Process ""
    record 1 First $'PRINTLN[first]\r\n'
    record 3 Deep $'PRINTLN[deep]\r\n'
} >"$home/script.dat"
vrun --name first
check "damaged script.dat: status" 0 "$status"
check "damaged script.dat: output" "first" "$out"
grep -q "^Error reading script data." "$work/err" || check "damaged script.dat: message" "message" "none"
vrun --name deep
check "damaged script.dat: record after the damage" 2 "$status"
head -c 7 /dev/urandom >"$home/script.dat"
vrun --name first
check "garbage script.dat: status" 2 "$status"

# --- SIGINT and SIGTERM: the run ends after its current line, the output is saved
# Starts SCRIPT in the background and waits until it has printed its first line (so its signal
# handling is in place: a background job of a script starts with SIGINT ignored).
start_run() {
    "$run" --home "$home" "$1" >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 300); do
        [ -s "$work/out" ] && return
        sleep 0.1
    done
}
# Sends SIGNAL and waits at most 30 s for the end; leaves the exit status in $status.
stop_run() {
    kill -"$1" "$pid"
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        check "SIG$1 ends the run" "ended" "still running"
    fi
    wait "$pid"
    status=$?
}
for signal in INT TERM; do
    fresh_home
    printf 'OUTPUT[%s, out.txt]\n:L\nPRINTLN[x]\nWHILE[1,NIL]\nGOTO[L]\n' "$home" >"$work/loop.scr"
    start_run "$work/loop.scr"
    stop_run "$signal"
    check "SIG$signal: status" 0 "$status"
    check "SIG$signal: farewell" "Immediate stop requested." "$(tail -n 1 "$work/err")"
    check "SIG$signal: output file" "$(printf '%s/out.txt\r\nx\r' "$home")" "$(cat "$home/out.txt")"
done
# A program started by SHELLEXEC that never ends is ended with the run, and so is everything it
# started. A second signal while the stop waits for the program (one that ignores SIGTERM and
# needs the SIGKILL after the grace period) neither ends vesquin-run before the output is saved
# nor leaves the program running.
for signals in INT "INT INT" "TERM INT"; do
    for trap in "" "trap '' TERM; "; do
        fresh_home
        what="SIG${signals// /, SIG} to a run in SHELLEXEC${trap:+ of a program ignoring SIGTERM}"
        {
            printf 'OUTPUT[%s, out.txt]\nPRINTLN[x]\n' "$home"
            printf 'X:=SHELLEXEC["sh -c \x27%secho $$ > %s/pid; sleep 1000 & wait\x27"]\n' \
                "$trap" "$home"
            printf 'PRINTLN[after]\n'
        } >"$work/child.scr"
        start_run "$work/child.scr"
        for _ in $(seq 300); do
            [ -s "$home/pid" ] && break
            sleep 0.1
        done
        child=$(cat "$home/pid" 2>/dev/null)
        set -- $signals
        if [ $# = 2 ]; then
            kill -"$1" "$pid"
            sleep 0.5
            shift
        fi
        stop_run "$1"
        check "$what: status" 0 "$status"
        check "$what: farewell" "Immediate stop requested." "$(tail -n 1 "$work/err")"
        check "$what: output file" "$(printf '%s/out.txt\r\nx\r' "$home")" "$(cat "$home/out.txt")"
        # The program's whole process group is gone (a zombie is dead; reaping it is up to
        # whoever adopted it).
        if [ -n "$child" ] && ps -eo pgid=,stat= | awk -v g="$child" '$1 == g && $2 !~ /^Z/ { f = 1 } END { exit !f }'; then
            check "$what: the program and what it started" "ended" "still running"
            kill -KILL -- "-$child"
        fi
    done
done
# A huge counted loop ends too.
fresh_home
printf 'PRINTLN[counting]\nFOR[I,1,2000000000]\nNEXT\n' >"$work/count.scr"
start_run "$work/count.scr"
stop_run INT
check "huge FOR loop: status" 0 "$status"
check "huge FOR loop: farewell" "Immediate stop requested." "$(tail -n 1 "$work/err")"

[ "$failures" = 0 ] && echo "all command-line checks passed"
exit $((failures > 0))
