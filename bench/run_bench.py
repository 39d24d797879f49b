#!/usr/bin/env python3
"""Builds Release and times both programs on the benchmark workloads.

Prints one table: workload, program, median wall seconds over the runs,
evaluations, ns per evaluation and peak resident memory; then the peer
library's figures (when it was built) and our ratio to them.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
WORKLOADS = os.path.join(ROOT, "bench", "workloads")
PROGRAMS = ["lockstep_pso", "freerun_pso"]


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DPSO_BUILD_TESTS=OFF", "-DPSO_BUILD_BENCH=ON"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2)], check=True,
                   stdout=subprocess.DEVNULL)


def run_once(program, workload):
    """Runs one program on one workload in a fresh directory; returns
    (wall seconds, evaluations, peak RSS in KiB)."""
    with tempfile.TemporaryDirectory(prefix="pso_bench_") as work:
        shutil.copy(os.path.join(WORKLOADS, workload, "script2"), work)
        start = time.perf_counter()
        proc = subprocess.Popen([os.path.join(BUILD, program)], cwd=work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            sys.exit(f"{program} on {workload} exited with {proc.returncode}")
        with open(os.path.join(work, "bench.solution")) as f:
            evaluations = sum(int(m) for m in re.findall(r"Amount of function evaluations = (\d+)", f.read()))
        return wall, evaluations, usage.ru_maxrss


def peer_figures():
    peer = os.path.join(BUILD, "bench", "pagmo_peer")
    if not os.path.exists(peer):
        return {}
    out = subprocess.run([peer], check=True, capture_output=True, text=True).stdout
    figures = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] in ("w1_griewank128", "w2_corana128"):
            figures[(parts[0], parts[1])] = float(parts[2])
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", help="regular expression selecting workloads")
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not args.no_build:
        build()
    rows = {}
    print(f"{'workload':28} {'program':13} {'median s':>9} {'evaluations':>12} {'ns/eval':>9} {'peak MiB':>9}")
    for workload in sorted(os.listdir(WORKLOADS)):
        if args.only and not re.search(args.only, workload):
            continue
        for program in PROGRAMS:
            runs = [run_once(program, workload) for _ in range(args.runs)]
            wall = statistics.median(r[0] for r in runs)
            evaluations = runs[0][1]
            peak = max(r[2] for r in runs) / 1024
            ns = wall * 1e9 / evaluations
            rows[(workload, program)] = ns
            print(f"{workload:28} {program:13} {wall:9.3f} {evaluations:12d} {ns:9.1f} {peak:9.1f}", flush=True)

    peers = peer_figures()
    if peers:
        print()
        print(f"{'workload':28} {'peer':13} {'ns/eval':>9} {'ours':>9} {'ratio':>7}")
        pairs = {"lockstep_pso": "pso_gen", "freerun_pso": "pso"}
        for (workload, program), ns in sorted(rows.items()):
            algo = pairs[program]
            if (workload, algo) in peers:
                peer_ns = peers[(workload, algo)]
                print(f"{workload:28} {algo:13} {peer_ns:9.1f} {ns:9.1f} {ns / peer_ns:7.3f}")
    else:
        print("\n(peer not built: install libpagmo-dev for the side-by-side figures)")

    def ratio(a, b):
        return rows[a] / rows[b] if a in rows and b in rows else None
    for program in PROGRAMS:
        r = ratio(("w3_griewank128_traces", program), ("w1_griewank128", program))
        if r is not None:
            print(f"W3/W1 {program}: {r:.2f}")
        a, b = ("w4_goldstein_1000_repeats", program), ("w4_goldstein_250_repeats", program)
        if a in rows and b in rows:
            # ns/eval are per evaluation; the run with 4x the repeats makes 4x the evaluations.
            print(f"W4 1000/250 wall {program}: {rows[a] * 4 / rows[b]:.2f}")


if __name__ == "__main__":
    main()
