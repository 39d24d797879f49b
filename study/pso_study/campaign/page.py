"""pso_campaign report, the page: every figure (as files in figures/ and
inline), every table (as LaTeX and CSV in tables/ and as HTML) and
index.html, drawn and written from what compare computed; it computes
nothing itself. Per problem: the comparison with the reference, the
runtimes with their spread, fixed-budget curves and runtime ECDFs on the
problem's own scale (COCO's over the 51 targets for BBOB functions); over
all problems with three or more configurations the mean ranks, the
Friedman test and a critical-difference diagram."""
import os
from dataclasses import dataclass

from ..columns import target_label
from ..report import figures, page, plots, tables
from ..report.tables import Cell, Table
from .compare import (ALPHA, ART_INTERVAL, DRAWS, RUNTIME_QUANTILES, SCALE_TARGET_COUNT, TABLE_ONLY,
                      art_ratio_lines, bbob_ecdfs, campaign_dimensions, compared_lines, compared_problems,
                      comparisons_on, diversity_lines, family_sizes, line_groups, line_styles, lowest_below_optimum,
                      mean_ranks, plan_counts, pooled, pooled_lines, problem_dimension, problem_lines, problem_rows,
                      problems_in, reach, reference_lines, runtime_rows, winners)
from .file import EXTERNAL_PROBLEM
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


def group_note(groups, count):
    return ("The %d configurations are more than a legend can name: each line is the median, at each point, of "
            "a group of up to %d consecutive configurations (the legend names the first and the last of each), the "
            "tables give every configuration." % (count, len(groups[0][1])))


def _verdict_cell(comparison, is_reference):
    if comparison is None:
        return Cell("reference" if is_reference else "—")
    verdict = comparison.verdict()
    return Cell(verdict, markup='<span class="verdict-%s">%s</span>' % (verdict.split()[0], page.e(verdict)))


def comparison_table(cells, algorithms, problem, comparisons, reference=None, references=None):
    """The configurations on one problem: both tests against the reference,
    then success and aRT at each target. Returns (Table, the rows' cells)."""
    found = problem_rows(cells, algorithms, problem, comparisons, reference)
    if found is None:
        return None
    first, rows, keys = found.first, found.rows, found.keys
    targets = first.targets
    gap_word = "gap" if first.optimum is not None else "value"
    header = ["configuration", "repeats", "median final %s" % gap_word, "A12", "p (Holm)",
              "A12", "p (Holm)", "verdict"]
    groups = [("", 1), ("", 1), ("", 1), ("final %s vs reference" % gap_word, 2),
              ("runtime order vs reference", 2), ("", 1)]
    for j, target in enumerate(targets):
        header += ["success", "aRT"]
        groups.append(("Δf ≤ %s" % target_label(target, first.band if j == len(targets) - 1 else None), 2))
    body = []
    for index, (label, cell, rates, arts, median, comparison) in enumerate(rows):
        is_reference = index == 0 if references is None else references.get(keys[index]) == keys[index]
        line = [Cell(label + (" (reference)" if is_reference else "")), Cell(str(len(cell.rows))),
                Cell(page.number(median), index in found.best_median)]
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
            line.append(Cell(page.percent(rates[j]), index in found.best_rate[j]))
            line.append(Cell(page.number(float(arts[j])), index in found.best_art[j]))
        body.append(line)
    # A published algorithm on the same function and dimension: shown, not compared or marked.
    for label, n, rates, arts, _ in found.published:
        line = [Cell(label), Cell(str(n))] + [Cell("—")] * 5 + [Cell("published data set")]
        for j in range(len(targets)):
            line += [Cell(page.percent(rates[j])), Cell(page.number(float(arts[j])))]
        body.append(line)
    caption = ("%s: each configuration against the reference %s, on the final %s (two-sided "
               "Mann-Whitney U) and, where the optimum is known, on COCO's runtime order at the bench's "
               "tolerance (one-sided rank-sum tests); p Holm-corrected over the campaign; a verdict needs "
               "p < %g. Best values in bold, ties all bold (aRTs less than %d evaluations apart "
               "tie)." % (problem_title(problem, first), rows[0][0], gap_word, ALPHA, found.tolerance))
    table = Table("problem-%s-comparison" % slug(problem), caption, header, body, groups, text_columns=(0, 7))
    return table, rows


def runtime_table(cells, algorithms, problem):
    """aRT with its bootstrap interval and the simulated runtimes' quantiles
    at each target."""
    found = runtime_rows(cells, algorithms, problem)
    if found is None:
        return None
    first, lines = found
    header, groups = ["configuration"], [("", 1)]
    for j, target in enumerate(first.targets):
        header += ["aRT", "%d–%d %%" % tuple(100 * q for q in ART_INTERVAL)] + \
                  ["%d %%" % (100 * q) for q in RUNTIME_QUANTILES]
        groups.append(("Δf ≤ %s" % target_label(target, first.band if j == len(first.targets) - 1 else None),
                       2 + len(RUNTIME_QUANTILES)))
    body = []
    for label, at_targets in lines:
        line = [Cell(label)]
        for figures_at in at_targets:
            line += [Cell(page.number(figures_at.art)),
                     Cell("%s–%s" % tuple(page.number(v) for v in figures_at.interval))]
            line += [Cell(page.number(v)) for v in figures_at.quantiles]
        body.append(line)
    caption = ("%s: aRT with its %d–%d %% bootstrap interval, and the 10 %%, 50 %% and 90 %% "
               "quantiles of the runtime by simulated restarts (%d draws each, fixed seed), in evaluations; "
               "∞ where no repeat reached the target." % ((problem_title(problem, first),) + tuple(100 * q for q in ART_INTERVAL)
                                                         + (DRAWS,)))
    return Table("problem-%s-runtimes" % slug(problem), caption, header, body, groups)


def problem_figures(cells, algorithms, problem, styles, reference=None, groups=None):
    """Fixed-budget curves and the runtime ECDF over the problem's own
    targets, a line per configuration (or per group of GROUPS). Returns
    ([Job], captions {name: text})."""
    found = problem_lines(cells, algorithms, problem, styles, reference, groups)
    if found is None:
        return [], {}
    grid, gaps = found.grid, found.gaps
    jobs, captions = [], {}
    name = "problem-%s-fixed-budget" % slug(problem)
    jobs.append(figures.Job(name, plots.fixed_budget, (grid, found.fixed, gaps)))
    captions[name] = ("Fixed-budget view of problem %s: the median best %s so far over the repeats of each "
                      "configuration, with its quartile band, against evaluations." % (problem,
                                                                                       "gap" if gaps else "value"))
    if found.targets is not None:
        targets, scale = found.targets, found.scale
        name = "problem-%s-runtime-ecdf" % slug(problem)
        jobs.append(figures.Job(name, plots.ecdf, (grid, found.ecdf)))
        what = "gap" if gaps else "value"
        captions[name] = ("Runtime ECDF of problem %s over %d targets on the problem's own scale (as COCO's "
                          "runlength-based and IOHanalyzer's targets are chosen): %s from the median first recorded "
                          "%s over all configurations (%s) down to the best %s any configuration reached (%s), "
                          "%s; the fraction of (repeat, target) pairs reached within the evaluations."
                          % (problem, len(targets), "gaps" if gaps else "values", what, page.number(scale[1]),
                             what, page.number(scale[0]), "log-spaced" if gaps else "evenly spaced"))
    return jobs, captions


def bbob_ecdf_jobs(cells, algorithms, problems, styles, reference):
    """COCO's runtime ECDFs over the 51 targets in evaluations / dimension:
    per (function, dimension), and per dimension over all functions and over
    each of the five groups. Returns ([Job], captions, {problem: job name})."""
    jobs, captions, per_problem = [], {}, {}
    what = ("over COCO's 51 targets 10^2 ... 10^-8 of every (function, instance), against evaluations / dimension, "
            "a line per configuration%s; a cross marks each line's budget."
            % (" and the published data set (grey, dashed)" if reference is not None else ""))
    for dimension, grid, functions, problem_lines_, panels in bbob_ecdfs(cells, algorithms, problems, styles,
                                                                         reference):
        for problem, lines in problem_lines_:
            name = "problem-%s-runtime-ecdf" % slug(problem)
            jobs.append(figures.Job(name, ecdf_panels, ([(None, grid, lines)],)))
            captions[name] = "Runtime ECDF of function %d in %d-D %s" % (problem[0], dimension, what)
            per_problem[problem] = name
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
    return page.art_ratio_table(art_ratio_lines(cells, algorithms, functions, dimension, reference,
                                                published_baseline), dimension)


def pooled_ecdf(cells, algorithms, problems, styles, name="all-problems-runtime-ecdf", groups=None):
    """The runtime ECDF pooled over the problems, each on its own targets,
    against evaluations / dimension (a line per group of GROUPS)."""
    found = pooled_lines(cells, algorithms, problems, styles, groups)
    if found is None:
        return None
    grid, drawn = found
    return figures.Job(name, plots.ecdf, (grid, drawn, "function evaluations / dimension"))


def ranks(cells, algorithms, problems, dimension=None):
    """(Table, diagram Job, text) of the mean ranks over PROBLEMS (the blocks
    of the Friedman test: in a BBOB campaign each (function, dimension), of
    one DIMENSION where it is given), or None where the test does not apply."""
    found = mean_ranks(cells, algorithms, problems)
    if found is None:
        return None
    usable, order, cd = found.blocks, found.order, found.cd
    if dimension is not None:
        blocks = "%d functions in %d-D" % (len(usable), dimension)
    elif any(isinstance(p, tuple) for p in usable):
        blocks = "%d (function, dimension) pairs" % len(usable)
    else:
        blocks = "%d problems" % len(usable)
    text = ("Configurations ranked on each of the %s by median final gap (1 is best), then averaged. "
            "Friedman test: χ² = %s, p = %s. Nemenyi's critical difference at α = %g: %.2f (mean ranks closer "
            "than that are not told apart; the bars join such groups)." % (blocks, page.number(found.chi2),
                                                                           page.number(found.p, 3), ALPHA, cd))
    suffix = "" if dimension is None else "-D%d" % dimension
    ranks_table = Table("mean-ranks" + suffix, text, ["configuration", "mean rank"],
                        [[Cell(label), Cell("%.2f" % rank, i in found.best)] for i, (label, rank) in enumerate(order)])
    data = (["configuration", "mean rank", "critical difference"], [(label, rank, cd) for label, rank in order])
    return ranks_table, figures.Job("critical-difference%s-wide" % suffix, critical_difference,
                                    (found.labels, found.mean, cd), data=data), text


def diversity_job(cells, algorithms, problem, styles, groups=None):
    """The median spread of each configuration's repeats on PROBLEM, from
    the runs that wrote a diversity trace; None without any."""
    found = diversity_lines(cells, algorithms, problem, styles, groups)
    if found is None:
        return None
    return figures.Job("problem-%s-diversity" % slug(problem), plots.spread_lines, found)


def winners_table(cells, algorithms, problems, comparisons, references=None):
    """Which configuration wins where: every configuration tied for the
    lowest median final gap, every one tied for the best success (then aRT)
    at the bench's tolerance, and the significant verdicts."""
    body = []
    for problem, name, lowest, own, verdicts in winners(cells, algorithms, problems, comparisons, references):
        where = [Cell(str(problem[0])), Cell(str(problem[1]))] if isinstance(problem, tuple) else [Cell(str(problem))]
        body.append(where + [Cell(name), Cell(lowest), Cell(own),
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


@dataclass
class Content:
    """The page's figures (as jobs, with their captions) and tables, by section."""
    jobs: list
    captions: dict
    sections: list      # (problem, its first cell, comparison Table, runtime Table or None, figure names)
    tables: list        # every table, as written to tables/
    winners: Table
    pooled_jobs: list
    ratio_tables: list
    ranked_all: list    # (dimension or None, (Table, Job, text))


def render(title, plan, cells, comparisons, missing, total, versions, formats, work, reference=None,
           published_baseline=False):
    """The page's HTML; the figures and tables are written into WORK."""
    content = page_content(plan, cells, comparisons, reference, published_baseline)
    inline = figures.render(content.jobs, os.path.join(work, "figures") if formats else None, formats)
    tables.write(content.tables, os.path.join(work, "tables"))
    return page_html(title, plan, cells, comparisons, missing, total, versions, formats, content, inline)


def page_content(plan, cells, comparisons, reference=None, published_baseline=False):
    """Every figure and table of the page, from what compare computed."""
    algorithms = compared_lines(plan)
    references = reference_lines(plan)
    problems = compared_problems(plan)
    # A BBOB campaign's dimensions: every comparison stays within one.
    dimensions = campaign_dimensions(problems)
    styles = line_styles([key for key, _ in algorithms])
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
    if not dimensions:
        job = pooled_ecdf(cells, algorithms, problems, styles, "all-problems-runtime-ecdf", groups)
        if job:
            pooled_jobs.append(job)
            jobs.append(job)
            captions[job.name] = ("Runtime ECDF pooled over all problems, each on its own %d targets (see the "
                                  "problems' ECDFs), against evaluations / dimension, a line per configuration."
                                  % SCALE_TARGET_COUNT)
    ratio_tables = [t for t in (art_ratio_table(cells, algorithms, problems, d, reference, published_baseline)
                                for d in dimensions) if t is not None]
    all_tables += ratio_tables
    ranked_all = []
    for dimension in ([None] + dimensions) if dimensions else [None]:
        ranked = ranks(cells, algorithms, problems_in(problems, dimension), dimension)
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
    return Content(jobs, captions, sections, all_tables, winners, pooled_jobs, ratio_tables, ranked_all)


def page_html(title, plan, cells, comparisons, missing, total, versions, formats, content, inline):
    """The page itself: its text, the tables as HTML and the figures inline."""
    algorithms = compared_lines(plan)
    problems = compared_problems(plan)
    dimensions = campaign_dimensions(problems)
    captions, winners, pooled_jobs = content.captions, content.winners, content.pooled_jobs
    ratio_tables, ranked_all, sections = content.ratio_tables, content.ranked_all, content.sections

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
    own, instances = plan_counts(plan)
    if dimensions:
        parts.append("<p>%d runs: %d configurations × %d program(s) × %d functions × %d dimensions × %d instances "
                     "× %d seeds. The reference is the first configuration, <strong>%s</strong>; every comparison "
                     "is made among the configurations on one function in one dimension (its instances pooled), "
                     "and the ranks over the functions are blocked by function and dimension.</p>"
                     % (total, own, len(plan["programs"]), len(plan["problems"]), len(dimensions),
                        instances, len(plan["seeds"]), page.e(algorithms[0][1])))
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
        lowest = lowest_below_optimum(cells, algorithms, problem)
        if lowest is not None:
            parts.append("<p class=\"banner\">A final value lies %s below the optimum, more than rounding "
                         "explains: check the optimum the gaps are measured against.</p>" % page.number(-lowest))
        here = comparisons_on(comparisons, problem)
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
    least, weakest, tests, needed = reach(comparisons, sizes)
    repeats = "%d and %d repeats" % weakest.repeats if weakest.repeats[0] != weakest.repeats[1] \
        else "%d repeats each" % weakest.repeats[0]
    text = ("The least p (Holm) a comparison %s can reach, with %s and %d tests corrected together, "
            "is %s." % ("of this campaign" if scope == "campaign" else "on this problem", repeats, tests,
                        page.number(least, 3)))
    if least < ALPHA:
        return '<p class="note reach">%s</p>' % page.e(text)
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
