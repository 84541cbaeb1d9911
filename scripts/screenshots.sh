#!/usr/bin/env bash
# `make screenshots`: every window of the desktop program drawn into PNG files under Xvfb, as a
# user would see them on first start with a measurement loaded: the program itself on the demo
# folder (the plain names), then the window tests, which draw their windows in further states
# (names beginning with "test-"). Build folder: $1.
set -euo pipefail
build="$(cd "${1:-build/release}" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/screenshots"
home="$build/screenshots-home"
# The pictures show a first start: a demo folder of their own, made afresh.
rm -rf "$out" "$home"
mkdir -p "$out"

# The demo folder, without starting the program.
DEMO_HOME="$home" VESQUIN_DEMO_HEADLESS=1 "$root/scripts/run-demo.sh" "$build" >/dev/null

export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
screen="-screen 0 1600x1200x24"
# The greeting of a first start would hold the program: answered by default.
VESQUIN_DIALOGS=auto xvfb-run -a -s "$screen" \
    "$build/ui/main/Vesquin" --home "$home" --screenshots "$out" "$home/data/run_0001.vqd"

for test in $(find "$build/ui" -path '*tests/window*' -prune -o -type f -executable \
                  -name '*Test' -print 2>/dev/null | sort); do
    VESQUIN_SCREENSHOTS="$out" xvfb-run -a -s "$screen" "$test" >/dev/null 2>&1 ||
        echo "$(basename "$test") failed while drawing its windows" >&2
done
for hook in "$root"/scripts/screenshots-*.sh; do
    [ -e "$hook" ] && "$hook" "$build"
done
echo "Pictures of the windows in $out:"
ls "$out"
