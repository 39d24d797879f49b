#!/usr/bin/env bash
# Builds lockstep_pso and runs it on the classic-problems example in a
# scratch directory; the solution file is scratch/classic.solution.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_packages.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target lockstep_pso >/dev/null
rm -rf scratch && mkdir scratch
cp examples/classic_sweep/script2 scratch/
cd scratch && ../build/lockstep_pso
echo
echo "Solution file: scratch/classic.solution"
