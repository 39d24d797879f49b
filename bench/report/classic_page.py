#!/usr/bin/python3
"""Processor time of pso_report on the classic example's run.

Makes the run of examples/classic_sweep once (lockstep_pso, history on, as
tools/quickstart.sh makes it; kept in build-bench/report/classic/ and made
again only when its script changes), then reports it several times after one
warm-up, without figure files (--format none: the page only, its figures
inline) and with them (pdf,svg), and prints for each the median, least and
most processor seconds (user + system of pso_report and of the worker
processes it waited for, through wait4), the median wall seconds and the
peak resident memory. The aim: at most 1.5 s of processor time for the page
and 3 s with its figure files.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

from run_bench import BUILD, DATA, PSO_REPORT, ROOT, build, kept_run

SCRIPT = os.path.join(ROOT, "examples", "classic_sweep", "script2")
FORMATS = {"page only": "none", "with files": "pdf,svg"}


def script_text():
    lines = []
    for line in open(SCRIPT).read().splitlines():
        lines.append("history_output = 1" if line.split("=", 1)[0].strip() == "history_output" else line)
    return "\n".join(lines + ["repeats_output = 1"]) + "\n"


def make_run():
    return kept_run(os.path.join(DATA, "classic"), script_text(), "lockstep_pso", "classic.history", quiet=True)


def report_once(folder, formats):
    """(processor seconds, wall seconds, peak resident MiB) of one pso_report run."""
    start = time.monotonic()
    child = subprocess.Popen(["/usr/bin/python3", PSO_REPORT, folder, "--format", formats, "--programs", BUILD],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"pso_report failed on {folder}")
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=7, help="counted runs of each (after one warm-up)")
    arguments = parser.parse_args()
    build()
    folder = make_run()
    print(f"{'figures':<11} {'median cpu s':>12} {'min':>6} {'max':>6} {'median wall s':>13} {'peak MiB':>9}")
    for label, formats in FORMATS.items():
        report_once(folder, formats)
        figures = [report_once(folder, formats) for _ in range(arguments.runs)]
        cpu = [c for c, _, _ in figures]
        print(f"{label:<11} {statistics.median(cpu):>12.2f} {min(cpu):>6.2f} {max(cpu):>6.2f} "
              f"{statistics.median(w for _, w, _ in figures):>13.2f} {max(p for _, _, p in figures):>9.1f}", flush=True)


if __name__ == "__main__":
    main()
