"""pso_campaign report, the page: results.csv and report/index.html, the
comparison of the configurations per problem, the runtime ECDFs, and with
three or more configurations on two or more problems the mean ranks, the
Friedman test and a critical-difference diagram."""
import csv
import math
import os
import shutil
import sys
import tempfile
import warnings

import numpy as np

from .. import archive, metrics, stats
from ..columns import target_label
from ..report import page, plots
from . import store
from .compare import (ALPHA, collect, compare, compared_lines, finite_median, label_of, reference_lines,
                      results_header)
from .file import CampaignError
from .plots import critical_difference_svg, diversity_svg

def _reference_lines(cells, algorithms, problem, reference, targets):
    """(label, runs, rates, arts, standard hits) of the published data set on
    PROBLEM, once per dimension the campaign ran the BBOB function in."""
    if reference is None:
        return []
    dimensions = sorted({cells[(key, problem)].dimensions for key, _ in algorithms
                         if (key, problem) in cells and cells[(key, problem)].suite == 1})
    lines = []
    for dimension in dimensions:
        runs = reference.problems.get((problem, dimension))
        if not runs:
            continue
        curves = [(r.curve_evaluations, r.best_gaps, r.evaluations) for r in runs]
        hits, used = metrics.runtimes(curves, targets)
        standard, _ = metrics.runtimes(curves, metrics.standard_targets())
        label = "%s, %d-D (published, %d runs)" % (reference.algorithm, dimension, len(runs))
        lines.append((label, len(runs), list(metrics.success_rate(hits)), list(metrics.average_runtime(hits, used)),
                      standard))
    return lines


def _problem_table(cells, algorithms, problem, comparisons, reference=None, references=None):
    present = [(key, label) for key, label in algorithms if (key, problem) in cells]
    if not present:
        return "", None
    first = cells[(present[0][0], problem)]
    targets = first.targets
    rows = []
    for key, label in present:
        cell = cells[(key, problem)]
        n = len(cell.rows)
        rates, arts = [math.nan] * len(targets), [math.inf] * len(targets)
        if targets and n and all(h is not None for h in cell.target_hits):
            hits = np.array(cell.target_hits, dtype=float)
            rates = list(metrics.success_rate(hits))
            arts = list(metrics.average_runtime(hits, [r.evaluations for r in cell.rows]))
        comparison = next((c for c in comparisons if c.problem == problem and c.algorithm == key), None)
        rows.append((label, n, rates, arts, finite_median(cell.finals()), comparison))
    # Best per column: highest success, lowest aRT, lowest median.
    best_rate = [max((r[2][j] for r in rows if not math.isnan(r[2][j]) and r[2][j] > 0), default=None)
                 for j in range(len(targets))]
    best_art = [min((r[3][j] for r in rows if math.isfinite(r[3][j])), default=None) for j in range(len(targets))]
    best_median = min((r[4] for r in rows if not math.isnan(r[4])), default=None)

    def mark(text, best):
        return "<td class=\"best\"><strong>%s</strong></td>" % text if best else "<td>%s</td>" % text

    gap_word = "gap" if first.optimum is not None else "value"
    # The comparison first, the per-target figures after it.
    head = ["<tr><th class=\"text\" rowspan=\"2\">configuration</th><th rowspan=\"2\">repeats</th>"
            "<th rowspan=\"2\">median final %s</th><th rowspan=\"2\">A12 vs reference</th>"
            "<th rowspan=\"2\">p (Holm)</th><th class=\"text\" rowspan=\"2\">verdict</th>" % gap_word]
    head += ["<th colspan=\"2\">Δf ≤ %s</th>" % page.e(target_label(t, first.band if j == len(targets) - 1 else None))
             for j, t in enumerate(targets)]
    head += ["</tr><tr>"] + ["<th>success</th><th>aRT</th>" for _ in targets] + ["</tr>"]
    out = ["<div class=\"wide\"><table class=\"comparison\">", "".join(head)]
    keys = [key for key, _ in present]
    for index, (label, n, rates, arts, median, comparison) in enumerate(rows):
        is_reference = index == 0 if references is None else references.get(keys[index]) == keys[index]
        cells_html = ["<td class=\"text\">%s%s</td>" % (page.e(label), " (reference)" if is_reference else ""),
                      "<td>%d</td>" % n,
                      mark(page.number(median), best_median is not None and median == best_median)]
        if comparison is None:
            cells_html.append("<td>—</td><td>—</td><td class=\"text\">%s</td>" % ("reference" if is_reference else "—"))
        else:
            cells_html.append("<td>%s</td><td>%s</td><td class=\"text verdict-%s\">%s</td>"
                              % (page.number(comparison.a12, 3), page.number(comparison.p_holm, 3),
                                 comparison.verdict().split()[0], page.e(comparison.verdict())))
        for j in range(len(targets)):
            cells_html.append(mark(page.percent(rates[j]), best_rate[j] is not None and rates[j] == best_rate[j]))
            cells_html.append(mark(page.number(float(arts[j])), best_art[j] is not None and arts[j] == best_art[j]))
        out.append("<tr>" + "".join(cells_html) + "</tr>")
    # A published algorithm on the same function and dimension: shown, not compared or marked.
    for label, n, rates, arts, _ in _reference_lines(cells, algorithms, problem, reference, targets):
        cells_html = ["<td class=\"text\">%s</td>" % page.e(label), "<td>%d</td>" % n,
                      "<td>—</td><td>—</td><td>—</td><td class=\"text\">published data set</td>"]
        for j in range(len(targets)):
            cells_html.append("<td>%s</td><td>%s</td>" % (page.percent(rates[j]), page.number(float(arts[j]))))
        out.append("<tr>" + "".join(cells_html) + "</tr>")
    out.append("</table></div>")
    best_label = None
    if best_median is not None:
        best_label = next(r[0] for r in rows if r[4] == best_median)
    return "\n".join(out), best_label


def _ecdf_svg(cells, algorithms, problem=None, problems=(), reference=None):
    """Runtime ECDFs over the 51 standard targets, a line per configuration:
    of one problem, or pooled over PROBLEMS with evaluations / dimension."""
    lines, ends = [], []
    for key, label in algorithms:
        chosen = [cells[(key, p)] for p in ([problem] if problem is not None else problems) if (key, p) in cells]
        parts = []
        for cell in chosen:
            if cell.optimum is None or not cell.standard_hits:
                continue
            scale = 1.0 if problem is not None else max(cell.dimensions, 1)
            parts.append(np.array(cell.standard_hits, dtype=float) / scale)
            ends.extend(r.evaluations / scale for r in cell.rows)
        if parts:
            lines.append((label, np.concatenate([p.ravel() for p in parts])))
    if problem is not None and lines:
        for label, _, _, _, standard in _reference_lines(cells, algorithms, problem, reference, []):
            lines.append((label, standard))
            ends.append(float(np.max(standard[np.isfinite(standard)])) if np.isfinite(standard).any() else 1.0)
    if not lines or not ends:
        return ""
    finite = np.concatenate([h[np.isfinite(h)] for _, h in lines])
    low = max(min(finite.min() if finite.size else 1.0, min(ends)) / 2, 1e-3)
    grid = np.geomspace(low, max(max(ends), low * 2) * 1.05, 400)
    return plots.ecdf_svg(grid, [(label, metrics.ecdf(h, grid), False) for label, h in lines],
                          "function evaluations" if problem is not None else "function evaluations / dimension")


def _ranks_section(cells, algorithms, problems):
    keys = [key for key, _ in algorithms]
    usable = [p for p in problems if all((key, p) in cells for key in keys)]
    if len(keys) < 3 or len(usable) < 2:
        return ""
    table = np.array([[finite_median(cells[(key, p)].finals()) for key in keys] for p in usable])
    if np.isnan(table).any():
        return ""
    ranks = stats.mean_ranks(table)
    chi2, p = stats.friedman(table)
    cd = stats.critical_difference(len(keys), len(usable), ALPHA)
    labels = [label for _, label in algorithms]
    rows = "".join("<tr><td class=\"text\">%s</td><td>%.2f</td></tr>" % (page.e(label), rank)
                   for label, rank in sorted(zip(labels, ranks), key=lambda item: item[1]))
    return ("<h2 id=\"ranks\">Ranks over all problems</h2>\n"
            "<p>Configurations ranked on each of the %d problems by median final gap (1 is best), then "
            "averaged. Friedman test: χ² = %s, p = %s. Nemenyi's critical difference at α = %g: %.2f "
            "(mean ranks closer than that are not told apart; the bars join such groups).</p>\n"
            "<table><tr><th class=\"text\">configuration</th><th>mean rank</th></tr>%s</table>\n"
            "<figure>%s<figcaption>Critical-difference diagram.</figcaption></figure>\n"
            % (len(usable), page.number(chi2), page.number(p, 3), ALPHA, cd, rows,
               critical_difference_svg(labels, list(ranks), cd)))


def _diversity_svg(cells, algorithms, problem):
    """The median spread of each configuration's repeats on PROBLEM, from
    the runs that wrote a diversity trace."""
    traced = [(label, cells[(key, problem)].diversity) for key, label in algorithms
              if (key, problem) in cells and cells[(key, problem)].diversity]
    if not traced:
        return ""
    low = min(r.evaluations[0] for _, repeats in traced for r in repeats)
    high = max(r.evaluations[-1] for _, repeats in traced for r in repeats)
    budgets = np.unique(np.geomspace(low, max(high, low), 300).round())
    lines = []
    for label, repeats in traced:
        table = metrics.value_at_budgets([r.evaluations for r in repeats], [r.position for r in repeats], budgets)
        with np.errstate(all="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            lines.append((label, np.nanmedian(table, axis=0)))
    return diversity_svg(budgets, lines)


def render(folder, plan, cells, comparisons, missing, versions, reference=None):
    algorithms = compared_lines(plan)
    references = reference_lines(plan)
    problems = plan["problems"]
    name = os.path.basename(folder)
    parts = ["<!DOCTYPE html>", "<html lang=\"en\"><head><meta charset=\"utf-8\">",
             "<meta http-equiv=\"Content-Security-Policy\" content=\"%s\">" % page.POLICY,
             "<title>Campaign %s</title><style>%s td.best { background: #e6f4ea; } "
             ".verdict-better { color: #1a7f37; font-weight: 600; } .verdict-worse { color: #b42318; "
             "font-weight: 600; } div.wide { overflow-x: auto; }</style></head><body>" % (page.e(name), page.STYLE),
             "<h1>Campaign %s</h1>" % page.e(name)]
    total = len(plan["runs"])
    per_dimension = len(set(references.values())) > 1
    parts.append("<p>%d runs: %d configurations × %d program(s) × %d problems × %d seeds. "
                 "The reference is the first configuration, <strong>%s</strong>%s.</p>"
                 % (total, len(plan["configurations"]), len(plan["programs"]), len(problems), len(plan["seeds"]),
                    page.e(algorithms[0][1]),
                    ", in each dimension the first of that dimension; the instances of a dimension are pooled"
                    if per_dimension else ""))
    parts.append("<p class=\"note\">Programs: %s.</p>" % page.e("; ".join(
        "%s %s" % (program, ", ".join(sorted(found))) for program, found in sorted(versions.items()))))
    if missing:
        parts.append("<div class=\"banner\">%d of the %d runs are not finished; this page covers the finished "
                     "ones only.</div>" % (missing, total))
    parts.append("<p class=\"note\">Each configuration is compared with the reference on the final gap of every "
                 "repeat by the two-sided Mann-Whitney U test; the %d p-values of the campaign are Holm-corrected "
                 "together. A12 is the probability that a repeat of the configuration ends with a smaller gap "
                 "than one of the reference (0.5: no effect). \"better\" and \"worse\" need p (Holm) &lt; %g. "
                 "aRT counts the evaluations of every repeat, failed ones included, over the repeats that "
                 "reached the target. The best value of each column is marked.</p>" % (len(comparisons), ALPHA))

    summary = []
    tables = []
    for problem in problems:
        table, best = _problem_table(cells, algorithms, problem, comparisons, reference, references)
        if not table:
            continue
        cell = next(cells[(key, problem)] for key, _ in algorithms if (key, problem) in cells)
        wins = [c for c in comparisons if c.problem == problem and c.verdict() != "no significant difference"]
        verdicts = "; ".join("%s %s (A12 %.2f, p %s)" % (page.e(label_of(algorithms, c.algorithm)), c.verdict(),
                                                          c.a12, page.number(c.p_holm, 2)) for c in wins)
        summary.append("<tr><td>%d</td><td class=\"text\">%s</td><td class=\"text\">%s</td>"
                       "<td class=\"text\">%s</td></tr>"
                       % (problem, page.e(cell.name), page.e(best or "—"),
                          verdicts or "no configuration differs significantly from the reference"))
        optimum = "unknown: raw values are compared" if cell.optimum is None else page.number(cell.optimum, 8)
        optimum += {"exact": " (the function's exact minimum, against which the gaps are measured)",
                    "suite": " (the BBOB instance's)"}.get(cell.optimum_source, "")
        section = ["<h2 id=\"problem-%d\">Problem %d: %s</h2>" % (problem, problem, page.e(cell.name)),
                   "<p>%d dimensions, optimum %s.</p>" % (cell.dimensions, page.e(optimum)), table]
        lowest = min((cells[(key, problem)].below_optimum for key, _ in algorithms
                      if (key, problem) in cells and cells[(key, problem)].below_optimum is not None), default=None)
        if lowest is not None:
            section.append("<p class=\"banner\">A final value lies %s below the optimum, more than rounding "
                           "explains: check the optimum the gaps are measured against.</p>" % page.number(-lowest))
        svg = _ecdf_svg(cells, algorithms, problem=problem, reference=reference)
        if svg:
            section.append("<figure>%s<figcaption>Runtime ECDF over the 51 standard targets 10^2 to 10^-8, "
                           "a line per configuration.</figcaption></figure>" % svg)
        svg = _diversity_svg(cells, algorithms, problem)
        if svg:
            section.append("<figure>%s<figcaption>Diversity: the median over the repeats of the mean distance of "
                           "the particles to their centroid, divided by the bounds box's diagonal, a line per "
                           "configuration (runs with diversity_output = 1).</figcaption></figure>" % svg)
        tables.append("\n".join(section))
    parts.append("<h2 id=\"overview\">Which configuration wins where</h2>")
    parts.append("<table><tr><th>problem</th><th class=\"text\">name</th><th class=\"text\">lowest median "
                 "final gap (value where the optimum is unknown)</th>"
                 "<th class=\"text\">significant differences from the reference</th></tr>%s</table>"
                 % "".join(summary))
    overall = _ecdf_svg(cells, algorithms, problems=problems)
    if overall:
        parts.append("<figure>%s<figcaption>Runtime ECDF pooled over all problems (evaluations / dimension), "
                     "a line per configuration.</figcaption></figure>" % overall)
    parts.append(_ranks_section(cells, algorithms, problems))
    parts.extend(tables)
    parts.append("<h2>Configurations</h2><table><tr><th class=\"text\">configuration</th>"
                 "<th class=\"text\">settings</th></tr>%s</table>"
                 % "".join("<tr><td class=\"text\">%s</td><td class=\"text\">%s</td></tr>"
                           % (page.e(c["label"]), page.e(", ".join("%s = %s" % kv for kv in c["settings"].items())))
                           for c in plan["configurations"]))
    parts.append("<p class=\"note\">The table behind this page: results.csv beside the report folder.</p>")
    parts.append("</body></html>\n")
    return "\n".join(parts)


def write_report(arguments):
    folder, plan = store.planned_campaign(arguments.file)
    reference = None
    if getattr(arguments, "reference", None):
        try:
            reference = archive.read_reference(arguments.reference)
        except archive.ArchiveError as error:
            raise CampaignError("--reference: %s" % error)
    cells, table, missing, versions = collect(folder, plan)
    if not table:
        raise CampaignError("%s: no run has finished yet (pso_campaign run %s)" % (arguments.file, arguments.file))
    algorithms = compared_lines(plan)
    comparisons = compare(cells, algorithms, plan["problems"], reference_lines(plan))
    work = tempfile.mkdtemp(prefix=".report.", dir=folder)
    try:
        with open(os.path.join(work, "results.csv"), "w", newline="", encoding="utf-8") as stream:
            writer = csv.writer(stream, lineterminator="\n")
            writer.writerow(results_header(plan))
            writer.writerows(table)
        os.makedirs(os.path.join(work, "report"))
        with open(os.path.join(work, "report", "index.html"), "w", encoding="utf-8") as stream:
            stream.write(render(folder, plan, cells, comparisons, missing, versions, reference))
        os.replace(os.path.join(work, "results.csv"), os.path.join(folder, "results.csv"))
        target = os.path.join(folder, "report")
        if os.path.isdir(target):
            shutil.rmtree(target)
        os.rename(os.path.join(work, "report"), target)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if missing:
        print("pso_campaign: %d of the %d runs are not finished; the report covers the finished ones"
              % (missing, len(plan["runs"])), file=sys.stderr)
    print(os.path.join(folder, "report", "index.html"))
    return 0
