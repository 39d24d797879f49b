"""pso_campaign report, the page: results.csv, and report/ built from it
(the rows of results.csv choose the repeats; their curves come from the run
folders its 'run' column names, so a filtered results.csv gives a page of
its own): index.html, every figure as files in figures/, every table as
LaTeX and CSV in tables/, and one IOHprofiler data set per configuration in
ioh/. Per problem: the comparison with the reference, the runtimes with
their spread, fixed-budget curves and runtime ECDFs on the problem's own
scale; over all problems with three or more configurations the mean ranks,
the Friedman test and a critical-difference diagram."""
import csv
import math
import os
import shutil
import sys
import tempfile
import warnings

import numpy as np

from .. import analysis, archive, ioh, metrics, stats
from ..columns import target_label
from ..report import figures, page, plots, tables
from ..report.tables import Cell, Table
from . import store
from .compare import (ALPHA, ART_INTERVAL, DRAWS, RUNTIME_QUANTILES, SCALE_TARGET_COUNT, art_tolerance, collect,
                      chosen_cells, compare, compared_lines, compared_problems, family_sizes, finite_median, least_holm,
                      pooled, problem_dimension, repeats_needed,
                      reference_lines, fixed_budget, label_of, problem_scale, read_results,
                      results_header, runtimes_at, scale_targets, tied_best)
from .export import export, logged_everywhere
from .file import EXTERNAL_PROBLEM, CampaignError
from .compare import RATIO_TARGETS, art_ratio_lines, cell_standard_hits
from ..analysis import BBOB_GROUPS, aggregate_ecdf, ecdf_grid, standard_ecdf
from .plots import critical_difference, ecdf_panels

EXTRA_STYLE = """
td.best { background: #e6f4ea; }
.verdict-better { color: #1a7f37; font-weight: 600; } .verdict-worse { color: #b42318; font-weight: 600; }
"""


def slug(problem):
    """A problem in file names: its number (two digits), a BBOB function and
    dimension ("15-D5") or its name."""
    if isinstance(problem, tuple):
        return "%02d-D%d" % problem
    return "%02d" % problem if isinstance(problem, int) else problem


def problem_title(problem, cell):
    if isinstance(problem, tuple):
        return "Problem %d: %s, %d-D" % (problem[0], cell.name, problem[1])
    if isinstance(problem, int):
        return "Problem %d: %s" % (problem, cell.name)
    return "Problem %s (the evaluator's problem %d)" % (problem, EXTERNAL_PROBLEM)


# The configurations' colours: Okabe and Ito's without their grey, which is
# the published data sets'; beyond them the line style changes too.
CONFIGURATION_COLOURS = tuple(c for c in figures.PALETTE if c != "#999999")
PUBLISHED_STYLE = {"color": "#999999", "linestyle": "--"}


def _styles(keys):
    """The same configuration in the same colour in every figure."""
    return {key: {"color": CONFIGURATION_COLOURS[index % len(CONFIGURATION_COLOURS)],
                  "linestyle": figures.LINE_STYLES[(index // len(CONFIGURATION_COLOURS)) % len(figures.LINE_STYLES)]}
            for index, key in enumerate(keys)}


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


def group_note(groups, count):
    return ("The %d configurations are more than a legend can name: each line is the median, at each point, of "
            "a group of up to %d consecutive configurations (the legend names the first and the last of each), the "
            "tables give every configuration." % (count, len(groups[0][1])))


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
                             if (key, problem) in cells and cells[(key, problem)].suite == 1})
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


def _verdict_cell(comparison, is_reference):
    if comparison is None:
        return Cell("reference" if is_reference else "—")
    verdict = comparison.verdict()
    return Cell(verdict, markup='<span class="verdict-%s">%s</span>' % (verdict.split()[0], page.e(verdict)))


def comparison_table(cells, algorithms, problem, comparisons, reference=None, references=None):
    """The configurations on one problem: both tests against the reference,
    then success and aRT at each target. Returns (Table, the rows' cells)."""
    present = [(key, label) for key, label in algorithms if (key, problem) in cells and cells[(key, problem)].rows]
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
    gap_word = "gap" if first.optimum is not None else "value"
    header = ["configuration", "repeats", "median final %s" % gap_word, "A12", "p (Holm)",
              "A12", "p (Holm)", "verdict"]
    groups = [("", 1), ("", 1), ("", 1), ("final %s vs reference" % gap_word, 2),
              ("runtime order vs reference", 2), ("", 1)]
    for j, target in enumerate(targets):
        header += ["success", "aRT"]
        groups.append(("Δf ≤ %s" % target_label(target, first.band if j == len(targets) - 1 else None), 2))
    body = []
    keys = [key for key, _ in present]
    for index, (label, cell, rates, arts, median, comparison) in enumerate(rows):
        is_reference = index == 0 if references is None else references.get(keys[index]) == keys[index]
        line = [Cell(label + (" (reference)" if is_reference else "")), Cell(str(len(cell.rows))),
                Cell(page.number(median), index in best_median)]
        if comparison is None:
            line += [Cell("—")] * 4
        else:
            line += [Cell(page.number(comparison.a12, 3)), Cell(page.number(comparison.p_holm, 3))]
            if comparison.target is None:
                line += [Cell("—"), Cell("—")]
            else:
                sooner = comparison.order_a12 >= 0.5
                line += [Cell(page.number(comparison.order_a12, 3)),
                         Cell(page.number(comparison.p_sooner_holm if sooner else comparison.p_later_holm, 3))]
        line.append(_verdict_cell(comparison, is_reference))
        for j in range(len(targets)):
            line.append(Cell(page.percent(rates[j]), index in best_rate[j]))
            line.append(Cell(page.number(float(arts[j])), index in best_art[j]))
        body.append(line)
    # A published algorithm on the same function and dimension: shown, not compared or marked.
    for label, n, rates, arts, _ in published_lines(cells, algorithms, problem, reference, targets):
        line = [Cell(label), Cell(str(n))] + [Cell("—")] * 5 + [Cell("published data set")]
        for j in range(len(targets)):
            line += [Cell(page.percent(rates[j])), Cell(page.number(float(arts[j])))]
        body.append(line)
    caption = ("%s: each configuration against the reference %s, on the final %s (two-sided "
               "Mann-Whitney U) and, where the optimum is known, on COCO's runtime order at the bench's "
               "tolerance (one-sided rank-sum tests); p Holm-corrected over the campaign; a verdict needs "
               "p < %g. Best values in bold, ties all bold (aRTs less than %d evaluations apart "
               "tie)." % (problem_title(problem, first), present[0][1], gap_word, ALPHA, tolerance))
    table = Table("problem-%s-comparison" % slug(problem), caption, header, body, groups, text_columns=(0, 7))
    return table, rows


def runtime_table(cells, algorithms, problem):
    """aRT with its bootstrap interval and the simulated runtimes' quantiles
    at each target."""
    present = [(key, label) for key, label in algorithms if (key, problem) in cells and cells[(key, problem)].rows]
    if not present:
        return None
    first = cells[(present[0][0], problem)]
    if not first.targets or not all(h is not None for key, _ in present for h in cells[(key, problem)].target_hits):
        return None
    header, groups = ["configuration"], [("", 1)]
    for j, target in enumerate(first.targets):
        header += ["aRT", "%d–%d %%" % tuple(100 * q for q in ART_INTERVAL)] + \
                  ["%d %%" % (100 * q) for q in RUNTIME_QUANTILES]
        groups.append(("Δf ≤ %s" % target_label(target, first.band if j == len(first.targets) - 1 else None),
                       2 + len(RUNTIME_QUANTILES)))
    body = []
    for index, (key, label) in enumerate(present):
        cell = cells[(key, problem)]
        hits = np.array(cell.target_hits, dtype=float)
        line = [Cell(label)]
        for figures_at in runtimes_at(cell, hits, (problem, index)):
            line += [Cell(page.number(figures_at.art)),
                     Cell("%s–%s" % tuple(page.number(v) for v in figures_at.interval))]
            line += [Cell(page.number(v)) for v in figures_at.quantiles]
        body.append(line)
    caption = ("%s: aRT with its %d–%d %% bootstrap interval, and the 10 %%, 50 %% and 90 %% "
               "quantiles of the runtime by simulated restarts (%d draws each, fixed seed), in evaluations; "
               "∞ where no repeat reached the target." % ((problem_title(problem, first),) + tuple(100 * q for q in ART_INTERVAL)
                                                         + (DRAWS,)))
    return Table("problem-%s-runtimes" % slug(problem), caption, header, body, groups)


def _budget_grid(present):
    ends = [e[-1] for cell in present for e, _ in cell.steps if len(e)]
    starts = [e[0] for cell in present for e, _ in cell.steps if len(e)]
    if not ends:
        return None
    return np.unique(np.geomspace(max(min(starts), 1), max(max(ends), 2), 300).round())


def problem_figures(cells, algorithms, problem, styles, reference=None, groups=None):
    """Fixed-budget curves and the runtime ECDF over the problem's own
    targets, a line per configuration (or per group of GROUPS). Returns
    ([Job], captions {name: text})."""
    keys = [key for key, _ in algorithms if (key, problem) in cells and cells[(key, problem)].rows]
    present = [cells[(key, problem)] for key in keys]
    grid = _budget_grid(present)
    if grid is None:
        return [], {}
    first = present[0]
    gaps = first.optimum is not None
    jobs, captions = [], {}
    lines = [(label_of(algorithms, key), *fixed_budget(cells[(key, problem)], grid), styles[key]) for key in keys]
    lines = grouped_lines(lines, keys, groups)
    name = "problem-%s-fixed-budget" % slug(problem)
    jobs.append(figures.Job(name, plots.fixed_budget, (grid, lines, gaps)))
    captions[name] = ("Fixed-budget view of problem %s: the median best %s so far over the repeats of each "
                      "configuration, with its quartile band, against evaluations." % (problem,
                                                                                       "gap" if gaps else "value"))
    targets = None if isinstance(problem, tuple) else scale_targets(cells, keys, problem)
    scale = problem_scale(cells, keys, problem)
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
        name = "problem-%s-runtime-ecdf" % slug(problem)
        jobs.append(figures.Job(name, plots.ecdf, (grid, ecdf_lines)))
        what = "gap" if gaps else "value"
        captions[name] = ("Runtime ECDF of problem %s over %d targets on the problem's own scale (as COCO's "
                          "runlength-based and IOHanalyzer's targets are chosen): %s from the median first recorded "
                          "%s over all configurations (%s) down to the best %s any configuration reached (%s), "
                          "%s; the fraction of (repeat, target) pairs reached within the evaluations."
                          % (problem, len(targets), "gaps" if gaps else "values", what, page.number(scale[1]),
                             what, page.number(scale[0]), "log-spaced" if gaps else "evenly spaced"))
    return jobs, captions


class StandardRuntimes:
    """The runtimes of each BBOB cell and published data set at COCO's 51
    targets, computed once however many figures show them."""

    def __init__(self, cells, reference):
        self.cells, self.reference, self.hits = cells, reference, {}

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
            hits, used = analysis.published_runtimes(runs, analysis.BBOB_TARGETS)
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
            sources.append(("published", "%s (published)" % self.reference.algorithm, PUBLISHED_STYLE))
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


def bbob_ecdf_jobs(cells, algorithms, problems, styles, reference):
    """COCO's runtime ECDFs over the 51 targets in evaluations / dimension:
    per (function, dimension), and per dimension over all functions and over
    each of the five groups. Returns ([Job], captions, {problem: job name})."""
    runtimes = StandardRuntimes(cells, reference)
    keys = [key for key, _ in algorithms]
    jobs, captions, per_problem = [], {}, {}
    what = ("over COCO's 51 targets 10^2 ... 10^-8 of every (function, instance), against evaluations / dimension, "
            "a line per configuration%s; a cross marks each line's budget."
            % (" and the published data set (grey, dashed)" if reference is not None else ""))
    for dimension in dict.fromkeys(problem_dimension(p) for p in problems):
        chosen = [p for p in problems if problem_dimension(p) == dimension]
        grid = runtimes.grid(keys, chosen, dimension)
        if grid is None:
            continue
        functions = [p[0] for p in chosen]
        for problem in chosen:
            lines = runtimes.lines(algorithms, [problem[0]], dimension, styles, grid)
            if lines:
                name = "problem-%s-runtime-ecdf" % slug(problem)
                jobs.append(figures.Job(name, ecdf_panels, ([(None, grid, lines)],)))
                captions[name] = "Runtime ECDF of function %d in %d-D %s" % (problem[0], dimension, what)
                per_problem[problem] = name
        panels = []
        for title, group in BBOB_GROUPS:
            members = [f for f in functions if f in group]
            lines = runtimes.lines(algorithms, members, dimension, styles, grid) if members else []
            if lines:
                panels.append(("%s, %d-D" % (title, dimension) if title == "all functions" else title, grid, lines))
        if not panels:
            continue
        name = "all-functions-runtime-ecdf-D%d" % dimension
        jobs.append(figures.Job(name, ecdf_panels, ([(None, grid, panels[0][2])],)))
        captions[name] = ("Runtime ECDF aggregated over all %d functions in %d-D (each function weighing the same) %s"
                          % (len(functions), dimension, what))
        if len(panels) > 2:
            name = "function-groups-runtime-ecdf-D%d-wide" % dimension
            jobs.append(figures.Job(name, ecdf_panels, (panels,)))
            captions[name] = ("Runtime ECDFs in %d-D aggregated over all functions and over each of COCO's five "
                              "function groups the campaign ran %s" % (dimension, what))
    return jobs, captions, per_problem


def art_ratio_table(cells, algorithms, problems, dimension, reference=None, published_baseline=False):
    """COCO's table of aRT ratios in DIMENSION: per function the baseline's
    aRT in evaluations, every other line's aRT over it, and the successes,
    at five targets; None without lines."""
    functions = [p[0] for p in problems if problem_dimension(p) == dimension]
    lines = art_ratio_lines(cells, algorithms, functions, dimension, reference, published_baseline)
    if not lines:
        return None
    header, groups = ["f", "configuration"], [("", 1), ("", 1)]
    for target in RATIO_TARGETS:
        header += ["aRT", "succ."]
        groups.append(("Δf ≤ 1e%d" % round(math.log10(target)), 2))
    body = []
    for line in lines:
        row = [Cell(str(line.function)), Cell(line.label + (" (baseline)" if line.is_baseline else ""))]
        for j in range(len(RATIO_TARGETS)):
            if line.is_baseline:
                text = page.number(float(line.arts[j]), 2)
            elif math.isnan(line.ratios[j]):
                text = "∞" if math.isinf(line.arts[j]) else "base ∞"
            else:
                text = page.number(float(line.ratios[j]), 2)
            row.append(Cell(text, line.best[j] and math.isfinite(line.arts[j]), line.marks[j]))
            row.append(Cell("%d/%d" % (line.successes[j], line.runs)))
        body.append(row)
    baseline = next(line.label for line in lines if line.is_baseline)
    caption = ("aRT ratios in %d-D: per function the baseline's aRT in evaluations (%s), then each configuration's "
               "aRT divided by it, and the runs that reached the target, at five targets; the lowest aRT of each "
               "function bold (ties all bold); ↓ (↑): reaches the target significantly sooner (later) than the "
               "baseline, by the runtime order's one-sided rank-sum tests, Holm-corrected over the table, "
               "p < %g; \"base ∞\": the baseline never reached the target." % (dimension, baseline, ALPHA))
    return Table("art-ratios-D%d" % dimension, caption, header, body, groups, text_columns=(1,))


def pooled_ecdf(cells, algorithms, problems, styles, name="all-problems-runtime-ecdf", groups=None):
    """The runtime ECDF pooled over the problems, each on its own targets,
    against evaluations / dimension (a line per group of GROUPS)."""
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
    drawn = grouped_lines([(label, metrics.ecdf(h, grid), style) for label, h, style, _ in lines],
                          [key for _, _, _, key in lines], groups)
    return figures.Job(name, plots.ecdf, (grid, drawn, "function evaluations / dimension"))


def ranks(cells, algorithms, problems, dimension=None):
    """(Table, diagram Job, text) of the mean ranks over PROBLEMS (the blocks
    of the Friedman test: in a BBOB campaign each (function, dimension), of
    one DIMENSION where it is given), or None where the test does not apply."""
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
    best = tied_best([rank for _, rank in order])
    if dimension is not None:
        blocks = "%d functions in %d-D" % (len(usable), dimension)
    elif any(isinstance(p, tuple) for p in usable):
        blocks = "%d (function, dimension) pairs" % len(usable)
    else:
        blocks = "%d problems" % len(usable)
    text = ("Configurations ranked on each of the %s by median final gap (1 is best), then averaged. "
            "Friedman test: χ² = %s, p = %s. Nemenyi's critical difference at α = %g: %.2f (mean ranks closer "
            "than that are not told apart; the bars join such groups)." % (blocks, page.number(chi2),
                                                                           page.number(p, 3), ALPHA, cd))
    suffix = "" if dimension is None else "-D%d" % dimension
    ranks_table = Table("mean-ranks" + suffix, text, ["configuration", "mean rank"],
                        [[Cell(label), Cell("%.2f" % rank, i in best)] for i, (label, rank) in enumerate(order)])
    data = (["configuration", "mean rank", "critical difference"], [(label, rank, cd) for label, rank in order])
    return ranks_table, figures.Job("critical-difference%s-wide" % suffix, critical_difference,
                                    (labels, list(mean), cd), data=data), text


def diversity_job(cells, algorithms, problem, styles, groups=None):
    """The median spread of each configuration's repeats on PROBLEM, from
    the runs that wrote a diversity trace; None without any."""
    traced = [(key, label_of(algorithms, key), cells[(key, problem)].diversity) for key, _ in algorithms
              if (key, problem) in cells and cells[(key, problem)].diversity]
    if not traced:
        return None
    low = min(r.evaluations[0] for _, _, repeats in traced for r in repeats)
    high = max(r.evaluations[-1] for _, _, repeats in traced for r in repeats)
    budgets = np.unique(np.geomspace(low, max(high, low), 300).round())
    lines = []
    for key, label, repeats in traced:
        table = metrics.value_at_budgets([r.evaluations for r in repeats], [r.position for r in repeats], budgets)
        with np.errstate(all="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            lines.append((label, np.nanmedian(table, axis=0), styles[key]))
    lines = grouped_lines(lines, [key for key, _, _ in traced], groups)
    return figures.Job("problem-%s-diversity" % slug(problem), plots.spread_lines, (budgets, lines))


def winners_table(cells, algorithms, problems, comparisons, references=None):
    """Which configuration wins where: every configuration tied for the
    lowest median final gap, every one tied for the best success (then aRT)
    at the bench's tolerance, and the significant verdicts."""
    body = []
    for problem in problems:
        built = comparison_table(cells, algorithms, problem, comparisons, references=references)
        if built is None:
            continue
        _, rows = built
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
        where = [Cell(str(problem[0])), Cell(str(problem[1]))] if isinstance(problem, tuple) else [Cell(str(problem))]
        body.append(where + [Cell(rows[0][1].name),
                             Cell(", ".join(labels[i] for i in sorted(medians)) or "—"), Cell(own),
                             Cell(verdicts or "no configuration differs significantly from the reference")])
    caption = ("Which configuration wins where: all configurations tied for the lowest median final gap (the "
               "value where the optimum is unknown), all tied for the highest success rate and then the lowest "
               "aRT at the bench's tolerance, and the significant verdicts against the reference.")
    dimensions = any(isinstance(p, tuple) for p in problems)
    header = ["problem"] + (["D"] if dimensions else []) + [
        "name", "lowest median final gap", "best at the bench's tolerance",
        "significant differences from the reference"]
    shift = 1 if dimensions else 0
    return Table("winners", caption, header, body, text_columns=tuple(c + shift for c in (1, 2, 3, 4)))


NAMED_FUNCTION_IDS = 101


def write_ioh(root, plan, cells, algorithms):
    """One IOHprofiler data set per configuration (and program)."""
    for key, label in algorithms:
        problems = []
        keys = compared_problems(plan)
        for problem in keys:
            cell = cells.get((key, problem))
            if cell is None or not cell.rows:
                continue
            # Named problems take function ids of their own (from NAMED_FUNCTION_IDS on),
            # so that two evaluators are two functions to IOHanalyzer.
            number = problem if isinstance(problem, int) else problem[0] if isinstance(problem, tuple) else \
                NAMED_FUNCTION_IDS + [k for k in keys if isinstance(k, str)].index(problem)
            bbob = analysis.is_bbob(cell.suite, cell.optimum, number)
            ioh_runs = [analysis.ioh_run(record, steps, bbob) for record, steps in zip(cell.records, cell.steps)]
            problems.append(analysis.ioh_problem(number, cell.name, cell.dimensions, ioh_runs, bbob))
        # A BBOB campaign's dimensions and instances are one line: the first tells its settings.
        configuration = next(c for c in plan["configurations"] if pooled(c)[0] == key[0])
        shown = {k: v for k, v in configuration["settings"].items()
                 if pooled(configuration)[2] is None or k not in ("problem_dimensions", "problem_instance")}
        info = "%s, %s" % (key[1], ", ".join("%s=%s" % kv for kv in shown.items()) or "base script")
        ioh.write_ioh(root, label.replace(" / ", "_"), info, problems)


def render(title, plan, cells, comparisons, missing, total, versions, formats, work, reference=None,
           published_baseline=False):
    """The page's HTML; the figures and tables are written into WORK."""
    algorithms = compared_lines(plan)
    references = reference_lines(plan)
    problems = compared_problems(plan)
    # A BBOB campaign's dimensions: every comparison stays within one.
    dimensions = list(dict.fromkeys(problem_dimension(p) for p in problems if problem_dimension(p) is not None))
    styles = _styles([key for key, _ in algorithms])
    groups = line_groups(algorithms)
    jobs, captions, sections, all_tables = [], {}, [], []
    winners = winners_table(cells, algorithms, problems, comparisons, references)
    all_tables.append(winners)
    pooled_jobs = []
    if dimensions:
        bbob_jobs, bbob_captions, bbob_per_problem = bbob_ecdf_jobs(cells, algorithms, problems, styles, reference)
        jobs += bbob_jobs
        captions.update(bbob_captions)
        pooled_jobs = [job for job in bbob_jobs if not job.name.startswith("problem-")]
    else:
        bbob_per_problem = {}
    for dimension in [] if dimensions else [None]:
        chosen = [p for p in problems if dimension is None or problem_dimension(p) == dimension]
        job = pooled_ecdf(cells, algorithms, chosen, styles,
                          "all-problems-runtime-ecdf" + ("" if dimension is None else "-D%d" % dimension), groups)
        if job:
            pooled_jobs.append(job)
            jobs.append(job)
            captions[job.name] = ("Runtime ECDF pooled over all problems%s, each on its own %d targets (see the "
                                  "problems' ECDFs), against evaluations / dimension, a line per configuration."
                                  % ("" if dimension is None else " in %d-D" % dimension, SCALE_TARGET_COUNT))
    ratio_tables = [t for t in (art_ratio_table(cells, algorithms, problems, d, reference, published_baseline)
                                for d in dimensions) if t is not None]
    all_tables += ratio_tables
    ranked_all = []
    for dimension in ([None] + dimensions) if dimensions else [None]:
        chosen = [p for p in problems if dimension is None or problem_dimension(p) == dimension]
        ranked = ranks(cells, algorithms, chosen, dimension)
        if ranked:
            all_tables.append(ranked[0])
            ranked_all.append((dimension, ranked))
            # Over all dimensions the ranks are a table; the diagrams are per dimension.
            if (dimension is not None or not dimensions) and len(algorithms) <= TABLE_ONLY:
                jobs.append(ranked[1])
                captions[ranked[1].name] = "Critical-difference diagram of the mean ranks%s." % (
                    "" if dimension is None else " in %d-D" % dimension)
    for problem in problems:
        built = comparison_table(cells, algorithms, problem, comparisons, reference, references)
        if built is None:
            continue
        table, rows = built
        runtimes = runtime_table(cells, algorithms, problem)
        problem_jobs, problem_captions = problem_figures(cells, algorithms, problem, styles, reference, groups)
        spread = diversity_job(cells, algorithms, problem, styles, groups)
        if spread:
            problem_jobs.append(spread)
            problem_captions[spread.name] = (
                "Diversity: the median over the repeats of the mean distance of the particles to their "
                "centroid, divided by the bounds box's diagonal, a line per configuration (runs with "
                "diversity_output = 1).")
        jobs += problem_jobs
        captions.update(problem_captions)
        all_tables += [table] + ([runtimes] if runtimes else [])
        # A BBOB function's ECDF is drawn with its dimension's other figures and shown here.
        names = [job.name for job in problem_jobs] + ([bbob_per_problem[problem]] if problem in bbob_per_problem else [])
        sections.append((problem, rows[0][1], table, runtimes, names))
    if groups:
        for job in jobs:
            # COCO's ECDFs draw every configuration: only the other line figures are grouped.
            if job.draw is not critical_difference and job.draw is not ecdf_panels:
                captions[job.name] += " " + group_note(groups, len(algorithms))
    inline = figures.render(jobs, os.path.join(work, "figures") if formats else None, formats)
    tables.write(all_tables, os.path.join(work, "tables"))

    def figure(name, kind):
        return page.figure(inline[name], captions[name], kind, name, formats) if inline.get(name) else ""

    def table_html(table, css=""):
        links = ('<p class="note files">Table files: <a href="tables/%s.tex">LaTeX</a> · '
                 '<a href="tables/%s.csv">CSV</a></p>' % (page.e(table.name), page.e(table.name)))
        return tables.html(table, css) + links

    parts = ["<!DOCTYPE html>", "<html lang=\"en\"><head><meta charset=\"utf-8\">",
             "<meta http-equiv=\"Content-Security-Policy\" content=\"%s\">" % page.POLICY,
             '<meta name="viewport" content="width=device-width, initial-scale=1">',
             "<title>Campaign %s</title><style>%s%s</style></head><body>" % (page.e(title), page.STYLE, EXTRA_STYLE),
             "<h1>Campaign %s</h1>" % page.e(title)]
    own = list(dict.fromkeys(pooled(c)[0] for c in plan["configurations"]))
    if dimensions:
        instances = {c["settings"].get("problem_instance") for c in plan["configurations"]}
        parts.append("<p>%d runs: %d configurations × %d program(s) × %d functions × %d dimensions × %d instances "
                     "× %d seeds. The reference is the first configuration, <strong>%s</strong>; every comparison "
                     "is made among the configurations on one function in one dimension (its instances pooled), "
                     "and the ranks over the functions are blocked by function and dimension.</p>"
                     % (total, len(own), len(plan["programs"]), len(plan["problems"]), len(dimensions),
                        len(instances), len(plan["seeds"]), page.e(algorithms[0][1])))
    else:
        parts.append("<p>%d runs: %d configurations × %d program(s) × %d problems × %d seeds. "
                     "The reference is the first configuration, <strong>%s</strong>.</p>"
                     % (total, len(plan["configurations"]), len(plan["programs"]), len(problems),
                        len(plan["seeds"]), page.e(algorithms[0][1])))
    parts.append("<p class=\"note\">Programs: %s.</p>" % page.e("; ".join(
        "%s %s" % (program, ", ".join(sorted(found))) for program, found in sorted(versions.items()))))
    if missing:
        parts.append("<div class=\"banner\">%d of the %d runs are not finished; this page covers the finished "
                     "ones only.</div>" % (missing, total))
    parts.append("<p class=\"note\">Each configuration is compared with the reference on every problem in two ways. "
                 "On the final gap of every repeat, by the two-sided Mann-Whitney U test (A12: the probability that "
                 "a repeat of the configuration ends with a smaller gap than one of the reference; 0.5 no effect). "
                 "And, where the optimum is known, as COCO compares runtimes: the repeats that reached the bench's "
                 "tolerance ranked by their evaluations to it (runtimes within one recording step of the swarm "
                 "tie), the others after them by their final gap, by one-sided rank-sum tests; so reaching the "
                 "tolerance sooner or more often counts, and gaps inside the band do not. The verdict is the "
                 "runtime order's where there is one. The %d tests of each kind are Holm-corrected over the "
                 "campaign (the runtime order's two directions together); \"better\" and \"worse\" need p (Holm) "
                 "&lt; %g. aRT counts the evaluations of every repeat, failed ones included, over the repeats that "
                 "reached the target. The best value of each column is marked; ties are all marked.</p>"
                 % (len(comparisons), ALPHA))
    sizes = family_sizes(comparisons)
    if comparisons:
        parts.append(_reach_note(comparisons, sizes, "campaign"))
    parts.append("<h2 id=\"overview\">Which configuration wins where</h2>")
    parts.append(table_html(winners))
    for job in pooled_jobs:
        parts.append(figure(job.name, "pooled-ecdf"))
    if ratio_tables:
        parts.append("<h2 id=\"art-ratios\">aRT ratios</h2>")
        for ratio_table in ratio_tables:
            parts.append("<p class=\"note\">%s</p>" % page.e(ratio_table.caption))
            parts.append(table_html(ratio_table))
    if ranked_all:
        parts.append("<h2 id=\"ranks\">Ranks over all problems</h2>")
    for dimension, ranked in ranked_all:
        if dimension is not None:
            parts.append("<h3 id=\"ranks-D%d\">In %d-D</h3>" % (dimension, dimension))
        elif dimensions:
            parts.append("<h3 id=\"ranks-all\">Over all dimensions</h3>")
        parts.append("<p>%s</p>" % page.e(ranked[2]))
        parts.append(table_html(ranked[0]))
        if len(algorithms) > TABLE_ONLY:
            parts.append("<p class=\"note\">No critical-difference diagram: its %d labels would not be readable; "
                         "the table above gives the mean ranks it would draw.</p>" % len(algorithms))
        parts.append(figure(ranked[1].name, "critical-difference"))
    for problem, cell, table, runtimes, names in sections:
        optimum = "unknown: raw values are compared" if cell.optimum is None else page.number(cell.optimum, 8)
        optimum += {"exact": " (the function's exact minimum, against which the gaps are measured)",
                    "suite": " (the BBOB instance's)"}.get(cell.optimum_source, "")
        anchor = "%d-D%d" % problem if isinstance(problem, tuple) else str(problem)
        parts += ["<h2 id=\"problem-%s\">%s</h2>" % (page.e(anchor), page.e(problem_title(problem, cell))),
                  "<p>%d dimensions, optimum %s.</p>" % (cell.dimensions, page.e(optimum)),
                  table_html(table, "comparison")]
        lowest = min((cells[(key, problem)].below_optimum for key, _ in algorithms
                      if (key, problem) in cells and cells[(key, problem)].below_optimum is not None), default=None)
        if lowest is not None:
            parts.append("<p class=\"banner\">A final value lies %s below the optimum, more than rounding "
                         "explains: check the optimum the gaps are measured against.</p>" % page.number(-lowest))
        here = [c for c in comparisons if c.problem == problem]
        if here:
            parts.append(_reach_note(here, sizes, "problem"))
        if runtimes:
            parts += ["<h3>Runtimes</h3>", table_html(runtimes)]
        shown = [figure(name, name[len("problem-%s-" % slug(problem)):]) for name in names]
        if shown:
            parts.append('<div class="figures">' + "\n".join(shown) + "</div>")
    parts.append("<h2>Configurations</h2><div class=\"wide\"><table><tr><th class=\"text\">configuration</th>"
                 "<th class=\"text\">settings</th></tr>%s</table></div>"
                 % "".join("<tr><td class=\"text\">%s</td><td class=\"text\">%s</td></tr>"
                           % (page.e(label), page.e(", ".join("%s = %s" % kv for kv in settings.items())))
                           for label, settings in _configuration_settings(plan)))
    parts.append("<p class=\"note\">The table behind this page: results.csv beside the report folder. "
                 "Figures in figures/, tables as LaTeX (booktabs) and CSV in tables/ (in the CSV a best value "
                 "ends in *), one IOHprofiler data set per configuration in ioh/.</p>")
    parts.append("</body></html>\n")
    return "\n".join(parts)


def _reach_note(comparisons, sizes, scope):
    """What the tests of COMPARISONS can show: the least p (Holm) any of them
    could reach with its repeats, and a banner where no verdict is possible."""
    least = min(least_holm(c, sizes) for c in comparisons)
    weakest = min(comparisons, key=lambda c: least_holm(c, sizes))
    order = weakest.target is not None
    tests = sizes[1] if order else sizes[0]
    repeats = "%d and %d repeats" % weakest.repeats if weakest.repeats[0] != weakest.repeats[1] \
        else "%d repeats each" % weakest.repeats[0]
    text = ("The least p (Holm) a comparison %s can reach, with %s and %d tests corrected together, "
            "is %s." % ("of this campaign" if scope == "campaign" else "on this problem", repeats, tests,
                        page.number(least, 3)))
    if least < ALPHA:
        return '<p class="note reach">%s</p>' % page.e(text)
    needed = repeats_needed(sizes, order)
    more = ("about %d repeats per configuration would be needed" % needed if needed is not None
            else "far more repeats would be needed")
    return ('<p class="banner reach">%s No difference can be called significant with so few repeats: '
            '%s for a p (Holm) below %g.</p>' % (page.e(text), page.e(more), ALPHA))


def _configuration_settings(plan):
    """(label, settings) of each configuration the user gave: in a BBOB
    campaign without the dimension and instance each run sets."""
    out, seen = [], set()
    for c in plan["configurations"]:
        name, label, dimension = pooled(c)
        if name in seen:
            continue
        seen.add(name)
        out.append((label, {k: v for k, v in c["settings"].items()
                            if dimension is None or k not in ("problem_dimensions", "problem_instance")}))
    return out


def _replace(source, target):
    if os.path.isdir(target):
        old = tempfile.mkdtemp(prefix=".report.old.", dir=os.path.dirname(target))
        os.rename(target, os.path.join(old, "report"))
        os.rename(source, target)
        shutil.rmtree(old, ignore_errors=True)
    else:
        os.rename(source, target)


def write_report(arguments):
    folder, plan = store.planned_campaign(arguments.file)
    formats = getattr(arguments, "format", figures.DEFAULT_FORMATS)
    reference = None
    if getattr(arguments, "reference", None):
        try:
            reference = archive.read_reference(arguments.reference,
                                               getattr(arguments, "reference_limit", None) or archive.EXTRACTION_LIMIT)
        except archive.ArchiveError as error:
            raise CampaignError("--reference: %s" % error)
    baseline = getattr(arguments, "reference_baseline", None)
    published_baseline = baseline is not None
    if baseline is not None and (reference is None or baseline != reference.algorithm):
        raise CampaignError("--reference-baseline: %s is not the published data set of --reference%s"
                            % (baseline, " (%s)" % reference.algorithm if reference is not None else ""))
    results = getattr(arguments, "results", None)
    chosen = read_results(results) if results else None
    cells, table, missing, versions = collect(folder, plan, chosen)
    if chosen is not None:
        cells = chosen_cells(cells, chosen)
    if not table or not cells:
        if results:
            raise CampaignError("%s: none of its rows is a finished run of %s" % (results, arguments.file))
        raise CampaignError("%s: no run has finished yet (pso_campaign run %s)" % (arguments.file, arguments.file))
    algorithms = compared_lines(plan)
    if results:
        # A page of its own beside the chosen rows: RESULTS.report/ for RESULTS.csv.
        stem = os.path.splitext(os.path.abspath(results))[0]
        target, home, title = stem + ".report", os.path.dirname(stem), "%s (%s)" % (
            os.path.basename(folder), os.path.basename(results))
        total = len(chosen)
    else:
        target, home, title, total = os.path.join(folder, "report"), folder, os.path.basename(folder), len(plan["runs"])
    work = tempfile.mkdtemp(prefix=".report.", dir=home)
    try:
        if not results:
            with open(os.path.join(work, "results.csv"), "w", newline="", encoding="utf-8") as stream:
                writer = csv.writer(stream, lineterminator="\n")
                writer.writerow(results_header(plan))
                writer.writerows(table)
            # The page is built from the rows of results.csv, as a filtered copy's page is from its rows.
            cells = chosen_cells(cells, read_results(os.path.join(work, "results.csv")))
        comparisons = compare(cells, algorithms, compared_problems(plan), reference_lines(plan))
        report = os.path.join(work, "report")
        os.makedirs(report)
        # The runs' own logs, merged, where every run has them: their evaluations are exact.
        if not results and logged_everywhere(folder, plan, "ioh"):
            export(folder, ioh_dir=os.path.join(report, "ioh"))
        else:
            write_ioh(os.path.join(report, "ioh"), plan, cells, algorithms)
        text = render(title, plan, cells, comparisons, missing, total, versions, formats, report, reference,
                      published_baseline)
        with open(os.path.join(report, "index.html"), "w", encoding="utf-8") as stream:
            stream.write(text)
        if not results:
            os.replace(os.path.join(work, "results.csv"), os.path.join(folder, "results.csv"))
        _replace(report, target)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if missing:
        print("pso_campaign: %d of the %d runs are not finished; the report covers the finished ones"
              % (missing, total), file=sys.stderr)
    print(os.path.join(target, "index.html"))
    return 0
