#!/usr/bin/env bash
# `make run`: a demo program folder with simulated data, and a script run on it with
# vesquin-run. The build folder is $1.
set -euo pipefail
build="${1:-build/release}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$build" && pwd)"
run="$build/tools/run/vesquin-run"
sim="$build/tools/vqdsim/vqdsim"
home="$build/demo-home"

rm -rf "$home"
mkdir -p "$home/data"
cp "$root/examples/channels.dat" "$home/"
echo "Demo program folder: $home"

data="$home/data/demo_0001.vqd"
"$sim" --output "$data" --events 200000 --seed 7 >"$home/data/demo_0001.truth.json"
echo "Simulated event data: $data (ground truth beside it, .truth.json)"
echo

script="$root/examples/tof-table.scr"
echo "Running $(basename "$script") with vesquin-run:"
cd "$home"
"$run" --home "$home" --input "$data" "$script" >/dev/null
echo
echo "Output table ($home/tof-table.txt):"
sed 's/\r$//' "$home/tof-table.txt"
echo
echo "Loading and integrating the simulated file needs the data and analysis commands"
echo "(LOAD, ADDEVENT, TOFINT, ...), which are not yet part of this build; the demo will run"
echo "an analysis of $(basename "$data") as soon as they are."
