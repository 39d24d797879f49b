"""pso_campaign report, the computing: the finished runs read with
pso_report's run reader into cells of repeats (a configuration, and its
program, on one problem: the union of the cells pso_report makes of each
run), the rows of results.csv, the comparisons, and every line, row, mark
and rank the page shows (the page only draws and writes them). The
measures themselves come from the study's analysis module.

Two tests compare each configuration with the reference (the campaign's
first) on every problem, each Holm-corrected over the whole campaign:
- the final gap of every repeat (the final value where the optimum is not
  known), by the two-sided Mann-Whitney U test, with the A12 effect size;
- where the optimum is known, COCO's order at the bench's own tolerance:
  repeats that reached it ranked by their runtime (in recording steps, so
  runtimes within one iteration of the swarm tie), the others after them by
  their final gap, by one-sided rank-sum tests in each direction. Reaching
  the tolerance sooner or more often counts; gaps inside the band do not.
The verdict of a problem with a known optimum is the second test's.

Runtime figures per target: aRT, its bootstrap interval, and quantiles of
the runtime by COCO's simulated restarts, from a fixed seed so that the page
is the same every time it is written."""
import csv
import functools
import math
import os
import warnings
import zlib
from dataclasses import dataclass

import numpy as np

from .. import analysis, metrics, programs, runs, stats
from ..columns import REPEAT_COLUMNS, repeat_cells
from ..analysis import Cell, budget_grid, finite_median
# The BBOB aggregates and ratio tables are the analysis module's, shared with pso_report.
from ..analysis import (ALPHA, BBOB_TARGETS, RATIO_TARGETS, RatioLine, StandardRuntimes, art_ratio_lines,  # noqa: F401
                        art_tolerance, cell_standard_hits, problem_dimension, recording_step, tied_best)
from ..analysis import fixed_budget_quartiles as fixed_budget
from ..readers import RunFileError
from ..script import script_int
from ..report import figures, plots
from . import store
from .file import CampaignError

SEED = 20231
DRAWS = 1000
RUNTIME_QUANTILES = (0.1, 0.5, 0.9)
ART_INTERVAL = (0.1, 0.9)
SCALE_TARGET_COUNT = 21


def pooled(configuration):
    """(name, label, dimension) a configuration is compared under: in a BBOB
    campaign what the user varied, its dimension and instance apart ("D5-i3"
    and "w=0.9,D5-i3" -> "base" and "w=0.9", dimension 5); other
    configurations stand as they are (dimension None)."""
    settings = configuration["settings"]
    if programs.suite_name(script_int(settings.get("problem_suite"))) != programs.BBOB \
            or "problem_instance" not in settings:
        return configuration["name"], configuration["label"], None
    dimension = settings.get("problem_dimensions", "0") or "0"
    tag = "D%s-i%s" % (dimension, settings["problem_instance"])
    name = configuration["name"]
    name = name[:-len(tag)].rstrip(",") if name.endswith(tag) else name
    words = [w for w in configuration["label"].split(" ")
             if w not in ("instance=" + settings["problem_instance"], "D=" + dimension)]
    return name or "base", " ".join(words) or "base", int(dimension)


def is_bbob_plan(plan):
    return any(pooled(c)[2] is not None for c in plan["configurations"])


def compared_problems(plan):
    """The problems the configurations are compared on: in a BBOB campaign
    each (function, dimension), dimension by dimension, since runtimes of
    two dimensions are not alike; else the plan's problems."""
    if not is_bbob_plan(plan):
        return store.problem_keys(plan)
    dimensions = []
    for c in plan["configurations"]:
        d = pooled(c)[2]
        if d is not None and d not in dimensions:
            dimensions.append(d)
    return [(function, d) for d in dimensions for function in plan["problems"]]


def compared_lines(plan):
    """(key, label) per compared line: a configuration (in a BBOB campaign
    the same in every dimension and instance), with its program when the
    campaign runs both."""
    both = len(plan["programs"]) > 1
    lines = []
    for c in plan["configurations"]:
        name, label, _ = pooled(c)
        for p in plan["programs"]:
            line = ((name, p), "%s / %s" % (label, p) if both else label)
            if line not in lines:
                lines.append(line)
    return lines


def reference_lines(plan):
    """{key: the key it is compared with}: the first line (in a BBOB campaign
    on each (function, dimension) apart)."""
    lines = compared_lines(plan)
    return {key: lines[0][0] for key, _ in lines}


def label_of(algorithms, key):
    return next(label for k, label in algorithms if k == key)


def results_header(plan):
    return ["configuration"] + list(plan["varied_keywords"]) + REPEAT_COLUMNS + ["run"]


def read_results(path):
    """The repeats a results.csv lists: {run: {(problem, repeat)}}."""
    try:
        with open(path, newline="", encoding="utf-8") as stream:
            reader = csv.DictReader(stream)
            missing = {"run", "problem", "repeat"} - set(reader.fieldnames or ())
            if missing:
                raise CampaignError("%s: not a campaign's results.csv (no %s column)" % (path, sorted(missing)[0]))
            chosen = {}
            for line, row in enumerate(reader, 2):
                try:
                    chosen.setdefault(row["run"], set()).add((int(row["problem"]), int(row["repeat"])))
                except (TypeError, ValueError):
                    raise CampaignError("%s:%d: problem and repeat must be whole numbers" % (path, line))
    except OSError as error:
        raise CampaignError("%s: cannot read it: %s" % (path, error.strerror))
    except csv.Error as error:
        raise CampaignError("%s: %s" % (path, error))
    return chosen


def collect(folder, plan, chosen=None):
    """Read the finished runs (only those CHOSEN lists, when given; chosen_cells
    keeps its repeats). Returns (cells {(algorithm, problem): Cell}, csv rows,
    not finished count, {program: versions the runs were planned with})."""
    catalogues, folders = {}, {}
    cells, table, missing = {}, [], 0
    versions = {}
    configurations = {c["name"]: c for c in plan["configurations"]}
    for identifier, run_folder, manifest, state in store.run_states(folder, plan):
        if chosen is not None and identifier not in chosen:
            continue
        if state != store.FINISHED:
            missing += 1
            continue
        program = manifest["program"]
        versions.setdefault(program, set()).add(manifest.get("version") or "version unknown")
        if program not in catalogues:
            path = (manifest.get("command") or [None])[0]
            path = path if path and os.access(path, os.X_OK) else programs.find_program(program)
            if path is None:
                raise CampaignError("%s is needed for its problem catalogue and was not found" % program)
            try:
                catalogues[program] = programs.load_catalogue(path)
            except programs.ProgramError as error:
                raise CampaignError(str(error))
            # The BBOB optima come from the same program's check.
            folders[program] = os.path.dirname(os.path.abspath(path))
        named = manifest.get("problem_name")
        try:
            run = runs.load_run(run_folder, program=program, catalogue=catalogues[program],
                                seed=manifest.get("seed"), optimum=manifest.get("optimum") if named else None,
                                problem_name=named, programs_dir=folders[program])
        except (RunFileError, programs.ProgramError) as error:
            raise CampaignError(str(error))
        configuration = configurations[manifest["configuration"]]
        particles = run.settings.amount_of_particles if run.settings else 1
        line, label, dimension = pooled(configuration)
        for problem in run.problems:
            # A named problem is a problem of its own, under its name; a BBOB
            # function one per dimension. Each run's problem is the cell
            # pso_report makes of it; the campaign's cell is their union.
            key = named or (problem.number if dimension is None else (problem.number, dimension))
            part = analysis.problem_cell(problem, program, particles)
            cells.setdefault(((line, program), key), Cell()).merge(part)
            for row in part.rows:
                cells[((line, program), key)].origins.append((identifier, row.problem, row.repeat))
                table.append([label] + [configuration["varied"].get(k, "") for k in plan["varied_keywords"]]
                             + repeat_cells(problem, row) + [identifier])
    return cells, table, missing, versions


def chosen_cells(cells, chosen):
    """The cells with only the repeats CHOSEN ({run: {(problem, repeat)}}, as
    read_results gives them) lists, and without the cells left empty."""
    kept = {}
    for key, cell in cells.items():
        picks = [i for i, (run, problem, repeat) in enumerate(cell.origins)
                 if (problem, repeat) in chosen.get(run, ())]
        if not picks:
            continue
        copy = Cell(**{name: value for name, value in vars(cell).items()})
        for name in ("rows", "target_hits", "steps", "positions", "origins", "shifts", "standard_hits", "instances"):
            values = getattr(cell, name)
            if len(values) == len(cell.rows):
                setattr(copy, name, [values[i] for i in picks])
        kept[key] = copy
    return kept


# ------------------------------------------------------------ comparisons

@dataclass
class Comparison:
    problem: int
    algorithm: tuple
    u: float
    p: float
    a12: float
    p_holm: float = math.nan
    target: float = None            # the bench's tolerance band, where the optimum is known
    order_a12: float = math.nan     # A12 on COCO's order at the target
    p_sooner: float = math.nan      # one-sided: the configuration ranks before the reference
    p_later: float = math.nan
    p_sooner_holm: float = math.nan
    p_later_holm: float = math.nan
    repeats: tuple = (0, 0)         # of the configuration and of its reference

    def final_verdict(self):
        if math.isnan(self.p_holm) or self.p_holm >= ALPHA:
            return "no significant difference"
        return "better" if self.a12 > 0.5 else "worse"

    def verdict(self):
        """The runtime order's verdict where there is a target, else the final gap's."""
        if self.target is None:
            return self.final_verdict()
        if self.p_sooner_holm < ALPHA:
            return "better"
        if self.p_later_holm < ALPHA:
            return "worse"
        return "no significant difference"


def compare(cells, algorithms, problems, references=None):
    """Each algorithm against its reference (the first, unless `references`
    maps it to another) on every problem, both tests, Holm over the campaign
    (the runtime order's two directions in one family)."""
    references = references or {key: algorithms[0][0] for key, _ in algorithms}
    comparisons = []
    for problem in problems:
        for key, _ in algorithms:
            reference = references[key]
            base = cells.get((reference, problem))
            if base is None or not base.rows or key == reference:
                continue
            cell = cells.get((key, problem))
            if cell is None or not cell.rows:
                continue
            x, y = cell.finals(), base.finals()
            x, y = x[~np.isnan(x)], y[~np.isnan(y)]
            u, p = stats.rank_sum_test(x, y)
            comparison = Comparison(problem, key, u, p, stats.a12(x, y), repeats=(x.size, y.size))
            if cell.optimum is not None and base.optimum is not None and cell.band is not None:
                comparison.target = cell.band
                runtimes = cell.hits_at([cell.band])[:, 0], base.hits_at([cell.band])[:, 0]
                ox, oy = stats.runtime_order(runtimes[0], cell.finals(), runtimes[1], base.finals(),
                                             recording_step(cell, base))
                comparison.order_a12 = stats.a12(ox, oy)
                comparison.p_sooner, comparison.p_later = stats.one_sided_rank_sums(ox, oy)
            comparisons.append(comparison)
    for comparison, p in zip(comparisons, stats.holm([c.p for c in comparisons])):
        comparison.p_holm = float(p)
    ordered = [c.p_sooner for c in comparisons] + [c.p_later for c in comparisons]
    adjusted = stats.holm(ordered)
    for index, comparison in enumerate(comparisons):
        comparison.p_sooner_holm = float(adjusted[index])
        comparison.p_later_holm = float(adjusted[len(comparisons) + index])
    return comparisons


@functools.lru_cache(maxsize=None)
def least_p(n_x, n_y, one_sided):
    """The smallest p the rank-sum test gives samples of N_X and N_Y repeats:
    every repeat of one ahead of every repeat of the other."""
    if n_x < 1 or n_y < 1:
        return math.nan
    x, y = np.arange(n_x, dtype=float), np.arange(n_x, n_x + n_y, dtype=float)
    return stats.one_sided_rank_sums(x, y)[0] if one_sided else stats.rank_sum_test(x, y)[1]


def family_sizes(comparisons):
    """The tests Holm corrects together: (final gaps, runtime order's two
    directions)."""
    return (sum(not math.isnan(c.p) for c in comparisons),
            sum(not math.isnan(v) for c in comparisons for v in (c.p_sooner, c.p_later)))


def least_holm(comparison, sizes):
    """The least Holm-corrected p the comparison's verdict could reach with
    its repeats, were its test the most significant of its family: the
    smallest p of its sample sizes times the family's size."""
    order = comparison.target is not None
    m = sizes[1] if order else sizes[0]
    return min(1.0, max(m, 1) * least_p(*map(int, comparison.repeats), order))


def repeats_needed(sizes, order, limit=10_000):
    """Repeats per configuration (alike for all) from which the least Holm
    p falls below ALPHA; None beyond LIMIT."""
    m = max(sizes[1] if order else sizes[0], 1)
    n = 2
    while n <= limit:
        if m * least_p(n, n, order) < ALPHA:
            return n
        n = n + 1 if n < 64 else n * 2
    return None


@dataclass
class Runtimes:
    """Runtime figures of one cell at one target."""
    success: float
    art: float
    interval: tuple         # bootstrap percentiles of the aRT
    quantiles: tuple        # of the simulated runtimes


def runtimes_at(cell, hits, seed_key):
    """aRT, its bootstrap interval and the runtime quantiles at each target
    (HITS: repeats x targets), from a generator seeded by SEED_KEY."""
    used = cell.used()
    out = []
    for j in range(hits.shape[1]):
        # A named problem seeds by a checksum of its name: the same every time.
        flat = [part for k in seed_key for part in (k if isinstance(k, tuple) else (k,))]
        rng = np.random.default_rng([SEED, *(zlib.crc32(k.encode()) if isinstance(k, str) else k for k in flat), j])
        simulated = metrics.simulated_runtimes(hits[:, j], used, DRAWS, rng)
        out.append(Runtimes(
            float(metrics.success_rate(hits[:, j:j + 1])[0]) if hits.shape[0] else math.nan,
            float(metrics.average_runtime(hits[:, j:j + 1], used)[0]) if hits.shape[0] else math.inf,
            tuple(float(v) for v in metrics.art_interval(hits[:, j], used, DRAWS, rng, ART_INTERVAL)),
            tuple(float(v) for v in np.quantile(simulated, RUNTIME_QUANTILES))
            if simulated.size else (math.inf,) * len(RUNTIME_QUANTILES)))
    return out


def problem_scale(cells, keys, problem):
    """The problem's own scale over the compared cells: (best reached, median
    first recorded), on the gap where the optimum is known. None without
    history."""
    present = [cells[(key, problem)] for key in keys if (key, problem) in cells]
    starts = [values[0] for cell in present for _, values in cell.gap_steps() if len(values)]
    bests = [values[-1] for cell in present for _, values in cell.gap_steps() if len(values)]
    if not starts:
        return None
    return float(min(bests)), float(np.median(starts))


def scale_targets(cells, keys, problem):
    """Targets from the median start down to the best any compared
    configuration reached: log-spaced gaps, or evenly spaced values where
    the optimum is unknown."""
    scale = problem_scale(cells, keys, problem)
    if scale is None:
        return None
    optimum = next(cells[(k, problem)].optimum for k in keys if (k, problem) in cells)
    return metrics.scale_targets(scale[0], scale[1], SCALE_TARGET_COUNT, log=optimum is not None)


# ------------------------------------------------------------ what the page shows, computed

CONFIGURATION_COLOURS, PUBLISHED_STYLE, line_styles = \
    figures.CONFIGURATION_COLOURS, figures.PUBLISHED_STYLE, figures.line_styles


# Beyond the lines a legend can name, a figure draws groups of consecutive
# configurations, as many as one column of legend holds; beyond TABLE_ONLY
# the critical-difference diagram, a label per configuration, gives way to
# its table of mean ranks.
GROUPED_FROM = plots.LEGEND_APART + 1
GROUPS_AT_MOST = 18
TABLE_ONLY = 100


def _span_label(first, last):
    """FIRST … LAST, the settings LAST shares with FIRST left out of it."""
    shown = dict(token.partition("=")[::2] for token in first.split(" "))
    rest = []
    for token in last.split(" "):
        keyword, _, value = token.partition("=")
        if shown.get(keyword) != value:
            rest.append(value if keyword in shown and value else token)
    return "%s … %s" % (first, " ".join(rest) or last)


def line_groups(algorithms):
    """None where every configuration can have its own line; else at most
    GROUPS_AT_MOST groups of consecutive configurations, [(label, [key], style)],
    each named by its first and last configuration."""
    if len(algorithms) < GROUPED_FROM:
        return None
    size = -(-len(algorithms) // GROUPS_AT_MOST)
    groups = []
    for start in range(0, len(algorithms), size):
        members = algorithms[start:start + size]
        label = members[0][1] if len(members) == 1 else _span_label(members[0][1], members[-1][1])
        groups.append((label, [key for key, _ in members], figures.line_style(len(groups))))
    return groups


def grouped_lines(lines, keys, groups):
    """LINES (label, curve, ..., style), one per configuration of KEYS, as a
    line per group: the median of its configurations' curves at each point."""
    if groups is None:
        return lines
    by_key = dict(zip(keys, lines))
    merged = []
    for label, members, style in groups:
        present = [by_key[key] for key in members if key in by_key]
        if not present:
            continue
        with np.errstate(all="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)  # a budget no member reached
            curves = [np.nanmedian(np.vstack([np.asarray(line[i], dtype=float) for line in present]), axis=0)
                      for i in range(1, len(present[0]) - 1)]
        merged.append((label, *curves, style))
    return merged


def published_lines(cells, algorithms, problem, reference, targets):
    """(label, runs, rates, arts, hits at TARGETS) of a published data set on
    PROBLEM, once per dimension the campaign ran the BBOB function in."""
    if reference is None or isinstance(problem, str):
        return []
    if isinstance(problem, tuple):
        function, dimensions = problem[0], [problem[1]]
    else:
        function = problem
        dimensions = sorted({cells[(key, problem)].dimensions for key, _ in algorithms
                             if (key, problem) in cells and cells[(key, problem)].suite == programs.BBOB})
    lines = []
    for dimension in dimensions:
        runs = reference.problems.get((function, dimension))
        if not runs:
            continue
        hits, used = analysis.published_runtimes(runs, targets)
        _, rates, arts = analysis.target_figures(hits, used) if len(targets) else (None, [], [])
        label = "%s, %d-D (published, %d runs)" % (reference.algorithm, dimension, len(runs))
        lines.append((label, len(runs), rates, arts, hits))
    return lines


def bbob_ecdfs(cells, algorithms, problems, styles, reference):
    """analysis.bbob_ecdfs, the published data sets grey and dashed."""
    return analysis.bbob_ecdfs(cells, algorithms, problems, styles, reference, PUBLISHED_STYLE)


@dataclass
class ProblemRows:
    """The configurations on one problem as its comparison table shows them:
    rows of (label, cell, success rates, aRTs, median final gap, comparison)
    at the first cell's targets, the best of each column (ties all) and the
    published data sets beside them."""
    first: Cell
    keys: list
    rows: list
    tolerance: float
    best_median: set
    best_rate: list
    best_art: list
    published: list


def present_lines(cells, algorithms, problem):
    """The (key, label) of ALGORITHMS with repeats on PROBLEM."""
    return [(key, label) for key, label in algorithms if (key, problem) in cells and cells[(key, problem)].rows]


def problem_rows(cells, algorithms, problem, comparisons, reference=None):
    """ProblemRows of PROBLEM, or None where no configuration has repeats there."""
    present = present_lines(cells, algorithms, problem)
    if not present:
        return None
    first = cells[(present[0][0], problem)]
    targets = first.targets
    rows = []
    for key, label in present:
        cell = cells[(key, problem)]
        rates, arts = [math.nan] * len(targets), [math.inf] * len(targets)
        if targets and cell.rows and all(h is not None for h in cell.target_hits):
            _, rates, arts = analysis.target_figures(np.array(cell.target_hits, dtype=float), cell.used())
        comparison = next((c for c in comparisons if c.problem == problem and c.algorithm == key), None)
        rows.append((label, cell, rates, arts, finite_median(cell.finals()), comparison))
    tolerance = art_tolerance(*[cell for _, cell, _, _, _, _ in rows])
    best_median = tied_best([r[4] for r in rows])
    best_rate = [tied_best([r[2][j] if r[2][j] > 0 else math.nan for r in rows], larger=True)
                 for j in range(len(targets))]
    best_art = [tied_best([r[3][j] for r in rows], tolerance) for j in range(len(targets))]
    return ProblemRows(first, [key for key, _ in present], rows, tolerance, best_median, best_rate, best_art,
                       published_lines(cells, algorithms, problem, reference, targets))


def runtime_rows(cells, algorithms, problem):
    """(first cell, [(label, [Runtimes] at each target)]) of PROBLEM, or None
    where a configuration has no runtimes at the targets (no history)."""
    present = present_lines(cells, algorithms, problem)
    if not present:
        return None
    first = cells[(present[0][0], problem)]
    if not first.targets or not all(h is not None for key, _ in present for h in cells[(key, problem)].target_hits):
        return None
    out = []
    for index, (key, label) in enumerate(present):
        cell = cells[(key, problem)]
        out.append((label, runtimes_at(cell, np.array(cell.target_hits, dtype=float), (problem, index))))
    return first, out


@dataclass
class ProblemLines:
    """The lines of a problem's figures: fixed-budget curves (label, q1,
    median, q3, style) at the budgets GRID, and the runtime ECDF (label,
    fractions, style) over TARGETS on the problem's own scale (None for a
    BBOB function, whose ECDF is COCO's)."""
    grid: np.ndarray
    gaps: bool
    fixed: list
    targets: np.ndarray = None
    scale: tuple = None
    ecdf: list = None


def problem_lines(cells, algorithms, problem, styles, reference=None, groups=None):
    """ProblemLines of PROBLEM, a line per configuration (or per group of
    GROUPS); None without history."""
    keys = [key for key, _ in algorithms if (key, problem) in cells and cells[(key, problem)].rows]
    present = [cells[(key, problem)] for key in keys]
    grid = budget_grid(present)
    if grid is None:
        return None
    gaps = present[0].optimum is not None
    lines = [(label_of(algorithms, key), *fixed_budget(cells[(key, problem)], grid), styles[key]) for key in keys]
    out = ProblemLines(grid, gaps, grouped_lines(lines, keys, groups))
    targets = None if isinstance(problem, tuple) else scale_targets(cells, keys, problem)
    if targets is not None:
        ecdf_lines = []
        for key in keys:
            cell = cells[(key, problem)]
            ecdf_lines.append((label_of(algorithms, key), metrics.ecdf(cell.hits_at(targets), grid), styles[key]))
        ecdf_lines = grouped_lines(ecdf_lines, keys, groups)
        if gaps:
            for label, _, _, _, hits in published_lines(cells, algorithms, problem, reference, targets):
                # The legend names the data set short: the dimension is the figure's own.
                short = label.split(" (published")[0]
                short = short.rsplit(", ", 1)[0] if isinstance(problem, tuple) else short
                ecdf_lines.append((short + " (published)", metrics.ecdf(hits, grid), PUBLISHED_STYLE))
        out.targets, out.scale, out.ecdf = targets, problem_scale(cells, keys, problem), ecdf_lines
    return out


def pooled_lines(cells, algorithms, problems, styles, groups=None):
    """(grid, lines) of the runtime ECDF pooled over PROBLEMS, each on its
    own targets, against evaluations / dimension (a line per group of
    GROUPS); None without runtimes."""
    keys = [key for key, _ in algorithms]
    lines, ends = [], []
    per_problem = {p: scale_targets(cells, [k for k in keys if (k, p) in cells], p) for p in problems}
    for key, label in algorithms:
        parts = []
        for problem in problems:
            cell = cells.get((key, problem))
            if cell is None or not cell.rows or per_problem[problem] is None:
                continue
            scale = max(cell.dimensions, 1)
            parts.append(cell.hits_at(per_problem[problem]).ravel() / scale)
            ends.extend(r.evaluations / scale for r in cell.rows)
        if parts:
            lines.append((label, np.concatenate(parts), styles[key], key))
    if len(lines) == 0 or not ends:
        return None
    grid = analysis.pooled_grid(np.concatenate([h for _, h, _, _ in lines]), ends)
    drawn = grouped_lines([(label, analysis.pooled_ecdf([h], grid), style) for label, h, style, _ in lines],
                          [key for _, _, _, key in lines], groups)
    return grid, drawn


@dataclass
class Ranks:
    """Mean ranks over the blocks (problems) of the Friedman test."""
    blocks: list
    labels: list
    mean: list
    chi2: float
    p: float
    cd: float
    order: list     # (label, mean rank), best first
    best: set       # indices into ORDER tied for the best


def mean_ranks(cells, algorithms, problems):
    """Ranks of the configurations on PROBLEMS by median final gap, or None
    where the test does not apply (fewer than three configurations or two
    problems where all have repeats, or a median that is not a number)."""
    keys = [key for key, _ in algorithms]
    usable = [p for p in problems if all((key, p) in cells and cells[(key, p)].rows for key in keys)]
    if len(keys) < 3 or len(usable) < 2:
        return None
    table = np.array([[finite_median(cells[(key, p)].finals()) for key in keys] for p in usable])
    if np.isnan(table).any():
        return None
    mean = stats.mean_ranks(table)
    chi2, p = stats.friedman(table)
    cd = stats.critical_difference(len(keys), len(usable), ALPHA)
    labels = [label for _, label in algorithms]
    order = sorted(zip(labels, mean), key=lambda item: item[1])
    return Ranks(usable, labels, list(mean), chi2, p, cd, order, tied_best([rank for _, rank in order]))


def diversity_lines(cells, algorithms, problem, styles, groups=None):
    """(budgets, lines) of the median spread of each configuration's
    repeats on PROBLEM, from the runs that wrote a diversity trace; None
    without any."""
    traced = [(key, label_of(algorithms, key), cells[(key, problem)].diversity) for key, _ in algorithms
              if (key, problem) in cells and cells[(key, problem)].diversity]
    if not traced:
        return None
    budgets = analysis.spread_budgets([r for _, _, repeats in traced for r in repeats])
    lines = []
    for key, label, repeats in traced:
        table = analysis.spread_table(repeats, budgets, "position")
        with np.errstate(all="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            lines.append((label, np.nanmedian(table, axis=0), styles[key]))
    return budgets, grouped_lines(lines, [key for key, _, _ in traced], groups)


def winners(cells, algorithms, problems, comparisons, references=None):
    """Per problem (problem, name, the labels tied for the lowest median
    final gap, the best at the bench's tolerance, the significant verdicts)."""
    out = []
    for problem in problems:
        found = problem_rows(cells, algorithms, problem, comparisons)
        if found is None:
            continue
        rows = found.rows
        labels = [r[0] for r in rows]
        medians = tied_best([r[4] for r in rows])
        own = "—"
        if rows[0][1].targets and rows[0][1].band is not None:
            rates = [r[2][-1] for r in rows]
            top = tied_best([v if v > 0 else math.nan for v in rates], larger=True)
            if top:
                arts = [r[3][-1] if i in top else math.nan for i, r in enumerate(rows)]
                fastest = tied_best(arts, art_tolerance(*[r[1] for r in rows])) or top
                own = ", ".join(labels[i] for i in sorted(fastest))
            else:
                own = "no configuration reached it"
        verdicts = "; ".join("%s %s" % (label_of(algorithms, c.algorithm), c.verdict()) for c in comparisons
                             if c.problem == problem and c.verdict() != "no significant difference")
        out.append((problem, rows[0][1].name, ", ".join(labels[i] for i in sorted(medians)) or "—", own, verdicts))
    return out


def reach(comparisons, sizes):
    """What the tests of COMPARISONS can show: (the least p (Holm) any could
    reach with its repeats, the comparison that reaches it, the tests of its
    family, the repeats needed for a verdict or None)."""
    least = min(least_holm(c, sizes) for c in comparisons)
    weakest = min(comparisons, key=lambda c: least_holm(c, sizes))
    order = weakest.target is not None
    return least, weakest, sizes[1] if order else sizes[0], repeats_needed(sizes, order) if least >= ALPHA else None


def lowest_below_optimum(cells, algorithms, problem):
    """The lowest final gap below the optimum beyond rounding on PROBLEM, or None."""
    return min((cells[(key, problem)].below_optimum for key, _ in algorithms
                if (key, problem) in cells and cells[(key, problem)].below_optimum is not None), default=None)


def campaign_dimensions(problems):
    """A BBOB campaign's dimensions, in order (none in a classic campaign)."""
    return list(dict.fromkeys(problem_dimension(p) for p in problems if problem_dimension(p) is not None))


def problems_in(problems, dimension):
    """The compared problems of one DIMENSION (all of them for None)."""
    return [p for p in problems if dimension is None or problem_dimension(p) == dimension]


def comparisons_on(comparisons, problem):
    return [c for c in comparisons if c.problem == problem]


def plan_counts(plan):
    """(configurations the user gave, instances) of a plan: in a BBOB
    campaign each configuration runs in several dimensions and instances."""
    own = list(dict.fromkeys(pooled(c)[0] for c in plan["configurations"]))
    instances = {c["settings"].get("problem_instance") for c in plan["configurations"]}
    return len(own), len(instances)
