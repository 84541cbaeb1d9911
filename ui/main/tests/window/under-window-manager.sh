#!/usr/bin/env bash
# The desktop program under a real window manager (openbox on a virtual display), driven as a
# user drives it: every window opened from the main window's menu with the keyboard, where each
# opens is read back from the X server, then Power off (a click on the button, or Alt+F4 through
# the window manager) must end the process. Once on a screen of 1920 x 1080 and once on one of
# 1600 x 1000. Arguments: the program and the demo script that makes its folder. Exit 77 (skipped)
# where no virtual display or window manager can run.
set -uo pipefail
program="$1"
demo="$2"
build="$(cd "$(dirname "$program")/../.." && pwd)"

for tool in Xvfb openbox xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

DEMO_HOME="$work/home" VESQUIN_DEMO_HEADLESS=1 "$demo" "$build" >"$work/demo.log" 2>&1 ||
    { cat "$work/demo.log"; echo "the demo folder could not be made"; exit 1; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Geometry of a window as X, Y, WIDTH, HEIGHT variables; false for a window that is gone.
geometry() {
    local shell
    shell="$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return 1
    eval "$shell"
}

# The program's own windows on the screen (not the window manager's frames around them).
program_windows() {
    xdotool search --all --onlyvisible --pid "$1" --class Vesquin 2>/dev/null
}

# Left, top, right and bottom (one past) of the window.
edges() {
    geometry "$1"
    echo "$X $Y $((X + WIDTH)) $((Y + HEIGHT))"
}

try_screen() {
    local width="$1" height="$2" close_by="$3"
    local display_file="$work/display"
    Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$display_file" \
        >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    [ -s "$display_file" ] || { echo "Xvfb did not start: skipped"; exit 77; }
    export DISPLAY=":$(cat "$display_file")"
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    sleep 1

    # A first start on each screen: no placement saved by the run before.
    rm -f "$work/home/Vesquin.ini"
    local runtime="$work/runtime-$width"
    mkdir -p "$runtime" && chmod 700 "$runtime"
    XDG_RUNTIME_DIR="$runtime" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb \
        VESQUIN_DIALOGS=auto "$program" --home "$work/home" >"$work/program.log" 2>&1 &
    local vesquin=$!
    pids+=($vesquin)
    # The main window is the one with the status bar on top of it (the splash, captioned
    # "Vesquin" as well, may still be there while the program starts).
    local main=""
    for _ in $(seq 150); do
        local bars=" "
        for window in $(program_windows "$vesquin"); do
            geometry "$window" || continue
            ((HEIGHT <= 21)) && bars+="$X,$((Y + HEIGHT)) "
        done
        for window in $(program_windows "$vesquin"); do
            geometry "$window" || continue
            case "$bars" in *" $X,$Y "*) ((HEIGHT > 21)) && main="$window" ;; esac
        done
        [ -n "$main" ] && break
        sleep 0.2
    done
    [ -n "$main" ] || { fail "the main window did not show on ${width}x$height"; return; }
    sleep 1
    read -r ml mt mr mb <<<"$(edges "$main")"
    # The status bar sits on top of the main window: together they are what stays free.
    mt=$((mt - 21))

    # Every entry of the Windows menu, opened with the keyboard: Alt+W, Down to the entry,
    # Return. The greyed alarm entry is skipped by the menu itself; the last entry, the
    # account dialog, is a dialog of its own and is opened and closed at the end.
    local entries=15
    for ((entry = 0; entry < entries - 1; entry++)); do
        xdotool windowactivate --sync "$main" 2>/dev/null
        xdotool key --clearmodifiers alt+w
        sleep 0.3
        for ((down = 0; down < entry; down++)); do xdotool key Down; done
        xdotool key Return
        sleep 0.4
    done

    local corners=" " count=0
    for window in $(program_windows "$vesquin"); do
        [ "$window" = "$main" ] && continue
        geometry "$window" || continue
        local name
        name="$(xdotool getwindowname "$window")"
        [ "$HEIGHT" -le 21 ] && continue # the status bar
        count=$((count + 1))
        local where="$name at $X,$Y ${WIDTH}x$HEIGHT on ${width}x$height"
        if ((X < 0 || Y < 0 || X + WIDTH > width || Y + HEIGHT > height)); then
            fail "$where runs off the screen"
        fi
        if ((X < mr && ml < X + WIDTH && Y < mb && mt < Y + HEIGHT)); then
            fail "$where covers the main window"
        fi
        case "$corners" in *" $X,$Y "*) fail "$where shares its corner" ;; esac
        corners+="$X,$Y "
    done
    ((count >= entries - 1)) || fail "only $count of $((entries - 1)) windows opened on ${width}x$height"
    echo "${width}x$height: $count windows opened from the menu, each beside the main window"

    # The account dialog opens from the menu too, and Escape closes it.
    xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool key --clearmodifiers alt+w
    sleep 0.3
    for ((down = 0; down < entries - 1; down++)); do xdotool key Down; done
    xdotool key Return
    local dialog=""
    for _ in $(seq 25); do
        for window in $(program_windows "$vesquin"); do
            [ "$(xdotool getwindowname "$window")" = "Mount E-Account" ] && dialog="$window"
        done
        [ -n "$dialog" ] && break
        sleep 0.2
    done
    if [ -n "$dialog" ]; then
        xdotool key Escape
        sleep 0.3
    else
        fail "the account dialog did not open on ${width}x$height"
    fi

    # Power off, with every window open.
    xdotool windowactivate --sync "$main" 2>/dev/null
    if [ "$close_by" = button ]; then
        # The button sits in the lower right corner of the main window.
        geometry "$main"
        xdotool mousemove $((X + WIDTH - 40)) $((Y + HEIGHT - 20)) click 1
    else
        xdotool key --clearmodifiers alt+F4
    fi
    local ended=no
    for _ in $(seq 100); do
        kill -0 "$vesquin" 2>/dev/null || { ended=yes; break; }
        sleep 0.1
    done
    if [ "$ended" = no ]; then
        fail "Power off ($close_by) left the program running on ${width}x$height"
        kill "$vesquin"
    fi
    wait "$vesquin" 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    pids=()
}

try_screen 1920 1080 button
try_screen 1600 1000 alt-f4
if ((failures > 0)); then
    echo "--- the program's output"
    cat "$work/program.log"
    exit 1
fi
echo "Every window opened beside the main window and Power off ended the program."
