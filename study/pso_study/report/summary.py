"""What a report says about a run, computed: per problem the target table,
the final-value quantiles, the best and worst repeat and its figures, and the
view of the whole page (report.page draws it as HTML).

API:
  summarize(problem, history_present, catalogue=None) -> ProblemSummary
  figure_jobs(summary) -> [figures.Job]   names the summary's figures
  overview_jobs(summaries) -> [figures.Job]  the pooled runtime ECDF (and its legend)
  bbob_jobs(summaries, label, reference=None) -> ([figures.Job], [BbobDimension]): on
      the BBOB functions COCO's runtime ECDFs per function, per dimension over all
      functions and the function groups, and the aRT ratios to a published data set
  attach_reference(summary, reference) -> whether a published data set
      (archive.Reference) holds the BBOB function and dimension of the summary
  settings_facts(run) -> [(label, value)]
  ProblemSummary, TargetRow, ReportView; stopping_name(catalogue, code, missing)
"""

from __future__ import annotations

import dataclasses
import math

import numpy as np

from .. import analysis, metrics, programs, runs
from ..columns import target_label
from . import figures, plots

def stopping_name(catalogue, code, missing: str) -> str:
    """The name the programs give stopping method `code` (--catalogue)."""
    for method in catalogue.methods.get("stopping_methods", ()) if catalogue is not None else ():
        if method.code == code:
            return method.name
    return missing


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
    figures: dict = dataclasses.field(default_factory=dict)  # kind -> figure name
    # A published algorithm on the same BBOB function and dimension.
    reference_name: str | None = None
    reference_arts: list | None = None  # aRT at each of target_rows' targets
    reference_runs: int = 0
    not_numbers: bool = False  # no value of the problem is a finite number: nothing to draw
    diversity_svg: str = ""
    cell: analysis.Cell | None = None  # the problem's repeats, as the campaign's measures take them


@dataclasses.dataclass
class BbobDimension:
    """COCO's aggregates of a run's BBOB functions in one dimension."""
    dimension: int
    functions: list
    figures: list           # names: over all functions, then (more than one group) the groups' grid
    ratio_lines: list       # analysis.RatioLine of the run against the published data set
    groups: list = dataclasses.field(default_factory=list)  # titles of the groups the functions fall in
    published: list = dataclasses.field(default_factory=list)  # the functions the published data set holds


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
    overview_figures: list
    files_written: set
    ioh_from_final: bool = False
    inline: dict = dataclasses.field(default_factory=dict)  # figure name -> inline SVG
    formats: tuple = ()
    bbob: list = dataclasses.field(default_factory=list)  # BbobDimension per dimension of a BBOB run
    reference_name: str | None = None  # the published data set's algorithm, with --reference


def summarize(problem: runs.ProblemRun, history_present: bool, catalogue=None, program: str = "",
              particles: int = 1) -> ProblemSummary:
    rows = problem.rows
    section = problem.section
    n = len(rows)
    if section.statistics is not None:
        ratio = f"{section.statistics.converged_runs}/{section.statistics.repeats}"
    elif section.not_found:
        ratio = f"0/{section.repeats_declared}"
    else:
        ratio = f"{sum(r.converged for r in rows)}/{n} so far"
    stopping = stopping_name(catalogue, section.stopping_method, "not named in the header")
    target_rows = []
    # The program and swarm size tell the runtimes' recording step (ties in the aRT ratios).
    cell = analysis.problem_cell(problem, program, particles)
    if problem.optimum is not None and n:
        if problem.target_hits:
            hits = np.array(cell.target_hits, dtype=float)
            _, rates, arts = analysis.target_figures(hits, cell.used())
        else:
            # Without history only whether each repeat ended within a target is known, not when.
            hits = analysis.final_hits(cell.finals(), problem.targets)
            rates, arts = metrics.success_rate(hits), [None] * len(problem.targets)
        for j, target in enumerate(problem.targets):
            art = None if arts[j] is None else float(arts[j])
            target_rows.append(TargetRow(target_label(target, problem.band if j == len(problem.targets) - 1
                                                       else None), target, int(np.isfinite(hits[:, j]).sum()),
                                         float(rates[j]), art))
    own = target_rows[-1] if target_rows and problem.band is not None else None
    quantiles = metrics.quantiles(cell.finals()) if n else None
    best = worst = None
    if n:
        ordered = sorted(rows, key=lambda r: (math.isnan(r.final_value), r.final_value, r.repeat))
        best = ordered[0]
        worst = max(rows, key=lambda r: (math.isnan(r.final_value), r.final_value, -r.repeat))
    return ProblemSummary(problem, f"problem-{problem.index + 1}", str(problem.number), n, ratio, stopping,
                          target_rows, own, quantiles, best, worst, cell=cell)


def attach_reference(summary: ProblemSummary, reference) -> bool:
    problem = summary.problem
    runs_there = reference.problems.get((problem.number, problem.dimensions)) if problem.suite == programs.BBOB else None
    if not runs_there or problem.optimum is None:
        return False
    summary.reference_name, summary.reference_runs = reference.algorithm, len(runs_there)
    hits, used = analysis.published_runtimes(runs_there, [row.target for row in summary.target_rows])
    summary.reference_arts = [float(a) for a in analysis.target_figures(hits, used)[2]] if summary.target_rows else []
    return True


def figure_name(problem: runs.ProblemRun, kind: str) -> str:
    """A figure's file name: the problem it shows and what it shows."""
    return f"problem-{problem.index + 1:02d}-p{problem.number}-{kind}"


def problem_style(number: int) -> dict:
    """The same problem in the same colour in every figure."""
    return figures.line_style(number - 1)


def figure_jobs(summary: ProblemSummary) -> list:
    """The figures of one problem as jobs; their names go into the summary."""
    problem = summary.problem
    jobs = []
    style = problem_style(problem.number)

    def add(kind, draw, args):
        summary.figures[kind] = figure_name(problem, kind)
        jobs.append(figures.Job(summary.figures[kind], draw, args))

    # A run whose evaluator answered nan (or only infinities) has no point to
    # place on an axis; the page says so instead of drawing.
    curves_finite = any(np.isfinite(c[1]).any() for c in problem.curves or ())
    finals_finite = any(math.isfinite(r.final_value) for r in problem.rows)
    summary.not_numbers = bool(problem.curves and not curves_finite) or bool(problem.rows and not finals_finite)
    if problem.curves and curves_finite:
        ends = [c[0][-1] for c in problem.curves if c[0].size]
        # The median and quartiles of the repeats' best values, from their
        # improvement steps as the campaign's fixed-budget view takes them.
        budgets = analysis.budget_grid([summary.cell])
        q1, median, q3 = analysis.fixed_budget_quartiles(summary.cell, budgets, gaps=False)
        add("convergence", plots.convergence, (problem.curves, problem.optimum, budgets, q1, median, q3, style))
        # A BBOB function's runtime ECDF is COCO's (bbob_jobs).
        if not is_bbob_summary(summary) and problem.standard_hits is not None and problem.optimum is not None \
                and len(problem.standard_hits):
            grid = analysis.runtime_grid(max(ends))
            lines = [("all targets", analysis.standard_ecdf(problem.standard_hits, 1, grid), None)]
            add("runtime-ecdf", plots.ecdf, (grid, lines))
    if problem.rows and finals_finite:
        add("final-values", plots.final_values, ([r.final_value for r in problem.rows], problem.optimum, style))
    traced = [r for r in problem.diversity or () if r.evaluations.size]
    if traced:
        budgets = analysis.spread_budgets(traced)
        position = analysis.spread_quartiles(traced, budgets, "position")
        velocity = analysis.spread_quartiles(traced, budgets, "velocity")
        add("diversity", plots.diversity, (budgets, position, velocity))
    return jobs


OVERVIEW_ECDF = "overview-runtime-ecdf"
OVERVIEW_LEGEND = "overview-runtime-ecdf-legend"


def overview_jobs(summaries) -> list:
    """The pooled runtime ECDF over all problems, a line per problem, and its
    legend as a figure of its own when the problems are many."""
    parts = [(s.problem.number, s.problem.standard_hits / max(s.problem.dimensions, 1)) for s in summaries
             if s.problem.standard_hits is not None and s.problem.optimum is not None and len(s.problem.standard_hits)]
    if not parts:
        return []
    ends = [s.problem.curves[i][0][-1] / max(s.problem.dimensions, 1) for s in summaries if s.problem.curves
            for i in range(len(s.problem.curves)) if s.problem.curves[i][0].size]
    grid = analysis.pooled_grid(np.concatenate([h.ravel() for _, h in parts]), ends)
    lines = [("all problems", analysis.pooled_ecdf([h for _, h in parts], grid), None)]
    if len(parts) > 1:
        lines += [(f"problem {number}", analysis.pooled_ecdf([h], grid), problem_style(number)) for number, h in parts]
    jobs = [figures.Job(OVERVIEW_ECDF, plots.ecdf, (grid, lines, "function evaluations / dimension"))]
    if len(lines) > plots.LEGEND_APART:
        jobs.append(figures.Job(OVERVIEW_LEGEND, plots.legend,
                                ([label for label, _, _ in lines],
                                 [style or {"color": "black"} for _, _, style in lines]), tight=True))
    return jobs


def run_label(run: runs.Run) -> str:
    """The run as a line of a figure beside published data sets: its program and prefix."""
    return f"{run.program} {run.prefix}"


RUN_LINE = "run"  # the run's key among the lines of COCO's figures: its one configuration


def is_bbob_summary(summary: ProblemSummary) -> bool:
    """A BBOB function of known optimum whose runtimes the history gave."""
    problem = summary.problem
    return (analysis.is_bbob(problem.suite, problem.optimum, problem.number) and problem.standard_hits is not None
            and len(problem.standard_hits) > 0)


def bbob_jobs(summaries, label: str, reference=None):
    """COCO's figures of the run's BBOB functions: per function its runtime
    ECDF over the 51 targets in evaluations / dimension (named in its
    summary's figures), per dimension the aggregate over all functions and,
    where they fall in more than one, over each function group; with a
    published data set beside them (grey, dashed) the aRT ratio lines of the
    run against it. Returns ([Job], [BbobDimension])."""
    chosen = [s for s in summaries if is_bbob_summary(s)]
    if not chosen:
        return [], []
    by_problem = {(s.problem.number, s.problem.dimensions): s for s in chosen}
    cells = {(RUN_LINE, problem): s.cell for problem, s in by_problem.items()}
    algorithms = [(RUN_LINE, label)]
    jobs, out = [], []
    for dimension, grid, functions, per_problem, panels in analysis.bbob_ecdfs(
            cells, algorithms, list(by_problem), figures.line_styles([RUN_LINE]), reference, figures.PUBLISHED_STYLE):
        for problem, lines in per_problem:
            summary = by_problem[problem]
            summary.figures["runtime-ecdf"] = figure_name(summary.problem, "runtime-ecdf")
            jobs.append(figures.Job(summary.figures["runtime-ecdf"], plots.ecdf_panels, ([(None, grid, lines)],)))
        names = []
        if panels:
            names.append(f"all-functions-runtime-ecdf-D{dimension}")
            jobs.append(figures.Job(names[-1], plots.ecdf_panels, ([(None, grid, panels[0][2])],)))
        if len(panels) > 2:
            names.append(f"function-groups-runtime-ecdf-D{dimension}-wide")
            jobs.append(figures.Job(names[-1], plots.ecdf_panels, (panels,)))
        # The ratios are to the published data set: only the functions it holds have one.
        published = [f for f in functions if reference is not None and reference.problems.get((f, dimension))]
        ratios = analysis.art_ratio_lines(cells, algorithms, published, dimension, reference,
                                          published_baseline=True) if published else []
        out.append(BbobDimension(dimension, functions, names, ratios, [title for title, _, _ in panels[1:]],
                                 published))
    return jobs, out


def settings_facts(run: runs.Run) -> list:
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
        ("stopping method", f"{s.stopping_method} ({stopping_name(run.catalogue, s.stopping_method, 'unknown')})"),
        ("evaluation budget", s.max_function_evaluations),
        ("tolerance method", s.tolerance_method),
        ("random seed", s.random_seed),
        ("history output", f"history_output = {s.history_output}, split_history_output = {s.split_history_output}"),
    ]
