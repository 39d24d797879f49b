#!/usr/bin/env bash
# tools/ensure_packages.sh on made-up machines: the package manager, sudo,
# the user id and the installed packages are stand-ins that log what they
# are asked to do.
#   check_ensure_packages.sh SOURCE_DIR
set -euo pipefail
script=$1/tools/ensure_packages.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

make_machine() {  # make_machine DIR WITH_SUDO
    mkdir -p "$1"
    ln -s "$(command -v env)" "$1/env"
    cat >"$1/dpkg-query" <<'STUB'
#!/bin/bash
for name in $INSTALLED; do [ "$name" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
STUB
    cat >"$1/id" <<'STUB'
#!/bin/bash
echo "$FAKE_UID"
STUB
    cat >"$1/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get frontend=${DEBIAN_FRONTEND:-} $*" >>"$LOG"
STUB
    if [ "$2" = yes ]; then
        # sudo resets the environment, as its default configuration does.
        cat >"$1/sudo" <<'STUB'
#!/bin/bash
echo "sudo" >>"$LOG"
exec /usr/bin/env -i PATH="$PATH" LOG="$LOG" "$@"
STUB
    fi
    chmod +x "$1"/*
}

# check NAME UID SUDO "INSTALLED" "GROUPS" STATUS "EXPECTED LOG LINES (| separated)" [STDERR PATTERN]
check() {
    local name=$1 uid=$2 sudo=$3 installed=$4 groups=$5 status=$6 expected=$7 pattern=${8:-}
    local machine=$scratch/$name log=$scratch/$name.log got=0
    make_machine "$machine" "$sudo"
    : >"$log"
    PATH=$machine FAKE_UID=$uid INSTALLED=$installed LOG=$log \
        /bin/bash "$script" $groups 2>"$scratch/$name.err" || got=$?
    local want=${expected//|/$'\n'}
    if [ "$got" != "$status" ] || [ "$(cat "$log")" != "$want" ] ||
       { [ -n "$pattern" ] && ! grep -q -- "$pattern" "$scratch/$name.err"; }; then
        echo "FAIL $name: status $got (want $status), log:"; cat "$log"; cat "$scratch/$name.err"
        failures=$((failures + 1))
    fi
}

build="g++ cmake make libgtest-dev"
study="python3 python3-numpy python3-matplotlib python3-scipy python3-pytest"
install_options="-y -qq --no-install-recommends -o DPkg::Lock::Timeout=300"

check all_there 0 no "$build $study" "build study" 0 ""
check root_without_cmake 0 no "g++ make libgtest-dev $study" "build study" 0 \
    "apt-get frontend=noninteractive update -qq|apt-get frontend=noninteractive install $install_options cmake"
check user_with_sudo 1000 yes "$build python3 python3-numpy python3-matplotlib python3-scipy" "build study" 0 \
    "sudo|apt-get frontend=noninteractive update -qq|sudo|apt-get frontend=noninteractive install $install_options python3-pytest"
check user_without_sudo 1000 no "$build" "build study" 1 "" "install these packages first: $study"
check unknown_group 0 no "$build" "build nosuch" 2 "" "unknown group 'nosuch'"

[ "$failures" -eq 0 ] && echo "ensure_packages: all cases pass"
exit "$failures"
