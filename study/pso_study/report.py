"""The pso_report command: a run folder in, PREFIX.report/ out (index.html,
repeats.csv, curves.csv when the run has a history, ioh/).

The report is built in a temporary folder beside the run and put in place
only when it is complete, so bad input never damages an earlier report.
Exit status: 0 done, 2 bad usage or bad input (one line naming the file and
the line), 1 when the programs' catalogue or the output cannot be had.

API:
  main(argv=None) -> exit status
  build_report(folder, prefix=None, program=None, optimum=None, progress=None,
               programs_dir=None) -> path of index.html
  REPEAT_COLUMNS, CURVE_COLUMNS: the CSV headers
"""

from __future__ import annotations

import argparse
import csv
import dataclasses
import math
import os
import shutil
import sys
import tempfile
import time
import warnings

import numpy as np

from . import ioh, metrics, page, plots, programs, runs
from .readers import RunFileError

TARGET_LABELS = {1e1: "1e1", 1e-1: "1e-1", 1e-4: "1e-4", 1e-8: "1e-8"}
REPEAT_COLUMNS = ["program", "problem", "name", "dimensions", "repeat", "seed", "evaluations", "final_value",
                  "gap", "converged", "evaluations_to_1e1", "evaluations_to_1e-1", "evaluations_to_1e-4",
                  "evaluations_to_1e-8"]
CURVE_COLUMNS = ["problem", "repeat", "evaluations", "best_value"]
STOPPING_TEXT = {1: "absolute tolerance", 2: "inertia at or below inertia_stop",
                 3: "no improvement for no_improvement_stop steps", 4: "evaluation budget"}


@dataclasses.dataclass
class TargetRow:
    label: str
    target: float
    successes: int
    success: float
    art: float | None


@dataclasses.dataclass
class ProblemSummary:
    problem: runs.ProblemRun
    anchor: str
    anchor_label: str
    ended: int
    ratio_text: str
    stopping_text: str
    target_rows: list
    own_row: TargetRow | None
    final_quantiles: np.ndarray | None
    best: runs.RepeatRow | None
    worst: runs.RepeatRow | None
    convergence_svg: str = ""
    ecdf_svg: str = ""
    final_svg: str = ""


@dataclasses.dataclass
class ReportView:
    run: runs.Run
    folder_shown: str
    catalogue_text: str
    settings_facts: list
    value_source_text: str
    notes: list
    history_present: bool
    any_optimum: bool
    summaries: list
    overview_ecdf_svg: str
    files_written: set


# ------------------------------------------------------------------ numbers

def _plain(value) -> str:
    """A number for the CSV: the shortest text that reads back the same."""
    if value is None or (isinstance(value, float) and not math.isfinite(value) and math.isnan(value)):
        return "" if value is None else "nan"
    return repr(float(value)) if isinstance(value, float) else str(value)


def _gap_text(gap) -> str:
    if gap is None:
        return ""
    # The values carry at most 12 decimals; the subtraction adds noise below them.
    return _plain(round(gap, 12)) if math.isfinite(gap) else _plain(gap)


def _hit_text(hit) -> str:
    return "" if hit is None or not math.isfinite(hit) else str(int(hit))


def _quantiles_over_repeats(table):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return np.nanquantile(table, [0.25, 0.5, 0.75], axis=0) if table.size else (np.empty(0),) * 3


# ---------------------------------------------------------------- summaries

def target_label(target, band):
    label = TARGET_LABELS.get(target)
    return label if label and target != band else f"own tolerance {target:g}"


def _summarize(problem: runs.ProblemRun, history_present: bool) -> ProblemSummary:
    rows = problem.rows
    section = problem.section
    n = len(rows)
    if section.statistics is not None:
        ratio = f"{section.statistics.converged_runs}/{section.statistics.repeats}"
    elif section.not_found:
        ratio = f"0/{section.repeats_declared}"
    else:
        ratio = f"{sum(r.converged for r in rows)}/{n} so far"
    stopping = STOPPING_TEXT.get(section.stopping_method, "not named in the header")
    target_rows = []
    if problem.optimum is not None and n:
        used = [r.evaluations for r in rows]
        if problem.target_hits:
            hits = np.array([problem.target_hits[i] for i in range(n)])
            rates = metrics.success_rate(hits)
            arts = metrics.average_runtime(hits, used)
        else:
            gaps = np.array([r.gap for r in rows], dtype=float)
            hits = np.array([[0.0 if g <= t else np.inf for t in problem.targets] for g in gaps])
            rates, arts = metrics.success_rate(hits), [None] * len(problem.targets)
        for j, target in enumerate(problem.targets):
            art = None if arts[j] is None else float(arts[j])
            target_rows.append(TargetRow(target_label(target, problem.band if j == len(problem.targets) - 1
                                                       else None), target, int(np.isfinite(hits[:, j]).sum()),
                                         float(rates[j]), art))
    own = target_rows[-1] if target_rows and problem.band is not None else None
    finals = np.array([r.gap if r.gap is not None else r.final_value for r in rows], dtype=float)
    quantiles = metrics.quantiles(finals) if n else None
    best = worst = None
    if n:
        ordered = sorted(rows, key=lambda r: (math.isnan(r.final_value), r.final_value, r.repeat))
        best = ordered[0]
        worst = max(rows, key=lambda r: (math.isnan(r.final_value), r.final_value, -r.repeat))
    return ProblemSummary(problem, f"problem-{problem.index + 1}", str(problem.number), n, ratio, stopping,
                          target_rows, own, quantiles, best, worst)


def _draw(summary: ProblemSummary):
    problem = summary.problem
    if problem.curves:
        evaluations = [c[0] for c in problem.curves]
        values = [c[1] for c in problem.curves]
        starts = [e[0] for e in evaluations if e.size]
        ends = [e[-1] for e in evaluations if e.size]
        budgets = np.unique(np.geomspace(min(starts), max(ends), 300).round()) if starts else np.empty(0)
        table = metrics.fixed_budget(evaluations, values, budgets)
        q1, median, q3 = _quantiles_over_repeats(table)
        summary.convergence_svg = plots.convergence_svg(problem.curves, problem.optimum, budgets, q1, median, q3)
        if problem.standard_hits is not None and problem.optimum is not None and len(problem.standard_hits):
            grid = np.geomspace(1, max(max(ends), 2), 400)
            summary.ecdf_svg = plots.ecdf_svg(grid, [("all targets", metrics.ecdf(problem.standard_hits, grid),
                                                      True)])
    if problem.rows:
        summary.final_svg = plots.final_values_svg([r.final_value for r in problem.rows], problem.optimum)


def _overview_ecdf(summaries) -> str:
    parts = [(s.problem.number, s.problem.standard_hits / max(s.problem.dimensions, 1)) for s in summaries
             if s.problem.standard_hits is not None and s.problem.optimum is not None and len(s.problem.standard_hits)]
    if not parts:
        return ""
    finite = np.concatenate([h[np.isfinite(h)] for _, h in parts])
    ends = [s.problem.curves[i][0][-1] / max(s.problem.dimensions, 1) for s in summaries if s.problem.curves
            for i in range(len(s.problem.curves)) if s.problem.curves[i][0].size]
    low = max(min(finite.min() if finite.size else 1.0, min(ends)) / 2, 1e-3)
    grid = np.geomspace(low, max(ends) * 1.05, 400)
    lines = [("all problems", metrics.ecdf(np.concatenate([h.ravel() for _, h in parts]), grid), True)]
    if len(parts) > 1:
        lines += [(f"problem {number}", metrics.ecdf(h, grid), False) for number, h in parts]
    return plots.ecdf_svg(grid, lines, "function evaluations / dimension")


def _settings_facts(run: runs.Run) -> list:
    s = run.settings
    if s is None:
        seeds = {sec.statistics.random_seed for sec in run.solution.sections if sec.statistics}
        facts = [("problems", ", ".join(str(sec.number) for sec in run.solution.sections))]
        if seeds:
            facts.append(("random seed", ", ".join(str(x) for x in sorted(seeds))))
        return facts + [("settings", "unknown: the script copy is missing")]
    return [
        ("problems", str(s.first_problem) if s.first_problem == s.last_problem else
                     f"{s.first_problem} to {s.last_problem}"),
        ("repeats per problem", s.problem_repeats),
        ("particles", s.amount_of_particles),
        ("stopping method", f"{s.stopping_method} ({STOPPING_TEXT.get(s.stopping_method, 'unknown')})"),
        ("evaluation budget", s.max_function_evaluations),
        ("tolerance method", s.tolerance_method),
        ("random seed", s.random_seed),
        ("history output", f"history_output = {s.history_output}, split_history_output = {s.split_history_output}"),
    ]


# ------------------------------------------------------------------ writing

class _Outputs:
    """curves.csv and the IOHprofiler rows, filled as the history streams by."""

    SLICE = 65536

    def __init__(self, folder: str, with_history: bool):
        self.curves = open(os.path.join(folder, "curves.csv"), "w", newline="") if with_history else None
        if self.curves:
            self.curves.write(",".join(CURVE_COLUMNS) + "\n")
        self.ioh_rows = {}

    def __call__(self, problem, repeat, evaluations, values):
        if self.curves:
            prefix = f"{problem.number},{repeat.repeat},"
            for start in range(0, values.size, self.SLICE):  # in slices: a long repeat's text stays small
                stop = start + self.SLICE
                self.curves.write("".join(f"{prefix}{e},{v:.12f}\n" for e, v in zip(
                    evaluations[start:stop].tolist(), values[start:stop].tolist())))
        last = repeat.evaluations if repeat.evaluations > 0 else int(evaluations[-1]) if evaluations.size else 0
        self.ioh_rows[(problem.index, repeat.repeat)] = ioh.dat_rows(evaluations, values, last)

    def close(self):
        if self.curves:
            self.curves.close()


def repeat_cells(problem: runs.ProblemRun, row) -> list:
    """One repeat's cells in the order of REPEAT_COLUMNS (pso_campaign's
    results.csv holds the same cells after its configuration columns)."""
    hits = problem.target_hits.get(row.repeat - 1)
    hit_cells = [_hit_text(hits[j]) if hits is not None else "" for j in range(4)]
    return [row.program, row.problem, row.name, row.dimensions, row.repeat,
            "" if row.seed is None else row.seed, row.evaluations, _plain(row.final_value),
            _gap_text(row.gap), 1 if row.converged else 0] + hit_cells


def _write_repeats(path: str, run: runs.Run):
    with open(path, "w", newline="") as stream:
        writer = csv.writer(stream, lineterminator="\n")
        writer.writerow(REPEAT_COLUMNS)
        for problem in run.problems:
            for row in problem.rows:
                writer.writerow(repeat_cells(problem, row))


def _write_ioh(folder: str, run: runs.Run, outputs: _Outputs):
    problems = []
    for problem in run.problems:
        ioh_runs = []
        for r, row in enumerate(problem.rows):
            rows = outputs.ioh_rows.get((problem.index, row.repeat))
            if rows is None:  # no history: the final value at the run's last evaluation
                rows = [] if math.isnan(row.final_value) else [(row.evaluations, row.final_value)]
            improving = [e for e, v in rows if v == row.final_value]
            best_evals = improving[0] if improving else row.evaluations
            ioh_runs.append(ioh.IohRun(row.evaluations, best_evals, row.final_value,
                                       list(problem.section.repeats[r].position), rows))
        if ioh_runs:
            problems.append(ioh.IohProblem(problem.number, problem.name, problem.dimensions, ioh_runs))
    s = run.settings
    info = (f"{run.program} run {run.prefix}" + (
        f": particles={s.amount_of_particles} stopping_method={s.stopping_method} "
        f"max_function_evaluations={s.max_function_evaluations} seed={s.random_seed}" if s else " (partial)"))
    ioh.write_ioh(os.path.join(folder, "ioh"), f"{run.program}_{run.prefix}", info, problems)


def build_report(folder: str, prefix: str | None = None, program: str | None = None,
                 optimum: float | None = None, progress=None, programs_dir: str | None = None) -> str:
    prefix = runs.find_prefix(folder, prefix)
    target = os.path.join(folder, prefix + ".report")
    work = tempfile.mkdtemp(prefix=f".{prefix}.report.", dir=folder)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(work, 0o777 & ~umask)  # a report folder like any other, not the private one mkdtemp makes
    try:
        history = os.path.isfile(os.path.join(folder, prefix + ".history"))
        outputs = _Outputs(work, history)
        try:
            run = runs.load_run(folder, prefix, program, optimum, progress=progress, curve_sink=outputs,
                                programs_dir=programs_dir)
        finally:
            outputs.close()
        history_present = run.history_path is not None
        if not history_present and history:
            os.remove(os.path.join(work, "curves.csv"))
        summaries = [_summarize(p, history_present) for p in run.problems]
        for summary in summaries:
            _draw(summary)
        _write_repeats(os.path.join(work, "repeats.csv"), run)
        _write_ioh(work, run, outputs)
        catalogue = run.catalogue
        view = ReportView(
            run=run, folder_shown=os.path.abspath(folder),
            catalogue_text=f"{catalogue.program} {catalogue.version} (revision {catalogue.revision})",
            settings_facts=_settings_facts(run),
            value_source_text=("from the history file (12 decimals)" if history_present else
                               "from the solution file's repeat blocks (7 significant digits)"),
            notes=run.notes, history_present=history_present,
            any_optimum=any(p.optimum is not None for p in run.problems), summaries=summaries,
            overview_ecdf_svg=_overview_ecdf(summaries),
            files_written={"repeats.csv", "ioh/"} | ({"curves.csv"} if history_present else set()))
        with open(os.path.join(work, "index.html"), "w", encoding="utf-8") as stream:
            stream.write(page.render(view))
        # Swap the finished report in; an earlier one is removed only now.
        if os.path.isdir(target):
            old = tempfile.mkdtemp(prefix=f".{prefix}.report.old.", dir=folder)
            os.rename(target, os.path.join(old, "report"))
            os.rename(work, target)
            shutil.rmtree(old, ignore_errors=True)
        else:
            os.rename(work, target)
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise
    return os.path.join(target, "index.html")


# ------------------------------------------------------------------ command

class ProgressBar:
    """A bar on standard error while a large history is read, on a terminal only."""

    MIN_BYTES = 4 << 20

    def __init__(self, label: str, stream=sys.stderr):
        self.label, self.stream, self.last, self.drawn = label, stream, 0.0, False

    def __call__(self, done: int, total: int):
        if total < self.MIN_BYTES or not self.stream.isatty():
            return
        now = time.monotonic()
        if now - self.last < 0.1 and done < total:
            return
        self.last, self.drawn = now, True
        fraction = done / total if total else 1.0
        bar = "#" * int(30 * fraction)
        self.stream.write(f"\r{self.label} [{bar:<30}] {100 * fraction:3.0f} %")
        self.stream.flush()

    def clear(self):
        if self.drawn:
            self.stream.write("\r\033[K")
            self.stream.flush()


def _finite(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="pso_report",
        description="Write an HTML report, tidy CSV tables and an IOHprofiler export of a "
                    "lockstep_pso or freerun_pso run folder into PREFIX.report/ beside its files.")
    parser.add_argument("folder", nargs="?", default=".", metavar="RUN_FOLDER",
                        help="folder holding the run's files (default: the current folder)")
    parser.add_argument("--prefix", help="output prefix of the run, when the folder holds several")
    parser.add_argument("--program", choices=programs.PROGRAMS,
                        help="the program that made the run, when its files do not tell")
    parser.add_argument("--optimum", type=_finite, metavar="VALUE",
                        help="known optimum of problem 21, so that gaps and targets apply to it")
    parser.add_argument("--programs", metavar="DIR",
                        help="folder holding lockstep_pso and freerun_pso, whose catalogue names the problems "
                             "(default: beside this command, the source tree's build/, then PATH)")
    return parser.parse_args(argv)


def main(argv=None) -> int:
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    bar = ProgressBar("pso_report: reading the history")
    try:
        prefix = runs.find_prefix(arguments.folder, arguments.prefix)
        bar.label = f"pso_report: reading {prefix}.history"
        index = build_report(arguments.folder, prefix, arguments.program, arguments.optimum, bar,
                             arguments.programs)
    except (RunFileError, programs.ProgramError, OSError) as fault:
        bar.clear()
        if isinstance(fault, (RunFileError, programs.ProgramError)):
            print(f"pso_report: {fault}", file=sys.stderr)
        else:
            print(f"pso_report: {fault.filename or ''}: {fault.strerror}", file=sys.stderr)
        return 2 if isinstance(fault, RunFileError) else 1
    except KeyboardInterrupt:
        bar.clear()
        print("pso_report: interrupted; no report written", file=sys.stderr)
        return 130
    bar.clear()
    print(index)
    return 0
