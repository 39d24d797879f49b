#!/usr/bin/python3
"""Runs under load at the build limits (not part of the test suite).

1. limits: each program at every build limit at once: 500 particles, 1000
   repeats, problem_dimensions at its MAX_DIMENSIONS (an invalid problem
   number keeps the script's dimension count), history and split history
   on, every repeat converged so that every history is copied, and the
   longest output_prefix. Checks the
   exit status and the copies, and that the peak resident memory stays at
   or below 64 MiB.
2. copies: the time of the split-history copies against the number of
   repeats, timed inside a process (history_copies.cpp) over a history
   written by the run's own writers.

    /usr/bin/python3 bench/limits/run_limits.py [--runs N] [--build DIR] [--only limits|copies]
"""
import argparse
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
BASE_SCRIPT = (ROOT / 'examples/classic_sweep/script2').read_text()
PEAK_LIMIT_MIB = 64
MAX_DIMENSIONS = {'lockstep_pso': 200, 'freerun_pso': 1000}
# The longest prefix whose file names fit NAME_LENGTH (80, terminator included).
LONGEST_PREFIX = 'limit_run_' + 'x' * 49


def script(**settings):
    text = BASE_SCRIPT
    for keyword, value in settings.items():
        text, count = re.subn(rf'^{keyword} = .*$', f'{keyword} = {value}', text, flags=re.M)
        assert count == 1, keyword
    return text


def run(program, folder):
    """Wall seconds and peak resident MiB of one run of `program` in `folder`.

    The peak comes from GNU time where it is installed: a child forked from
    this interpreter counts the interpreter's own pages in its peak, so the
    figure of wait4 alone is only an upper bound, quoted when time is missing."""
    gnu_time = pathlib.Path('/usr/bin/time')
    peak_file = folder / '.peak_kib'
    command = [str(program)]
    if gnu_time.exists():
        command = [str(gnu_time), '-f', '%M', '-o', str(peak_file)] + command
    with open(os.devnull, 'wb') as sink:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=folder, stdout=sink, stderr=sink)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        wall = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f'{program.name} ended with status {child.returncode} in {folder}')
    peak_kib = int(peak_file.read_text().split()[-1]) if gnu_time.exists() else usage.ru_maxrss
    return wall, peak_kib / 1024


def build(folder):
    subprocess.run(['cmake', '-S', str(ROOT), '-B', str(folder), '-DCMAKE_BUILD_TYPE=Release',
                    '-DPSO_BUILD_TESTS=OFF', '-DPSO_BUILD_BENCH=ON'], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', str(folder), '-j8', '--target', 'lockstep_pso', 'freerun_pso',
                    'history_copies'],
                   check=True, stdout=subprocess.DEVNULL)


def limits(programs, runs, work):
    print('Build limits: 500 particles, 1000 repeats, MAX_DIMENSIONS, a 59-character output_prefix, '
          'history and split history on')
    print(f'{"program":<14}{"dimensions":>11}{"median s":>10}{"peak MiB":>10}  copies')
    over = False
    for name, program in programs.items():
        folder = work / f'limits_{name}'
        folder.mkdir()
        # Problem 0 is not in the catalogue: it keeps the script's dimensions
        # and evaluates to 1000, inside the band of tolerance 2000.
        (folder / 'script2').write_text(script(
            history_output=1, split_history_output=1, first_problem=0, last_problem=0,
            problem_repeats=1000, problem_dimensions=MAX_DIMENSIONS[name], amount_of_particles=500,
            stopping_method=4, max_function_evaluations=1000, tolerance=2000, output_prefix=LONGEST_PREFIX))
        walls, peaks = [], []
        for _ in range(runs):
            wall, peak = run(program, folder)
            walls.append(wall)
            peaks.append(peak)
        copied = (folder / f'{LONGEST_PREFIX}.converged_history').read_text().count('#--------- Start problem')
        fine = max(peaks) <= PEAK_LIMIT_MIB and copied == 1000
        over |= not fine
        print(f'{name:<14}{MAX_DIMENSIONS[name]:>11}{statistics.median(walls):>10.2f}{max(peaks):>10.1f}'
              f'  {copied} repeats{"" if fine else "  <-- FAULT"}')
        shutil.rmtree(folder)
    return not over


def copies(build_dir, runs):
    print()
    sys.stdout.flush()
    subprocess.run([str(build_dir / 'bench/limits/history_copies'), '1000', str(max(runs, 5))], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--build', default=str(ROOT / 'build-limits'))
    parser.add_argument('--no-build', action='store_true')
    parser.add_argument('--only', choices=['limits', 'copies'])
    args = parser.parse_args()
    build_dir = pathlib.Path(args.build).resolve()
    if not args.no_build:
        build(build_dir)
    programs = {name: build_dir / name for name in MAX_DIMENSIONS}
    fine = True
    with tempfile.TemporaryDirectory(prefix='pso_limits_') as work:
        if args.only in (None, 'limits'):
            fine = limits(programs, args.runs, pathlib.Path(work))
        if args.only in (None, 'copies'):
            copies(build_dir, args.runs)
    return 0 if fine else 1


if __name__ == '__main__':
    sys.exit(main())
