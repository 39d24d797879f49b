"""The measures pso_report and pso_campaign show, computed from the tidy
tables of a run (runs.repeat_table, runs.step_table) and from published data
sets: one place for each, so that a run's page and a campaign's page give the
same number for the same repeats. Drawing and writing are elsewhere.

API:
  BBOB_TARGETS: COCO's 51 targets 10^2 ... 10^-8;  BBOB_GROUPS: its five groups of the 24 functions
  step_runtimes(steps, shifts, targets) -> (repeats x targets) runtimes from
      improvement steps [(evaluations, values)], each on the gap to its shift
  Cell: the repeats of one configuration on one problem (Cell.add(record, steps));
      finals(), used(), hits_at(targets), gap_steps()
  problem_cell(problem, program, particles) -> the Cell of one problem of one run
  finite_median(values), budget_grid(cells) -> budgets of the fixed-budget view
  fixed_budget_quartiles(cell, budgets, gaps=True) -> (q1, median, q3) of the best so far
  published_runtimes(runs, targets) -> (hits, used) of a published data set's runs
  published_finals(runs) -> the final gap of each published run
  target_figures(hits, used) -> (successes, success rates, aRTs) per target
  final_hits(gaps, targets) -> the runtimes a run without history tells: 0 within a target, inf beyond
  standard_ecdf(hits, dimension, grid) -> ECDF of runtimes at the 51 targets
      against evaluations / dimension
  aggregate_ecdf(curves) -> the curves averaged, each function weighing the same
  ecdf_grid(ends) -> COCO's grid of evaluations / dimension up to the largest budget
  pooled_ecdf(parts, grid) -> ECDF of the pairs of several problems pooled
  pooled_grid(hits, ends) -> the grid of an ECDF pooled over problems
  runtime_grid(far) -> the grid of one problem's runtime ECDF in evaluations
  COCO's aggregates of BBOB cells {(key, (function, dimension)): Cell}:
  bbob_ecdfs(cells, algorithms, problems, styles, reference, published_style) -> per
      dimension the 51-target ECDF lines per function, over all functions and each group
  StandardRuntimes: the runtimes at the 51 targets of each cell and published data set, once
  art_ratio_lines(cells, algorithms, functions, dimension, reference, published_baseline)
      -> [RatioLine]: aRT over the baseline's at RATIO_TARGETS, with COCO's test marks
  tied_best(values, tolerance, larger), recording_step(*cells), art_tolerance(*cells),
  cell_standard_hits(cell), problem_dimension(problem); ALPHA
  spread_budgets(repeats), spread_table(repeats, budgets, measure),
  spread_quartiles(repeats, budgets, measure): the diversity traces at budgets
  is_bbob(suite, optimum, number) -> whether a problem is exported as a BBOB function
  ioh_run(row, position, shift, instance, steps, bbob, from_final) -> ioh.IohRun of a repeat
  ioh_problem(function_id, name, dimension, runs, bbob) -> ioh.IohProblem
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

import numpy as np

from . import ioh, metrics, programs, runs

BBOB_TARGETS = metrics.standard_targets()
BBOB_GROUPS = (("all functions", range(1, 25)),
               ("f1-f5 separable", range(1, 6)),
               ("f6-f9 moderate conditioning", range(6, 10)),
               ("f10-f14 high conditioning", range(10, 15)),
               ("f15-f19 multimodal", range(15, 20)),
               ("f20-f24 weakly structured multimodal", range(20, 25)))


# ------------------------------------------------------------ runtimes

def step_runtimes(steps, shifts, targets) -> np.ndarray:
    """(repeats x targets) first hits of each repeat's improvement steps
    (evaluations, values) on the gap to its SHIFT (its optimum, or 0 for
    raw values); inf where a repeat never reached a target."""
    table = np.full((len(steps), len(targets)), np.inf)
    for r, ((evaluations, values), shift) in enumerate(zip(steps, shifts)):
        if len(values):
            table[r] = metrics.first_hits(evaluations, np.asarray(values, dtype=float) - shift, targets)
    return table


def published_runtimes(runs, targets):
    """(runs x targets) first hits and the evaluations each published run is
    charged (archive.ReferenceRun.evaluations: the largest count its files record)."""
    return metrics.runtimes([(r.curve_evaluations, r.best_gaps, r.evaluations) for r in runs], targets)


def published_finals(runs) -> np.ndarray:
    return np.array([float(r.best_gaps[-1]) if len(r.best_gaps) else math.nan for r in runs])


def final_hits(gaps, targets) -> np.ndarray:
    """(repeats x targets) 0 where a repeat's final GAP is within a target,
    inf elsewhere: what the files of a run without history tell of its
    runtimes (the success rates hold, the aRT does not)."""
    gaps = np.asarray(gaps, dtype=float).reshape(-1, 1)
    targets = np.asarray(targets, dtype=float).reshape(1, -1)
    return np.where(gaps <= targets, 0.0, np.inf)


def target_figures(hits, used):
    """Per target (a column of HITS, repeats x targets): the repeats that
    reached it, the success rate and the aRT, every repeat charged its
    evaluations USED where it failed."""
    hits = np.atleast_2d(np.asarray(hits, dtype=float))
    return ([int(v) for v in np.isfinite(hits).sum(axis=0)], list(metrics.success_rate(hits)),
            list(metrics.average_runtime(hits, used)))


# ------------------------------------------------------------ cells of repeats

@dataclass
class Cell:
    """The repeats of one configuration (and program) on one problem, from
    the tidy tables: what every measure of a problem is computed from."""
    rows: list = field(default_factory=list)
    target_hits: list = field(default_factory=list)
    standard_hits: list = field(default_factory=list)
    steps: list = field(default_factory=list)       # per repeat: (evaluations, best value) where it improved
    positions: list = field(default_factory=list)   # per repeat: the best position, for the export
    origins: list = field(default_factory=list)     # per repeat: (run, problem number, repeat) in results.csv
    shifts: list = field(default_factory=list)      # per repeat: its optimum (pooled BBOB instances differ), or 0
    targets: list = field(default_factory=list)
    band: float = None
    optimum: float = None
    name: str = ""
    dimensions: int = 0
    particles: int = 1
    program: str = ""
    suite: str = programs.CATALOGUE  # the suite's name; BBOB: the problem number is a function id
    optimum_source: str = None  # which optimum the gaps use: "exact", "catalogue", "suite" or "given"
    below_optimum: float = None  # the lowest final gap, where it lies below the optimum beyond rounding
    diversity: list = field(default_factory=list)  # [readers.DiversityRepeat] of the runs that wrote the trace
    instances: list = field(default_factory=list)  # per repeat: its BBOB instance (None elsewhere)

    def add(self, record, steps):
        """One more repeat: a runs.RepeatRecord and its improvement steps
        (evaluations, values), or None without history. The cell keeps the
        record's figures, not the record: a campaign holds no run's objects
        once it has read them."""
        evaluations, values = steps if steps is not None else ((), ())
        self.instances.append(record.problem.instance)
        self.rows.append(record.row)
        self.target_hits.append(record.target_hits)
        if record.standard_hits is not None:
            self.standard_hits.append(record.standard_hits)
        self.steps.append((np.array(evaluations, dtype=float), np.array(values, dtype=float)))
        self.positions.append(record.position)
        self.shifts.append(record.shift)

    def describe(self, problem):
        """The facts of a runs.ProblemRun whose repeats the cell holds."""
        self.targets, self.band, self.optimum = problem.targets, problem.band, problem.optimum
        self.name, self.dimensions, self.suite = problem.name, problem.dimensions, problem.suite
        self.optimum_source = problem.optimum_source
        if problem.below_optimum is not None:
            self.below_optimum = min(problem.below_optimum, self.below_optimum or 0.0)
        self.diversity.extend(r for r in problem.diversity or () if r.evaluations.size)

    def merge(self, other):
        """The repeats of OTHER (a cell of the same configuration and problem,
        say one run's problem_cell) added to this cell's."""
        for name in ("targets", "band", "optimum", "name", "dimensions", "suite", "optimum_source", "program"):
            setattr(self, name, getattr(other, name))
        self.particles = max(self.particles, other.particles)
        if other.below_optimum is not None:
            self.below_optimum = min(other.below_optimum, self.below_optimum or 0.0)
        self.diversity.extend(other.diversity)
        for name in ("instances", "rows", "target_hits", "standard_hits", "steps", "positions", "shifts"):
            getattr(self, name).extend(getattr(other, name))

    def finals(self):
        return np.array([r.gap if r.gap is not None else r.final_value for r in self.rows], dtype=float)

    def used(self):
        return np.array([r.evaluations for r in self.rows], dtype=float)

    def hits_at(self, targets, gaps=True):
        """(repeats x targets) runtimes at TARGETS, from the improvement steps:
        on the gap where the optimum is known (GAPS), on the value otherwise."""
        return step_runtimes(self.steps, self.gap_shifts(gaps), targets)

    def gap_steps(self, gaps=True):
        """The improvement steps on the gap to each repeat's own optimum (GAPS,
        where the optimum is known), else on the value."""
        return [(e, np.asarray(v, dtype=float) - s) for (e, v), s in zip(self.steps, self.gap_shifts(gaps))]

    def gap_shifts(self, gaps=True):
        """What each repeat's values are measured from: its optimum (GAPS,
        where the optimum is known), else 0."""
        if not (gaps and self.optimum is not None):
            return [0.0] * len(self.steps)
        return self.shifts if len(self.shifts) == len(self.steps) else [self.optimum] * len(self.steps)


def problem_cell(problem, program="", particles=1):
    """The Cell of one runs.ProblemRun: a run is one configuration."""
    cell = Cell(particles=particles, program=program)
    cell.describe(problem)
    steps = {step.repeat: (step.evaluations, step.values) for step in runs.problem_steps(problem)}
    for record in runs.problem_repeats(problem):
        cell.add(record, steps.get(record.row.repeat))
    return cell


def finite_median(values):
    values = values[~np.isnan(values)]
    return float(np.median(values)) if values.size else math.nan


def budget_grid(present):
    """The budgets of the fixed-budget curves of the cells PRESENT: 300
    points on a log axis over their repeats' steps; None without any."""
    ends = [e[-1] for cell in present for e, _ in cell.steps if len(e)]
    starts = [e[0] for cell in present for e, _ in cell.steps if len(e)]
    if not ends:
        return None
    return np.unique(np.geomspace(max(min(starts), 1), max(max(ends), 2), 300).round())


def fixed_budget_quartiles(cell, budgets, gaps=True):
    """Quartiles (q1, median, q3) over the repeats of the best-so-far gap (or
    value, or the value without GAPS) at each budget."""
    steps = cell.gap_steps(gaps)
    table = metrics.fixed_budget([e for e, _ in steps], [v for _, v in steps], budgets)
    if not table.size:
        return (np.full(budgets.size, np.nan),) * 3
    return tuple(metrics.column_quantiles(table, (0.25, 0.5, 0.75)))


# ------------------------------------------------------------ ECDFs

def standard_ecdf(hits, dimension, grid):
    """The fraction of (run, target) pairs of HITS (runs x the 51 targets,
    in evaluations) reached within each of GRID's evaluations / DIMENSION."""
    return metrics.ecdf(np.asarray(hits, dtype=float) / max(dimension, 1), grid)


def aggregate_ecdf(curves):
    """The functions' ECDFs averaged, each function weighing the same (as
    COCO aggregates them); None without any."""
    curves = [c for c in curves if c is not None]
    return np.mean(curves, axis=0) if curves else None


def ecdf_grid(ends):
    """Evaluations / dimension from 1 to the largest budget: 300 points on a log axis."""
    high = max(max(ends), 2.0) * 1.05
    return np.geomspace(0.5, high, 300)


def pooled_ecdf(parts, grid):
    """The fraction of all (run, target) pairs of PARTS (runtimes of several
    problems, each already in the ECDF's unit) reached within each of GRID:
    every pair weighs the same, as the field pools problems."""
    return metrics.ecdf(np.concatenate([np.ravel(part) for part in parts]), grid)


def pooled_grid(hits, ends):
    """400 points on a log axis for an ECDF pooled over problems: from half
    the least of the first runtime and the repeats' ENDS (both in the ECDF's
    unit) to a little past the largest end; HITS is the runtimes pooled."""
    finite = np.asarray(hits, dtype=float)
    finite = finite[np.isfinite(finite)]
    low = max(min(finite.min() if finite.size else 1.0, min(ends)) / 2, 1e-3)
    return np.geomspace(low, max(max(ends), low * 2) * 1.05, 400)


def runtime_grid(far):
    """400 points on a log axis from 1 evaluation to FAR, for one problem's runtime ECDF."""
    return np.geomspace(1, max(far, 2), 400)


# ------------------------------------------------------------ COCO's aggregates of BBOB cells

# Significance level of every test the pages mark.
ALPHA = 0.05
# The targets of COCO's tables of aRT ratios.
RATIO_TARGETS = (1e1, 1e-1, 1e-3, 1e-5, 1e-7)


def problem_dimension(problem):
    """The dimension of a BBOB (function, dimension) problem key, else None."""
    return problem[1] if isinstance(problem, tuple) else None


def recording_step(*cells):
    """Evaluations between two history lines: one iteration of the largest
    swarm where lockstep_pso records, one evaluation for freerun_pso."""
    return max([c.particles if c.program == programs.LOCKSTEP else 1 for c in cells] + [1])


def art_tolerance(*cells):
    """aRTs closer than this are ties: less than one recording step apart,
    with freerun_pso's one-evaluation offset where the programs differ."""
    return recording_step(*cells) + (1 if len({c.program for c in cells}) > 1 else 0)


def tied_best(values, tolerance=0.0, larger=False):
    """Indices of the values tied for the best: equal to the smallest (the
    largest with LARGER) or less than TOLERANCE from it; NaN and inf are
    never best."""
    usable = [(i, v) for i, v in enumerate(values) if v is not None and math.isfinite(v)]
    if not usable:
        return set()
    best = max(v for _, v in usable) if larger else min(v for _, v in usable)
    return {i for i, v in usable if v == best or abs(v - best) < tolerance}


def cell_standard_hits(cell):
    """A BBOB cell's runtimes at the 51 targets, on each repeat's own instance's optimum."""
    return cell.hits_at(BBOB_TARGETS)


@dataclass
class RatioLine:
    """One line of an aRT ratio table: a configuration (or a published data
    set) on one (function, dimension), at RATIO_TARGETS."""
    function: int
    label: str
    arts: list
    successes: list
    runs: int
    is_baseline: bool = False
    published: bool = False
    ratios: list = None         # aRT over the baseline's
    marks: list = None          # "↓" significantly sooner than the baseline, "↑" later, "" neither
    best: list = None           # lowest aRT of its (function, dimension) at each target
    cells: tuple = ()           # the cells behind it (for the tolerance of ties)


def art_ratio_lines(cells, algorithms, functions, dimension, reference=None, published_baseline=False):
    """The lines of the aRT ratio table of DIMENSION: per function the
    baseline (the first configuration, or the published data set with
    PUBLISHED_BASELINE) and every other line, each aRT divided by the
    baseline's, with the runtime order's one-sided rank-sum tests against
    the baseline (Holm over the table) and the lowest aRT of each function
    at each target marked. CELLS: {(key, (function, dimension)): Cell}."""
    from . import stats  # scipy: loaded where a table is made, not by every page
    targets = list(RATIO_TARGETS)
    out, tests = [], []
    for function in functions:
        problem = (function, dimension)
        lines = []
        for key, label in algorithms:
            cell = cells.get((key, problem))
            if cell is None or not cell.rows:
                continue
            hits = cell.hits_at(targets)
            successes, _, arts = target_figures(hits, cell.used())
            lines.append((RatioLine(function, label, arts, successes, len(cell.rows), cells=(cell,)),
                          (hits, cell.finals(), recording_step(cell))))
        runs = reference.problems.get(problem) if reference is not None else None
        if runs:
            hits, used = published_runtimes(runs, targets)
            successes, _, arts = target_figures(hits, used)
            published = RatioLine(function, "%s (published)" % reference.algorithm, arts, successes, len(runs),
                                  published=True)
            entry = (published, (hits, published_finals(runs), 1))
            lines = [entry] + lines if published_baseline else lines + [entry]
        if not lines:
            continue
        base, (base_hits, base_finals, base_step) = lines[0]
        base.is_baseline = True
        for line, (hits, finals, step) in lines:
            line.ratios = [a / b if math.isfinite(b) and b > 0 else math.nan for a, b in zip(line.arts, base.arts)]
            line.marks = [""] * len(targets)
            if line is base:
                continue
            for j in range(len(targets)):
                ox, oy = stats.runtime_order(hits[:, j], finals, base_hits[:, j], base_finals, max(step, base_step))
                sooner, later = stats.one_sided_rank_sums(ox, oy)
                tests.append((line, j, sooner, later))
        tolerance = art_tolerance(*[c for line, _ in lines for c in line.cells]) if any(
            line.cells for line, _ in lines) else 0.0
        ties = [tied_best([line.arts[j] for line, _ in lines], tolerance) for j in range(len(targets))]
        for index, (line, _) in enumerate(lines):
            line.best = [index in ties[j] for j in range(len(targets))]
        out += [line for line, _ in lines]
    adjusted = stats.holm([t[2] for t in tests] + [t[3] for t in tests])
    for index, (line, j, _, _) in enumerate(tests):
        if adjusted[index] < ALPHA:
            line.marks[j] = "↓"
        elif adjusted[len(tests) + index] < ALPHA:
            line.marks[j] = "↑"
    return out


class StandardRuntimes:
    """The runtimes of each BBOB cell and published data set at COCO's 51
    targets, computed once however many figures show them."""

    def __init__(self, cells, reference, published_style=None):
        self.cells, self.reference, self.hits = cells, reference, {}
        self.published_style = published_style

    def cell(self, key, problem):
        cell = self.cells.get((key, problem))
        if cell is None or not cell.rows:
            return None
        if (key, problem) not in self.hits:
            self.hits[(key, problem)] = (cell_standard_hits(cell), float(cell.used().max()))
        return self.hits[(key, problem)]

    def published(self, problem):
        runs = self.reference.problems.get(problem) if self.reference is not None else None
        if not runs:
            return None
        if ("published", problem) not in self.hits:
            hits, used = published_runtimes(runs, BBOB_TARGETS)
            self.hits[("published", problem)] = (hits, float(used.max()))
        return self.hits[("published", problem)]

    def grid(self, keys, problems, dimension):
        ends = [found[1] / dimension for p in problems for found in
                [self.cell(k, p) for k in keys] + [self.published(p)] if found is not None]
        return ecdf_grid(ends) if ends else None

    def lines(self, algorithms, functions, dimension, styles, grid):
        """(label, fractions, style, budget) per configuration and published
        data set over FUNCTIONS in DIMENSION, each function weighing the same."""
        out = []
        sources = [(key, label, styles[key]) for key, label in algorithms]
        if self.reference is not None:
            sources.append(("published", "%s (published)" % self.reference.algorithm, self.published_style))
        for key, label, style in sources:
            curves, budget = [], None
            for function in functions:
                found = self.published((function, dimension)) if key == "published" else \
                    self.cell(key, (function, dimension))
                if found is None:
                    continue
                curves.append(standard_ecdf(found[0], dimension, grid))
                budget = max(budget or 0.0, found[1] / dimension)
            curve = aggregate_ecdf(curves)
            if curve is not None:
                out.append((label, curve, style, budget))
        return out


def bbob_ecdfs(cells, algorithms, problems, styles, reference, published_style=None):
    """COCO's runtime ECDFs over the 51 targets in evaluations / dimension,
    per dimension: (dimension, grid, functions, [(problem, lines)] per
    (function, dimension), [(title, grid, lines)] over all functions and each
    of the five groups the functions fall in), the lines as
    StandardRuntimes.lines gives them: a line per ALGORITHMS' (key, label)
    in STYLES[key], and the published data set in PUBLISHED_STYLE."""
    runtimes = StandardRuntimes(cells, reference, published_style)
    keys = [key for key, _ in algorithms]
    out = []
    for dimension in dict.fromkeys(problem_dimension(p) for p in problems):
        chosen = [p for p in problems if problem_dimension(p) == dimension]
        grid = runtimes.grid(keys, chosen, dimension)
        if grid is None:
            continue
        functions = [p[0] for p in chosen]
        per_problem = []
        for problem in chosen:
            lines = runtimes.lines(algorithms, [problem[0]], dimension, styles, grid)
            if lines:
                per_problem.append((problem, lines))
        panels = []
        for title, group in BBOB_GROUPS:
            members = [f for f in functions if f in group]
            lines = runtimes.lines(algorithms, members, dimension, styles, grid) if members else []
            if lines:
                panels.append(("%s, %d-D" % (title, dimension) if title == "all functions" else title, grid, lines))
        out.append((dimension, grid, functions, per_problem, panels))
    return out


# ------------------------------------------------------------ the swarm's spread

def spread_budgets(repeats):
    """300 budgets on a log axis over the diversity traces of REPEATS
    ([readers.DiversityRepeat], each with evaluations)."""
    low = min(r.evaluations[0] for r in repeats)
    high = max(r.evaluations[-1] for r in repeats)
    return np.unique(np.geomspace(low, max(high, low), 300).round())


def spread_table(repeats, budgets, measure="position"):
    """(repeats x budgets) each repeat's latest MEASURE (position or
    velocity spread) at each budget."""
    return metrics.value_at_budgets([r.evaluations for r in repeats], [getattr(r, measure) for r in repeats], budgets)


def spread_quartiles(repeats, budgets, measure="position"):
    """(q1, median, q3) over the repeats of MEASURE at each budget."""
    return tuple(metrics.column_quantiles(spread_table(repeats, budgets, measure), (0.25, 0.5, 0.75)))


# ------------------------------------------------------------ IOHprofiler export

def is_bbob(suite, optimum, number) -> bool:
    """BBOB data sets hold precisions f - f_opt under IOHanalyzer's naming:
    a BBOB function of known optimum is exported so."""
    return suite == programs.BBOB and optimum is not None and isinstance(number, int) and 1 <= number <= len(ioh.BBOB_NAMES)


def ioh_run(row, position, shift, instance, steps, bbob: bool, from_final: bool = True):
    """The IOHprofiler run of one repeat (its runs.RepeatRow, best position,
    optimum and BBOB instance): a row where its best improved (STEPS:
    (evaluations, values), or None without history: with FROM_FINAL one row
    at its last evaluation), values as precisions on a BBOB function."""
    if steps is not None:
        rows = list(zip(np.asarray(steps[0]).astype(np.int64).tolist(), np.asarray(steps[1], dtype=float).tolist()))
    elif from_final and not math.isnan(row.final_value):
        rows = [(row.evaluations, row.final_value)]
    else:
        rows = []
    improving = [e for e, v in rows if v == row.final_value]
    best_evals = improving[0] if improving else row.evaluations
    shift = shift if bbob else 0.0
    if bbob:
        rows = [(e, v - shift) for e, v in rows]
    return ioh.IohRun(row.evaluations, best_evals, row.final_value - shift, list(position), rows,
                      instance if bbob else 1)


def ioh_problem(function_id, name, dimension, runs, bbob: bool):
    return ioh.bbob_problem(function_id, dimension, runs) if bbob else \
        ioh.IohProblem(function_id, name, dimension, list(runs))
