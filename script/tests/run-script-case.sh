#!/usr/bin/env bash
# Runs one script case through vesquin-run in a fresh program folder (also the working folder)
# and checks what the case file expects in its comment lines:
#   !> TEXT     one line of standard output, in order ("!>" alone: an empty line)
#   != N TEXT   the exit status and the farewell text, the last line of standard error
#   !! TEXT     one line of standard error before the farewell, in order (a case with such
#               lines gets all of them checked; one without leaves them unchecked)
#   !+ ARGS     further arguments for vesquin-run, before the script file
#   !@ FILE     a file the run leaves in the program folder, with the lines
#   !< TEXT     of its content, in order, each ended by CR LF (several !@ blocks may follow)
#   !- FILE     a file the run must not leave
#   !* FILE TEXT a file put into the program folder before the run; TEXT takes printf's %b
#               escapes (\r, \n, \0, \xHH)
#   !% FILE S   a statement of the description of an event data file that vqdmake ($VQDMAKE)
#               writes into the program folder before the run; "!% DIR/" makes a folder
# In all of them, {home} stands for the absolute path of the program folder.
# usage: run-script-case.sh VESQUIN-RUN CASE.scr
set -u
run=$1
case=$(realpath "$2")
home=$(cd "$(mktemp -d)" && pwd -P) # as the working folder reads: no symbolic links
expect=$(mktemp -d)
trap 'rm -rf "$home" "$expect"' EXIT

# {home} in the case file stands for the program folder.
with_home() {
    awk -v home="$home" '{
        while ((i = index($0, "{home}")) > 0) $0 = substr($0, 1, i - 1) home substr($0, i + 6)
        print
    }'
}
# The lines of the case file that start with the mark $1, without it and one following space.
expected() { grep -a "^$1" "$case" | sed "s/^$1 \{0,1\}//" | with_home; }

fail() {
    echo "FAILED: $(basename "$case"): $1"
    echo "--- standard output:"; cat "$home/.stdout"
    echo "--- standard error:"; cat "$home/.stderr"
    exit 1
}

read -r -a args <<<"$(expected '!+')"
while IFS= read -r line; do
    [ -n "$line" ] || continue
    name=${line%% *}
    content=""
    [ "$name" = "$line" ] || content=${line#* }
    mkdir -p "$(dirname "$home/$name")"
    printf '%b' "$content" >"$home/$name"
done <<<"$(expected '!\*')"
cd "$home" || exit 1
: >"$home/.stdout"
while read -r file; do
    case "$file" in
    "") continue ;;
    */) mkdir -p "$file"; continue ;;
    esac
    mkdir -p "$(dirname "$file")"
    expected '!%' | awk -v f="$file" '$1 == f { $1 = ""; print }' >"$home/.vqd.txt"
    "${VQDMAKE:?}" "$home/.vqd.txt" "$file" 2>"$home/.stderr" || fail "vqdmake did not write $file"
done < <(expected '!%' | awk '{ print $1 }' | sort -u)
timeout 30 "$run" --home "$home" "${args[@]}" "$case" >"$home/.stdout" 2>"$home/.stderr"
status=$?

if ! diff <(expected '!>') "$home/.stdout" >"$home/.diff"; then
    fail "standard output differs (< expected, > got):
$(cat "$home/.diff")"
fi
read -r want_status want_farewell <<<"$(expected '!=')"
got_farewell=$(tail -n 1 "$home/.stderr")
[ "$status" = "$want_status" ] || fail "exit status $status, expected $want_status"
if grep -qa '^!!' "$case"; then
    if ! diff <(expected '!!') <(sed '$d' "$home/.stderr") >"$home/.diff"; then
        fail "standard error differs (< expected, > got):
$(cat "$home/.diff")"
    fi
fi
[ "$got_farewell" = "$want_farewell" ] || fail "farewell \"$got_farewell\", expected \"$want_farewell\""

# Each "!@ FILE" starts the expected content of FILE; its "!<" lines follow it.
awk -v dir="$expect" '
    /^!@/ { n++; name = $0; sub(/^!@ ?/, "", name); print name >> (dir "/names")
            printf "" > (dir "/" n); next }
    /^!</ && n { line = $0; sub(/^!< ?/, "", line); printf "%s\r\n", line >> (dir "/" n) }
' <(with_home <"$case")
n=0
while IFS= read -r file; do
    n=$((n + 1))
    [ -f "$home/$file" ] || fail "no file $file"
    if ! diff "$expect/$n" "$home/$file" >"$home/.diff"; then
        fail "$file differs (< expected, > got):
$(cat -A "$home/.diff")"
    fi
done < <(cat "$expect/names" 2>/dev/null)
while IFS= read -r file; do
    [ -z "$file" ] || [ ! -e "$home/$file" ] || fail "the run left $file"
done <<<"$(expected '!-')"
exit 0
