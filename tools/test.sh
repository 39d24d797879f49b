#!/usr/bin/env bash
# Builds everything and runs every test; installs what the build and the
# tests need when it is missing. The two Slurm test files (minutes each)
# start a single-node cluster of their own: they run in CI's cluster section,
# or here with PSO_REQUIRE_SLURM=1 once Slurm is installed
# (bash tools/ensure_packages.sh slurm).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_packages.sh build study browser parallel latex
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
selection=()
if [ "${PSO_REQUIRE_SLURM:-}" != 1 ]; then
    selection=(-LE slurm)
    echo "test.sh: the Slurm tests (label slurm) are skipped; PSO_REQUIRE_SLURM=1 runs them" >&2
fi
# A test still going after 15 minutes is hung: ctest ends it and goes on.
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900 "${selection[@]}"
