#!/usr/bin/env bash
# `make run`: what there is to run in the build folder given as $1.
set -euo pipefail
build="${1:-build/release}"

echo "Vesquin is built in $build."
echo
echo "Libraries:"
for lib in "$build"/core/libvesquin_core.a "$build"/backend/libvesquin_backend.a "$build"/script/libvesquin_script.a; do
    [ -f "$lib" ] && echo "  $lib"
done
echo
echo "Programs:"
found=0
for prog in "$build"/tools/run/vesquin-run "$build"/tools/vqdsim/vqdsim "$build"/bench/vesquin_bench; do
    if [ -x "$prog" ]; then
        echo "  $prog"
        found=1
    fi
done
[ "$found" = 1 ] || echo "  (none yet)"
echo
echo "Run the tests with: make test"
