#!/usr/bin/env bash
# Builds both programs and runs lockstep_pso on the classic-problems example in a
# scratch directory; the solution file is scratch/classic.solution, its
# report scratch/classic.report/index.html.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_packages.sh build study
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target lockstep_pso freerun_pso >/dev/null
rm -rf scratch && mkdir scratch
cp examples/classic_sweep/script2 scratch/
# The report's curves and runtimes need the history file; the repeat
# summary gives it each repeat's converged flag as the program counted it.
sed -i 's/^history_output = .*/history_output = 1/' scratch/script2
echo 'repeats_output = 1' >> scratch/script2
cd scratch && ../build/lockstep_pso
echo
echo "Solution file: scratch/classic.solution"
report=$(../study/bin/pso_report "$PWD")
echo "Report: $report"
