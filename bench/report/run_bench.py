#!/usr/bin/python3
"""Times pso_report on runs with a 200 MB history file.

Builds the two programs (Release, in build-bench/) when they are missing,
makes each run once (kept in build-bench/report/ and made again only when its
script changes), then reports each run several times after one warm-up and
prints, per shape, the history's size, the median wall time and the largest
peak resident memory of the pso_report process (its own accounting through
wait4). The aim: at most 30 s and 500 MB for a 200 MB history.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build-bench")
DATA = os.path.join(BUILD, "report")
PSO_REPORT = os.path.join(ROOT, "study", "bin", "pso_report")
BASE_SCRIPT = os.path.join(ROOT, "tests", "data", "golden", "prob01_07_budget", "input", "script2")

# Each shape's history holds 8 million value lines of 25 bytes: 200 MB.
SHAPES = {
    "long_repeats": ("freerun_pso", dict(problem_repeats=8, max_function_evaluations=1_000_010)),
    "many_repeats": ("lockstep_pso", dict(problem_repeats=800, max_function_evaluations=100_000)),
    "one_repeat": ("freerun_pso", dict(problem_repeats=1, max_function_evaluations=8_000_010)),
}
COMMON = dict(first_problem=1, last_problem=1, stopping_method=4, split_history_output=0, history_output=1,
              amount_of_particles=10)


def script_text(changes):
    changes = {**COMMON, **changes}
    lines = []
    for line in open(BASE_SCRIPT).read().splitlines():
        key = line.split("=", 1)[0].strip()
        lines.append(f"{key} = {changes[key]}" if key in changes else line)
    return "\n".join(lines) + "\n"


def build():
    programs = [os.path.join(BUILD, p) for p in ("lockstep_pso", "freerun_pso")]
    if all(os.access(p, os.X_OK) for p in programs):
        return
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DPSO_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(min(os.cpu_count() or 2, 8)), "--target", "lockstep_pso",
                    "freerun_pso"], check=True, stdout=subprocess.DEVNULL)


def kept_run(folder, text, program, history, quiet=False):
    """The run of `text` by `program` in `folder`, made again only when the
    script changed or its history file (named `history`) is missing; `quiet`
    also drops the program's standard error."""
    script = os.path.join(folder, "script2")
    if os.path.exists(os.path.join(folder, history)) and open(script).read() == text:
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(script, "w") as stream:
        stream.write(text)
    subprocess.run([os.path.join(BUILD, program)], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL if quiet else None)
    return folder


def make_run(shape):
    program, changes = SHAPES[shape]
    return kept_run(os.path.join(DATA, shape), script_text(changes), program, "run.history")


def report_once(folder):
    """(wall seconds, peak resident MiB) of one pso_report run."""
    environment = dict(os.environ, PSO_LOCKSTEP=os.path.join(BUILD, "lockstep_pso"),
                       PSO_FREERUN=os.path.join(BUILD, "freerun_pso"))
    start = time.monotonic()
    child = subprocess.Popen(["/usr/bin/python3", PSO_REPORT, folder], env=environment,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"pso_report failed on {folder}")
    return wall, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3, help="counted runs per shape (after one warm-up)")
    parser.add_argument("--only", choices=sorted(SHAPES), action="append", help="a shape to run (repeatable)")
    arguments = parser.parse_args()
    build()
    print(f"{'shape':<14} {'program':<13} {'history MB':>10} {'median s':>9} {'min s':>7} {'max s':>7} "
          f"{'peak MiB':>9}")
    for shape in arguments.only or SHAPES:
        folder = make_run(shape)
        size = os.path.getsize(os.path.join(folder, "run.history")) / 1e6
        report_once(folder)
        figures = [report_once(folder) for _ in range(arguments.runs)]
        walls = [w for w, _ in figures]
        print(f"{shape:<14} {SHAPES[shape][0]:<13} {size:>10.1f} {statistics.median(walls):>9.2f} "
              f"{min(walls):>7.2f} {max(walls):>7.2f} {max(p for _, p in figures):>9.1f}", flush=True)


if __name__ == "__main__":
    main()
