#!/usr/bin/env bash
# Builds the libFuzzer targets of the readers (clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a bounded
# time, seeded from the repository's scripts and position files and from the
# regression inputs. Prints executions and coverage per target; exits 1 when
# a target found a crash, a hang or a broken property (the input is left in
# build-fuzz/artifacts/<target>/: add it to tests/data/fuzz_regressions/<target>/).
#   FUZZ_SECONDS   time for all targets together (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/ensure_packages.sh build fuzz
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPSO_FUZZ=ON -DPSO_BUILD_TESTS=OFF >/dev/null
# The targets as CMake lists them (a semicolon-separated list).
IFS=';' read -r -a targets < "$build/fuzz/fuzz_targets.txt"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: CMake lists no fuzz target" >&2; exit 1; }
# The script target runs the slowest inputs (the diagnostics scan under the
# sanitizers): it gets two shares of the time, every other target one.
share_of() { [ "$1" = script ] && echo 2 || echo 1; }
# The keyword target reads scripts: it takes the script target's seeds,
# regression inputs and dictionary.
inputs_of() { [ "$1" = keywords ] && echo script || echo "$1"; }
shares=0
for target in "${targets[@]}"; do shares=$(( shares + $(share_of "$target") )); done

cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null
rm -rf "$build/seeds"
/usr/bin/python3 fuzz/make_seeds.py "$build/seeds"

failed=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    log="$build/fuzz_$target.log"
    inputs=$(inputs_of "$target")
    mkdir -p "$corpus" "$artifacts" "$build/seeds/$inputs"
    seconds=$(( ${FUZZ_SECONDS:-60} * $(share_of "$target") / shares ))
    [ "$seconds" -ge 1 ] || seconds=1
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384
             -print_final_stats=1 -artifact_prefix="$artifacts/")
    [ -f "fuzz/$inputs.dict" ] && options+=(-dict="fuzz/$inputs.dict")
    status=0
    "$build/fuzz/fuzz_$target" "${options[@]}" "$corpus" "$build/seeds/$inputs" \
        "tests/data/fuzz_regressions/$inputs" >"$log" 2>&1 || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -1 |
               sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/cov \1, ft \2, corpus \3/' || true)
    echo "fuzz_$target: ${executions:-?} executions in ${seconds} s, ${coverage:-no coverage line}"
    if [ "$status" -ne 0 ]; then
        failed+=("$target")
        tail -40 "$log" >&2
        echo "fuzz_$target failed (status $status); inputs in $artifacts" >&2
    fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing found faults in: ${failed[*]}" >&2; exit 1; }
