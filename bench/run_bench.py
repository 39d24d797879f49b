#!/usr/bin/env python3
"""Builds Release and times both programs on the benchmark workloads.

Prints one table: workload, program (lockstep_pso also with
parallel_evaluations = K on the workloads that have thread counts), median
wall seconds over the runs, evaluations, ns per evaluation, peak resident
memory and, for K > 1, the median of the run-by-run ratios to K = 1; then
the peer library's figures (when it was built) and our ratios to them.
The runs of one workload take turns, so that a drift of the shared
machine's speed touches each of them alike.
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
# Workloads timed at every thread count of --threads (lockstep_pso only).
THREADED = {"w1_griewank128", "w4_goldstein_1000_repeats", "w5_griewank128_200_particles"}


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DPSO_BUILD_TESTS=OFF", "-DPSO_BUILD_BENCH=ON"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(min(8, os.cpu_count() or 2))], check=True,
                   stdout=subprocess.DEVNULL)


def run_once(program, workload, threads):
    """Runs one program on one workload in a fresh directory, with
    parallel_evaluations = threads when above 1 (absent otherwise);
    returns (wall seconds, evaluations, peak RSS in KiB)."""
    with tempfile.TemporaryDirectory(prefix="pso_bench_") as work:
        shutil.copy(os.path.join(WORKLOADS, workload, "script2"), work)
        if threads > 1:
            with open(os.path.join(work, "script2"), "a") as script:
                script.write(f"parallel_evaluations = {threads}\n")
        start = time.perf_counter()
        proc = subprocess.Popen([os.path.join(BUILD, program)], cwd=work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            sys.exit(f"{program} on {workload} exited with {proc.returncode}")
        with open(os.path.join(work, "bench.solution")) as f:
            evaluations = sum(int(m) for m in re.findall(r"Amount of function evaluations = (\d+)", f.read()))
        return wall, evaluations, usage.ru_maxrss


def peer_figures(runs):
    """Median ns per evaluation of each peer run, by (workload, algorithm)."""
    peer = os.path.join(BUILD, "bench", "pagmo_peer")
    if not os.path.exists(peer):
        return {}
    samples = {}
    for _ in range(runs):
        out = subprocess.run([peer], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 4:
                samples.setdefault((parts[0], parts[1]), []).append(float(parts[2]))
    return {key: statistics.median(values) for key, values in samples.items()}


def label(program, threads):
    return program if threads == 1 else f"{program} K={threads}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--peer-runs", type=int, default=3)
    parser.add_argument("--threads", default="1,2,4,8",
                        help="comma-separated values of parallel_evaluations for the threaded workloads")
    parser.add_argument("--only", help="regular expression selecting workloads")
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    thread_counts = sorted({int(t) for t in args.threads.split(",")} | {1})
    if not args.no_build:
        build()
    rows = {}
    print(f"{'workload':30} {'program':18} {'median s':>9} {'evaluations':>12} {'ns/eval':>9} "
          f"{'peak MiB':>9} {'vs K=1':>7}")
    for workload in sorted(os.listdir(WORKLOADS)):
        if args.only and not re.search(args.only, workload):
            continue
        configs = [(program, 1) for program in PROGRAMS]
        if workload in THREADED:
            configs += [("lockstep_pso", t) for t in thread_counts if t > 1]
        samples = {config: [] for config in configs}
        for _ in range(args.runs):
            for config in configs:
                samples[config].append(run_once(config[0], workload, config[1]))
        for program, threads in configs:
            runs = samples[(program, threads)]
            wall = statistics.median(r[0] for r in runs)
            evaluations = runs[0][1]
            peak = max(r[2] for r in runs) / 1024
            ns = wall * 1e9 / evaluations
            rows[(workload, program, threads)] = ns
            versus = ""
            if threads > 1:
                base = samples[(program, 1)]
                versus = f"{statistics.median(r[0] / b[0] for r, b in zip(runs, base)):7.3f}"
            print(f"{workload:30} {label(program, threads):18} {wall:9.3f} {evaluations:12d} {ns:9.1f} "
                  f"{peak:9.1f} {versus:>7}", flush=True)

    peers = peer_figures(args.peer_runs)
    if peers:
        print()
        print(f"{'workload':30} {'ours':18} {'peer':22} {'ns/eval':>9} {'ours':>9} {'ratio':>7}")
        pairs = [("lockstep_pso", 1, "pso_gen"), ("freerun_pso", 1, "pso")]
        pairs += [("lockstep_pso", t, "pso_gen_thread_bfe_8") for t in thread_counts if t == 8]
        for (workload, algorithm), peer_ns in sorted(peers.items()):
            for program, threads, peer_algorithm in pairs:
                ours = rows.get((workload, program, threads))
                if peer_algorithm == algorithm and ours is not None:
                    print(f"{workload:30} {label(program, threads):18} {algorithm:22} {peer_ns:9.1f} "
                          f"{ours:9.1f} {ours / peer_ns:7.3f}")
    else:
        print("\n(peer not built: install libpagmo-dev for the side-by-side figures)")

    def ratio(a, b):
        return rows[a] / rows[b] if a in rows and b in rows else None
    for program in PROGRAMS:
        r = ratio(("w3_griewank128_traces", program, 1), ("w1_griewank128", program, 1))
        if r is not None:
            print(f"W3/W1 {program}: {r:.2f}")
        a, b = ("w4_goldstein_1000_repeats", program, 1), ("w4_goldstein_250_repeats", program, 1)
        if a in rows and b in rows:
            # ns/eval are per evaluation; the run with 4x the repeats makes 4x the evaluations.
            print(f"W4 1000/250 wall {program}: {rows[a] * 4 / rows[b]:.2f}")


if __name__ == "__main__":
    main()
