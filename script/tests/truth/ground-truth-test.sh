#!/usr/bin/env bash
# Sorts a simulated measurement with a script through vesquin-run and checks that the
# background-subtracted TOF integral of every ion mass, by shifted windows and by the random
# starts of a pulser, reproduces the simulator's expected true electron-ion coincidences within
# four of the standard errors the script gives.
# usage: ground-truth-test.sh VQDSIM VESQUIN-RUN SCRIPT
set -u
vqdsim=$1
run=$2
script=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

"$vqdsim" --output "$home/pepico.vqd" --seed 7 --events 300000 --masses 18:1,28:4,32:1,40:2 \
    --tof-reference 40:14 --tof-jitter 0.01 --restarts 0 --pulser-rate 50000 --pulser-channel 3 \
    >"$home/truth.json" ||
    { echo "vqdsim failed"; exit 1; }
"$run" --home "$home" --input "$home/pepico.vqd" "$script" >"$home/measured.txt" 2>"$home/err.txt" ||
    { echo "vesquin-run failed:"; cat "$home/err.txt"; exit 1; }

# "mass expected" for every mass of the ground truth, in its order: the mean count of true
# coincidences, which an error that includes their own Poisson term covers.
awk '/"masses"/ { inside = 1 }
     inside && /"mass":/ { gsub(/[^0-9.]/, "", $2); mass = $2 }
     inside && /"expected_true":/ { gsub(/[^0-9.]/, "", $2); print mass, $2 }
     inside && /^    \]/ { inside = 0 }' "$home/truth.json" >"$home/truth.txt"

paste "$home/truth.txt" "$home/measured.txt" | awk '
    NF != 8 || $1 != $3 { print "line " NR ": truth and measurement do not match up: " $0; bad = 1; next }
    function check(method, net, sigma) {
        printf "mass %s, %s: %.1f expected, %.1f +- %.1f measured, %.1f sigma\n", $1, method, truth, net, sigma, (net - truth) / sigma
        if ((net - truth) > 4 * sigma || (truth - net) > 4 * sigma) bad = 1
    }
    {
        truth = $2; raw = $5
        check("shifted windows", $4, $6)
        check("random starts", $7, $8)
        # Without a background well above the error the check could not tell a wrong subtraction.
        if (raw - $4 < 8 * $6) { print "  background too small to test its subtraction"; bad = 1 }
    }
    END { if (NR != 4) { print NR " masses measured, 4 expected"; bad = 1 }; exit bad }'
