#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs what was installed
# there, away from the source and build trees.
#   check_install.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake_command=$1 build=$2 source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

fail() { echo "install check: $*" >&2; exit 1; }

"$cmake_command" --install "$build" --prefix "$prefix" >/dev/null

commands=(lockstep_pso freerun_pso)
for tool in pso_report pso_campaign; do
    [ -e "$source/study/bin/$tool" ] && commands+=("$tool")
done
for command in "${commands[@]}"; do
    [ -x "$prefix/bin/$command" ] || fail "$command is not in PREFIX/bin"
    case $command in
        pso_report | pso_campaign) [ -e "$source/man/$command.1" ] || continue ;;  # written with each tool
    esac
    page=$prefix/share/man/man1/$command.1
    [ -s "$page" ] || fail "no manual page $command.1"
    if command -v groff >/dev/null; then
        warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "$command.1: $warnings"
    fi
done

for program in lockstep_pso freerun_pso; do
    version=$("$prefix/bin/$program" --version) || fail "$program --version failed"
    [[ $version == "$program "[0-9]*" (revision "*")" ]] || fail "$program --version says '$version'"
done

# A small run of each installed program: problem 3 of the classic example.
for program in lockstep_pso freerun_pso; do
    run=$scratch/run_$program
    mkdir "$run"
    sed -e 's/^first_problem = .*/first_problem = 3/' -e 's/^last_problem = .*/last_problem = 3/' \
        -e 's/^problem_repeats = .*/problem_repeats = 2/' "$source/examples/classic_sweep/script2" >"$run/script2"
    (cd "$run" && "$prefix/bin/$program" >console 2>&1) || fail "$program run failed: $(tail -3 "$run/console")"
    grep -q 'Output files closed' "$run/console" || fail "$program did not finish its run"
    prefix_name=$(sed -n 's/^output_prefix = //p' "$run/script2")
    grep -q 'Convergence ratio' "$run/$prefix_name.solution" || fail "$program wrote no statistics"
done

# The study commands find their package in PREFIX/lib/pso_testbench.
for tool in pso_report pso_campaign; do
    [ -e "$prefix/bin/$tool" ] || continue
    [ -d "$prefix/lib/pso_testbench/pso_study" ] || fail "the pso_study package is not installed"
    (cd "$scratch" && PYTHONPATH= "$prefix/bin/$tool" --help >"$scratch/$tool.help" 2>&1) ||
        fail "$tool --help failed: $(tail -3 "$scratch/$tool.help")"
done
echo "installed and ran: ${commands[*]}"
