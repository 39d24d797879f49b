#!/usr/bin/env bash
# Builds everything and runs every test; installs what the build and the
# tests need when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_packages.sh build study browser parallel latex
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
