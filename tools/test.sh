#!/usr/bin/env bash
# Builds everything and runs every test; installs what the build and the
# tests need when it is missing. The two Slurm test files (minutes each)
# start a single-node cluster of their own: they run in CI's cluster section,
# or here with PSO_REQUIRE_SLURM=1 once Slurm is installed
# (bash tools/ensure_packages.sh slurm).
set -euo pipefail
cd "$(dirname "$0")/.."

# Ended by SIGTERM or SIGINT (a time limit, Ctrl-C), this script ends the
# build or ctest it waits on; each test process ends itself, and what it
# started, when its runner goes. Job control puts each in a group of its own
# (ended whole) without the ignored SIGINT of a script's background
# commands. The package step stays in the foreground: sudo may ask there.
set -m
child=
end_child() {
    [ -z "$child" ] || kill -TERM -- "-$child" 2>/dev/null || true
    exit "$1"
}
trap 'end_child 143' TERM
trap 'end_child 130' INT
trap 'end_child 129' HUP
run() {
    "$@" &
    child=$!
    wait "$child"
    child=
}
bash tools/ensure_packages.sh build study browser parallel latex
run cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
run cmake --build build -j"$(nproc)"
selection=()
if [ "${PSO_REQUIRE_SLURM:-}" != 1 ]; then
    selection=(-LE slurm)
    echo "test.sh: the Slurm tests (label slurm) are skipped; PSO_REQUIRE_SLURM=1 runs them" >&2
fi
# A test still going after 15 minutes is hung: ctest ends it and goes on.
run ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900 "${selection[@]}"
