#!/usr/bin/python3
"""Scale of pso_campaign, measured side by side in one go:

  plan     planning a campaign of 10,000 runs (fresh, and again with all kept)
  cost     the tool's own cost per run: a 1,000-run campaign whose program is
           /bin/true, run with -j 1, against starting /bin/true 1,000 times
  speedup  200 small runs with -j 1 and with -j equal to the cores

Usage: bench/campaign/campaign_bench.py [--programs DIR] [--only plan,cost,speedup] [--repeats N]
The programs default to build/ of the source tree (cmake --build build).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(TREE, "study", "bin", "pso_campaign")
BASE = os.path.join(TREE, "examples", "classic_sweep", "script2")


def tool(*arguments, check=True):
    started = time.perf_counter()
    done = subprocess.run(["/usr/bin/python3", TOOL, *arguments], capture_output=True, text=True)
    elapsed = time.perf_counter() - started
    if check and done.returncode != 0:
        sys.exit("pso_campaign %s failed (%d): %s" % (" ".join(arguments), done.returncode, done.stderr))
    return elapsed


def campaign(folder, body):
    shutil.copy(BASE, os.path.join(folder, "base.script2"))
    path = os.path.join(folder, "bench.toml")
    with open(path, "w") as stream:
        stream.write('base = "base.script2"\n' + body)
    return path


def bench_plan(programs, repeats):
    # 10 configurations x 2 programs x 20 problems x 25 seeds.
    body = ('programs = ["lockstep_pso", "freerun_pso"]\nproblems = [%s]\nseeds = [%s]\n'
            "[set]\nproblem_repeats = 2\n[vary]\ninitial_inertia = [0.9, 0.8, 0.7, 0.6, 0.5]\n"
            "personal_scaler = [1.5, 2.0]\n" % (", ".join(map(str, range(1, 21))), ", ".join(map(str, range(1, 26)))))
    fresh, again = [], []
    for _ in range(repeats):
        with tempfile.TemporaryDirectory(prefix="pso_bench_plan_") as folder:
            path = campaign(folder, body)
            fresh.append(tool("plan", path, "--programs", programs))
            again.append(tool("plan", path, "--programs", programs))
    print("plan     10000 runs: %.2f s fresh, %.2f s planned again (median of %d; limit 10 s)"
          % (statistics.median(fresh), statistics.median(again), repeats))


def bench_cost(programs, repeats):
    runs = 1000
    body = ('programs = ["lockstep_pso"]\nproblems = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\nseeds = [%s]\n'
            "[set]\nproblem_repeats = 1\n" % ", ".join(map(str, range(1, 101))))
    stand_in = tempfile.mkdtemp(prefix="pso_bench_true_")
    os.symlink("/bin/true", os.path.join(stand_in, "lockstep_pso"))
    per_run, bare = [], []
    try:
        for _ in range(repeats):
            with tempfile.TemporaryDirectory(prefix="pso_bench_cost_") as folder:
                path = campaign(folder, body)
                tool("plan", path, "--programs", programs)
                per_run.append(tool("run", path, "-j", "1", "--programs", stand_in) / runs)
            started = time.perf_counter()
            for _ in range(runs):
                subprocess.run(["/bin/true"])
            bare.append((time.perf_counter() - started) / runs)
    finally:
        shutil.rmtree(stand_in)
    run_ms, bare_ms = statistics.median(per_run) * 1e3, statistics.median(bare) * 1e3
    print("cost     %.2f ms per run with -j 1 (program /bin/true), of which starting /bin/true %.2f ms: "
          "the tool's own cost %.2f ms per run (median of %d; limit 5 ms)"
          % (run_ms, bare_ms, run_ms - bare_ms, repeats))


def bench_speedup(programs, repeats):
    cores = len(os.sched_getaffinity(0))
    # Runs of about 50 ms that compute more than they write: 128-dimensional
    # Corana and Griewank on a budget. (Runs of many short repeats write a
    # history line per iteration and measure the disk instead.)
    body = ('programs = ["lockstep_pso"]\nproblems = [19, 20]\nseeds = [%s]\n'
            "[set]\nproblem_repeats = 1\nmax_function_evaluations = 30000\nstopping_method = 4\n"
            % ", ".join(map(str, range(1, 101))))
    one, many, bare = [], [], []
    for _ in range(repeats):
        for jobs, times in ((1, one), (cores, many)):
            with tempfile.TemporaryDirectory(prefix="pso_bench_speedup_") as folder:
                path = campaign(folder, body)
                tool("plan", path, "--programs", programs)
                times.append(tool("run", path, "-j", str(jobs)))
        # The machine's own ceiling: the same runs started by xargs -P, without the tool.
        with tempfile.TemporaryDirectory(prefix="pso_bench_speedup_") as folder:
            path = campaign(folder, body)
            tool("plan", path, "--programs", programs)
            runs = sorted(os.path.join(root, "") for root, _, files in os.walk(os.path.join(folder, "bench", "runs"))
                          if "script2" in files)
            started = time.perf_counter()
            subprocess.run(["xargs", "-P", str(cores), "-I{}", "sh", "-c", 'cd "$1" && "$2" > console.txt 2> console.stderr.txt', "sh",
                            "{}", os.path.join(programs, "lockstep_pso")], input="\n".join(runs), text=True,
                           check=True)
            bare.append(time.perf_counter() - started)
    a, b, c = statistics.median(one), statistics.median(many), statistics.median(bare)
    print("speedup  200 runs: %.2f s with -j 1, %.2f s with -j %d: %.1f times faster "
          "(asked: at least 0.7 x %d = %.1f); xargs -P %d without the tool: %.2f s, %.1f times (median of %d)"
          % (a, b, cores, a / b, cores, 0.7 * cores, cores, c, a / c, repeats))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--programs", default=os.path.join(TREE, "build"))
    parser.add_argument("--only", default="plan,cost,speedup")
    parser.add_argument("--repeats", type=int, default=3)
    arguments = parser.parse_args()
    for name in ("lockstep_pso", "freerun_pso"):
        if not os.access(os.path.join(arguments.programs, name), os.X_OK):
            sys.exit("%s not built in %s (cmake --build build)" % (name, arguments.programs))
    print("machine: %d cores usable, load average %.1f at the start" % (len(os.sched_getaffinity(0)),
                                                                        os.getloadavg()[0]))
    for name in arguments.only.split(","):
        {"plan": bench_plan, "cost": bench_cost, "speedup": bench_speedup}[name](arguments.programs,
                                                                                   arguments.repeats)


if __name__ == "__main__":
    main()
