#!/usr/bin/env bash
# `make run`: a demo program folder with simulated measurements, and the example scripts run on
# them with vesquin-run. The build folder is $1; the demo folder is $DEMO_HOME, by default
# demo-home in the build folder. What a user keeps there (settings, lab book and logbooks,
# scripts, results) stays: only the simulated measurements are made again, and whatever else
# the demo needs is made only where it is missing.
set -euo pipefail
build="${1:-build/release}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$build" && pwd)"
run="$build/tools/run/vesquin-run"
sim="$build/tools/vqdsim/vqdsim"
scriptdb="$build/tools/run/vesquin-scriptdb"
program="$build/ui/main/Vesquin"
home="${DEMO_HOME:-$build/demo-home}"

mkdir -p "$home/data" "$home/truth"
[ -e "$home/channels.dat" ] || cp "$root/examples/channels.dat" "$home/"
echo "Demo program folder: $home"

# Three measurements of the same kind with different random seeds; the simulator's ground
# truth of each goes to truth/.
for n in 1 2 3; do
    name="run_000$n"
    "$sim" --output "$home/data/$name.vqd" --events 300000 --seed "$n" >"$home/truth/$name.json"
done
echo "Simulated event data: $home/data/run_0001.vqd ... run_0003.vqd"
echo

input="$home/data/run_0001.vqd"
marker="$home/.before-scripts"
touch "$marker"
cd "$home"
for example in load pepico folder-loop; do
    script="$root/examples/$example.scr"
    echo "== $example.scr (vesquin-run --input data/run_0001.vqd): output lines, then its farewell"
    "$run" --home "$home" --input "$input" "$script" 2>&1 | sed 's/\r$//; s/^/   /'
    echo
done

echo "The simulator's true electron-ion coincidences of run_0001 (compare the corrected column"
echo "of pepico.txt):"
awk '/"mass":/ { gsub(/[^0-9.]/, "", $2); mass = $2 }
     /"true_coincidences":/ && mass != "" { gsub(/[^0-9]/, "", $2); printf "   mass %s: %s\n", mass, $2 }' \
    "$home/truth/run_0001.json"
echo

echo "Files the scripts wrote:"
find "$home" -type f -newer "$marker" ! -name '*.log' | sed "s|^$home/|   |" | sort
# A table of an earlier run keeps its name; this run's goes under a free one (pepico_000.txt).
for pattern in 'pepico*.txt' 'run_0001.all*.tof' 'run_0001.m40*.img' 'runs*.txt'; do
    [ -n "$(find "$home/data" -maxdepth 1 -name "$pattern" -newer "$marker" -size +0)" ] ||
        { echo "The examples did not write data/$pattern." >&2; exit 1; }
done
rm -f "$marker"

# The desktop program's script database: the load script its load button runs, and the others.
# A database the user has (with scripts of their own) is left as it is.
if [ ! -e "$home/script.dat" ]; then
    "$scriptdb" "$home/script.dat" "Process/Load=$root/examples/load.scr" \
        "Process/PEPICO=$root/examples/pepico.scr" \
        "Process/Folder loop=$root/examples/folder-loop.scr" \
        "Process/TOF table=$root/examples/tof-table.scr"
fi
echo
if [ -n "${VESQUIN_DEMO_HEADLESS:-}" ]; then
    exit 0
fi
if [ -n "${DISPLAY:-}" ] && [ -x "$program" ]; then
    echo "Starting Vesquin on the demo folder with data/run_0001.vqd loaded by its load script."
    exec "$program" --home "$home" "$home/data/run_0001.vqd"
fi
echo "No display: to see the windows, run \`make run\` on a machine with one (or"
echo "\`make screenshots\`, which draws every window into build/screenshots/)."
