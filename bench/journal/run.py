#!/usr/bin/env python3
"""The evaluation journal's cost, side by side in one run: two builds of the
programs (--before, --after: folders holding lockstep_pso and freerun_pso)
take turns on the same runs.

- writing: problem 21 with evaluations of 1 ms (--sleep-us), by a
  persistent worker (--protocol 1, the default: the run's time is the
  evaluations' and the journal's) or through the exchange files (0: a
  process per evaluation on top), without a journal, with one, and (the
  after build) with evaluation_journal_sync = 1; the overhead is the median
  time with the journal over the median without it, of the same build;
- replay: a run all of whose --records evaluations the journal holds
  (written first by a fast persistent worker), so that none runs again.

Usage: run.py --before DIR [--after DIR] [--runs N] [--records N] [--protocol 0|1]
Prints the medians and the ratios the goals name: writing at most 10 % over
the run without a journal, the replay of 100,000 records at most 1 s.
"""
import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

sys.path.insert(0, os.path.dirname(HERE))
from problem21_runs import C_FILES, C_WORKER, compile_c, timed_run  # noqa: E402

def clear(folder):
    for name in os.listdir(folder):
        if name.startswith("run.") or name.startswith("design_vector") or name.startswith("result_fitness"):
            os.remove(os.path.join(folder, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--evaluations", type=int, default=1000)
    parser.add_argument("--particles", type=int, default=10)
    parser.add_argument("--sleep-us", type=int, default=1000)
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--protocol", type=int, default=1, choices=(0, 1))
    args = parser.parse_args()
    builds = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    with tempfile.TemporaryDirectory(dir=os.environ.get("BENCH_DIR")) as top:
        evaluator = (compile_c(top, "slow_worker", C_WORKER, args.sleep_us) if args.protocol == 1
                     else compile_c(top, "evaluator", C_FILES, args.sleep_us))
        worker = compile_c(top, "worker", C_WORKER)
        # Writing: (build, program, journal setting) -> times
        configurations = []
        for program in ("lockstep_pso", "freerun_pso"):
            for build in builds:
                configurations.append((build, program, "none"))
                configurations.append((build, program, "journal"))
            configurations.append(("after", program, "journal, sync 1"))
        times = {c: [] for c in configurations}
        for _ in range(args.runs):
            for c in configurations:
                build, program, journal = c
                folder = os.path.join(top, "_".join(c).replace(" ", "").replace(",", ""))
                os.makedirs(folder, exist_ok=True)
                clear(folder)
                times[c].append(timed_run(os.path.join(builds[build], program), folder, particles=args.particles,
                                          evaluations=args.evaluations, command=evaluator, parallel=1, protocol=args.protocol,
                                          journal='""' if journal == "none" else "run.journal",
                                          extra="evaluation_journal_sync = 1\n" if "sync" in journal else ""))
        print("writing: %d evaluations of %d us %s, %d particles, median of %d runs"
              % (args.evaluations, args.sleep_us, "by a persistent worker" if args.protocol == 1
                 else "through the exchange files", args.particles, args.runs))
        for c in configurations:
            build, program, journal = c
            median = statistics.median(times[c])
            base = statistics.median(times[(build, program, "none")])
            print("  %-6s %-12s %-16s %7.3f s  %+6.1f %%" % (build, program, journal, median,
                                                               100 * (median / base - 1)))
        # Replay: a journal for each program (and lockstep_pso with 4 workers),
        # written once by the after build, replayed by both builds in turns.
        print("replay: %d records, median of %d runs (goal <= 1 s)" % (args.records, args.runs))
        for program, parallel in (("lockstep_pso", 1), ("lockstep_pso", 4), ("freerun_pso", 1)):
            folder = os.path.join(top, "replay_%s_%d" % (program, parallel))
            os.mkdir(folder)
            settings = dict(particles=20, evaluations=args.records, command=worker, parallel=parallel, protocol=1,
                            journal="run.journal", extra="")
            written = timed_run(os.path.join(builds["after"], program), folder, **settings)
            with open(os.path.join(folder, "run.journal")) as f:
                records = sum(1 for _ in f) - 1
            replays = {b: [] for b in builds}
            for _ in range(args.runs):
                for build in builds:
                    replays[build].append(timed_run(os.path.join(builds[build], program), folder, **settings))
            with open(os.path.join(folder, "run.journal")) as f:
                if sum(1 for _ in f) - 1 != records:
                    sys.exit("the replay evaluated again")
            print("  %-12s %d at once, %d records (written in %.2f s): %s" % (
                program, parallel, records, written,
                ", ".join("%s %.3f s" % (b, statistics.median(replays[b])) for b in builds)))


if __name__ == "__main__":
    main()
