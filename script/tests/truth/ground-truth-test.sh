#!/usr/bin/env bash
# Sorts a simulated measurement with a script through vesquin-run and checks that the
# background-subtracted TOF integral of every ion mass reproduces the simulator's true
# electron-ion coincidences within four standard deviations of the counting statistics.
# usage: ground-truth-test.sh VQDSIM VESQUIN-RUN SCRIPT
set -u
vqdsim=$1
run=$2
script=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

"$vqdsim" --output "$home/pepico.vqd" --seed 7 --events 300000 --masses 18:1,28:4,32:1,40:2 \
    --tof-reference 40:14 --tof-jitter 0.01 --restarts 0 >"$home/truth.json" ||
    { echo "vqdsim failed"; exit 1; }
"$run" --home "$home" --input "$home/pepico.vqd" "$script" >"$home/measured.txt" 2>"$home/err.txt" ||
    { echo "vesquin-run failed:"; cat "$home/err.txt"; exit 1; }

# "mass truth" for every mass of the ground truth, in its order.
awk '/"masses"/ { inside = 1 }
     inside && /"mass":/ { gsub(/[^0-9.]/, "", $2); mass = $2 }
     inside && /"true_coincidences":/ { gsub(/[^0-9]/, "", $2); print mass, $2 }
     inside && /^    \]/ { inside = 0 }' "$home/truth.json" >"$home/truth.txt"

paste "$home/truth.txt" "$home/measured.txt" | awk '
    NF != 5 || $1 != $3 { print "line " NR ": truth and measurement do not match up: " $0; bad = 1; next }
    {
        truth = $2; net = $4; raw = $5
        background = raw - net
        sigma = sqrt(raw + background / 2)   # the background is the mean of two samples
        printf "mass %s: %d true, %.1f measured (raw %.1f), %.1f sigma\n", $1, truth, net, raw, (net - truth) / sigma
        if ((net - truth) > 4 * sigma || (truth - net) > 4 * sigma) bad = 1
        # Without a background well above the error the check could not tell a wrong subtraction.
        if (background < 8 * sigma) { print "  background too small to test its subtraction"; bad = 1 }
    }
    END { if (NR != 4) { print NR " masses measured, 4 expected"; bad = 1 }; exit bad }'
