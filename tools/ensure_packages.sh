#!/usr/bin/env bash
# Installs, through apt-get, the Debian packages of the named groups that are
# missing, so that the README's commands set up a fresh machine by themselves.
#   build    compiler, CMake, GoogleTest
#   study    Python packages of pso_report and pso_campaign, pytest
#   browser  headless Chromium (the report page's rendering test)
#   parallel GNU parallel (the campaign's job-list test)
#   latex    pdflatex with booktabs (the test that the report's LaTeX tables compile)
#   slurm    a single-node Slurm (the campaign's cluster test)
#   fuzz     clang with libFuzzer and its sanitizer runtimes
#   bench    Google Benchmark; pagmo2 for the peer comparison
set -euo pipefail

packages_of() {
    case "$1" in
        build) echo "g++ cmake make libgtest-dev" ;;
        study) echo "python3 python3-numpy python3-matplotlib python3-scipy python3-pytest" ;;
        browser) echo "chromium" ;;
        parallel) echo "parallel" ;;
        latex) echo "texlive-latex-recommended" ;;
        slurm) echo "slurmctld slurmd slurm-client munge" ;;
        # The unversioned runtime package follows Debian's default clang.
        fuzz) echo "clang libclang-rt-dev" ;;
        bench) echo "libbenchmark-dev libpagmo-dev" ;;
        *) echo "ensure_packages.sh: unknown group '$1'" >&2; exit 2 ;;
    esac
}

missing=()
for group in "$@"; do
    packages=$(packages_of "$group") || exit 2
    for package in $packages; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [ "$status" = "install ok installed" ] || missing+=("$package")
    done
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
    echo "ensure_packages.sh: no apt-get here; install these packages first: ${missing[*]}" >&2
    exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "ensure_packages.sh: not root and no sudo; install these packages first: ${missing[*]}" >&2
    exit 1
fi
echo "Installing missing Debian packages: ${missing[*]}" >&2
# sudo clears the environment, so the non-interactive front end is passed
# through env; a package manager busy elsewhere is waited for.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "${missing[@]}" >/dev/null
