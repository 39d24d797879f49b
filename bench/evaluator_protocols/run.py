#!/usr/bin/env python3
"""Per-evaluation wall time of problem 21's two protocols, side by side in
one run: the exchange files (a process per evaluation) and persistent
workers (evaluator_protocol 1), for a C, a Python and a Python+numpy
evaluator, with 1 and 8 evaluations at once, each on a lockstep_pso run of
at least 5,000 evaluations (--evaluations); then the time of a run that
replays a journal of 100,000 records (--journal).

Usage: run.py [--program PATH] [--evaluations N] [--journal N] [--only NAME]
Prints one line per configuration and the ratios the goals name:
persistent C at most 50 us per evaluation at 1 worker; persistent
Python+numpy at least 100 times faster than through the files; the replay
of 100,000 records at most 1 s.
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

sys.path.insert(0, os.path.dirname(HERE))
from problem21_runs import C_FILES, C_WORKER, compile_c, timed_run  # noqa: E402

PY_FILES = """import os
i = os.environ["PSO_PARTICLE_INDEX"]
{import_numpy}
with open("design_vector%s.txt" % i) as f:
    x = [float(v) for v in f.readline().split()]
with open("result_fitness%s.txt" % i, "w") as f:
    f.write("%.17g\\n" % {score})
"""

PY_WORKER = """import sys
sys.path.insert(0, {study!r})
{import_numpy}
from pso_evaluator import serve
serve(lambda x: {score})
"""

SCORES = {"python": ("", "sum(v * v for v in x)"),
          "numpy": ("import numpy", "float(numpy.dot(numpy.asarray(x), numpy.asarray(x)))")}


def prepare(folder, language, protocol):
    """The evaluator command for `language` under `protocol` (0 files, 1 workers)."""
    if language == "c":
        compile_c(folder, "evaluator", C_WORKER if protocol == 1 else C_FILES)
        return "./evaluator"
    import_numpy, score = SCORES[language]
    with open(os.path.join(folder, "evaluator.py"), "w") as f:
        if protocol == 1:
            f.write(PY_WORKER.format(study=os.path.join(ROOT, "study"), import_numpy=import_numpy, score=score))
        else:
            f.write(PY_FILES.format(import_numpy=import_numpy, score=score))
    return "/usr/bin/python3 evaluator.py"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "lockstep_pso"))
    parser.add_argument("--evaluations", type=int, default=5000)
    parser.add_argument("--journal", type=int, default=100000)
    parser.add_argument("--only", help="c, python or numpy")
    args = parser.parse_args()
    per_evaluation = {}
    with tempfile.TemporaryDirectory() as top:
        for language in ("c", "python", "numpy"):
            if args.only and language != args.only:
                continue
            for protocol in (0, 1):
                for parallel in (1, 8):
                    folder = os.path.join(top, "%s_%d_%d" % (language, protocol, parallel))
                    os.mkdir(folder)
                    command = prepare(folder, language, protocol)
                    elapsed = timed_run(args.program, folder, evaluations=args.evaluations, command=command,
                                        parallel=parallel, protocol=protocol, journal='""')
                    # The budget is checked per iteration: count what ran.
                    with open(os.path.join(folder, "run.solution")) as f:
                        text = f.read()
                    count = int(text.split("Amount of function evaluations = ")[1].split()[0])
                    per_evaluation[(language, protocol, parallel)] = elapsed / count
                    print("%-7s %-10s %d at once: %8.1f us per evaluation (%d evaluations, %.2f s)" % (
                        language, "workers" if protocol else "files", parallel, 1e6 * elapsed / count, count,
                        elapsed), flush=True)
        if ("c", 1, 1) in per_evaluation:
            print("goal: persistent C at 1 worker <= 50 us: %.1f us" % (1e6 * per_evaluation[("c", 1, 1)]))
        for parallel in (1, 8):
            if ("numpy", 0, parallel) in per_evaluation:
                print("goal: persistent numpy >= 100x the files, %d at once: %.0fx" % (
                    parallel, per_evaluation[("numpy", 0, parallel)] / per_evaluation[("numpy", 1, parallel)]))
        if args.journal > 0 and not args.only or args.only == "c":
            folder = os.path.join(top, "journal")
            os.mkdir(folder)
            command = prepare(folder, "c", 1)
            settings = dict(evaluations=args.journal, command=command, parallel=1, protocol=1, journal="run.journal")
            first = timed_run(args.program, folder, **settings)
            replay = timed_run(args.program, folder, **settings)
            with open(os.path.join(folder, "run.journal")) as f:
                records = sum(1 for _ in f) - 1
            print("journal: %d records written in %.2f s, replayed in %.2f s (goal <= 1 s)" % (records, first, replay))


if __name__ == "__main__":
    main()
