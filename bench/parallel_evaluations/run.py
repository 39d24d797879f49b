#!/usr/bin/env python3
"""Times lockstep_pso on problem 21 with a slow evaluator, one evaluation at
a time and with several at once, and checks that both runs leave the same
console and the same files.

Builds Release in build-bench/ when needed, runs the script of this folder
with parallel_evaluations = 1 and = N (default 8), each in a fresh
directory, and prints both wall times and the speed-up. Exits 1 when the
runs differ in anything but the keyword's own line of the script copy and
the wall-clock figures.
"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.join(ROOT, "build-bench")
PROGRAM = os.path.join(BUILD, "lockstep_pso")
KEYWORD = "parallel_evaluations"
INPUTS = {"script2", "evaluator.sh"}
GOAL = 6.0  # with 8 at once on an evaluator this slow


def build():
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                        "-DPSO_BUILD_TESTS=OFF", "-DPSO_BUILD_BENCH=ON"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2), "--target", "lockstep_pso"],
                   check=True, stdout=subprocess.DEVNULL)


def script_with(parallel):
    with open(os.path.join(HERE, "script2")) as f:
        lines = [line for line in f if not line.startswith(KEYWORD)]
    return "".join(lines) + f"{KEYWORD} = {parallel}\n"


def run(work, parallel):
    """Runs the script in `work` with the given parallel_evaluations; returns
    the wall seconds."""
    with open(os.path.join(work, "script2"), "w") as f:
        f.write(script_with(parallel))
    shutil.copy(os.path.join(HERE, "evaluator.sh"), work)
    with open(os.path.join(work, "console.txt"), "wb") as console:
        start = time.perf_counter()
        status = subprocess.run([PROGRAM], cwd=work, stdin=subprocess.DEVNULL, stdout=console).returncode
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"lockstep_pso with {KEYWORD} = {parallel} exited with {status}")
    return wall


def comparable(path):
    """A file's bytes with the wall-clock figures and the keyword's line of
    the script copy taken out."""
    with open(path, "rb") as f:
        text = f.read()
    text = re.sub(rb"(Wall clock time\s*=)[^\n]*", rb"\1", text)
    return re.sub(rb"(?m)^" + KEYWORD.encode() + rb" = [^\n]*\n", b"", text)


def differences(one_dir, many_dir):
    """Names of the files that differ between the two runs, or that only one
    of them left."""
    one = set(os.listdir(one_dir)) - INPUTS
    many = set(os.listdir(many_dir)) - INPUTS
    differ = sorted(one ^ many)
    for name in sorted(one & many):
        a, b = os.path.join(one_dir, name), os.path.join(many_dir, name)
        if not filecmp.cmp(a, b, shallow=False) and comparable(a) != comparable(b):
            differ.append(name)
    return differ


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--parallel", type=int, default=8, help="parallel_evaluations of the fast run (default 8)")
    parser.add_argument("--no-build", action="store_true", help="use build-bench/lockstep_pso as it is")
    args = parser.parse_args()
    if not args.no_build:
        build()

    with tempfile.TemporaryDirectory(prefix="pso_parallel_") as scratch:
        one_dir = os.path.join(scratch, "one")
        many_dir = os.path.join(scratch, "many")
        os.mkdir(one_dir)
        os.mkdir(many_dir)
        one = run(one_dir, 1)
        many = run(many_dir, args.parallel)
        with open(os.path.join(one_dir, "bench.solution")) as f:
            evaluations = sum(int(m) for m in re.findall(r"Amount of function evaluations = (\d+)", f.read()))
        files = len(set(os.listdir(one_dir)) - INPUTS - {"console.txt"})
        speedup = one / many
        print(f"{'parallel_evaluations':>20} {'wall s':>8} {'evaluations':>12}")
        print(f"{1:>20} {one:8.3f} {evaluations:12d}")
        print(f"{args.parallel:>20} {many:8.3f} {evaluations:12d}")
        goal = f" (goal: at least {GOAL:.0f}x)" if args.parallel == 8 else ""
        print(f"speed-up: {speedup:.2f}x{goal}")
        differ = differences(one_dir, many_dir)
        if differ:
            print("runs differ in: " + ", ".join(differ))
            return 1
        print(f"console and all {files} output files identical (wall-clock figures and the {KEYWORD} line aside)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
