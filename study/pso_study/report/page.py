"""The report page: one self-contained HTML file (styles inline, figures as
inline SVG, no script, no network). Every text that comes from the run's
files or the folder's name is escaped here, and the page forbids scripts and
outside resources through its content security policy, so a crafted run
folder cannot put markup or script into it.

API:
  render(view) -> str           view: report.summary.ReportView
  number(x, digits=4) -> str    the page's way of showing a number
  art_ratio_table(lines, dimension, compared) -> tables.Table  COCO's aRT ratios (pso_campaign's too)
"""

from __future__ import annotations

import html
import math

from .. import analysis, programs
from . import tables

STYLE = """
body { font-family: system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; margin: 1.5em auto;
       max-width: 72em; padding: 0 1em; color: #1d232b; background: #fff; line-height: 1.4; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; } h2 { margin-top: 2em; border-bottom: 2px solid #dde3ea; }
h3 { font-size: 1em; margin: 1.2em 0 0.3em; }
table { border-collapse: collapse; margin: 0.5em 0 1em; font-size: 0.9em; }
th, td { border: 1px solid #d0d7de; padding: 0.2em 0.6em; text-align: right; }
td { white-space: nowrap; } th { background: #f2f5f8; min-width: 3em; } td.text, th.text { text-align: left; white-space: normal; min-width: 6em; }
td.text { overflow-wrap: anywhere; }
div.wide { max-width: 100%; overflow-x: auto; margin: 0.5em 0 1em; }
div.wide > table { margin: 0; }
div.wide tr > :first-child { position: sticky; left: 0; z-index: 1; background: #fff; box-shadow: 1px 0 0 #d0d7de; }
div.wide tr > th:first-child { background: #f2f5f8; }
div.wide td.best:first-child { background: #fff; }
.banner { background: #fff4d6; border: 1px solid #e0b84a; padding: 0.5em 0.8em; margin: 1em 0; }
.note { color: #4d5966; font-size: 0.9em; }
.figures { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; max-width: 100%; } figcaption { font-size: 0.85em; color: #4d5966; max-width: 40em; }
figure svg { max-width: 100%; height: auto; }
figcaption .files { white-space: nowrap; }
pre { background: #f6f8fa; padding: 0.6em; overflow-x: auto; font-size: 0.85em; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 0.1em 1em; }
dl.facts dt { font-weight: 600; } dl.facts dd { margin: 0; overflow-wrap: anywhere; }
@media print {
  body { max-width: none; margin: 0; padding: 0; font-size: 9pt; }
  h2 { break-after: avoid; } h3 { break-after: avoid; }
  figure, tr, dl.facts { break-inside: avoid; }
  div.wide { overflow: visible; }
  div.wide tr > :first-child { position: static; box-shadow: none; }
  th, td { white-space: normal; } td { overflow-wrap: normal; }
  figure svg { width: 8.5cm; }
  a { color: inherit; text-decoration: none; } .files { display: none; }
  details > pre { white-space: pre-wrap; }
}
"""

POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:"


def e(text) -> str:
    text = str(text)
    # A folder or file name that is not UTF-8 (a Latin-1 name on disk) comes
    # from the file system with surrogates, which the UTF-8 page cannot hold.
    text = text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return html.escape(text, quote=True)


def number(x, digits: int = 4) -> str:
    if x is None:
        return "—"
    if isinstance(x, float):
        if math.isnan(x):
            return "NaN"
        if math.isinf(x):
            return "∞" if x > 0 else "−∞"
        return f"{x:.{digits}g}"
    return str(x)


def percent(x) -> str:
    """A rate in whole percent, with more decimals only where rounding would
    show some successes as 0 % or some failures as 100 %."""
    if x is None or (isinstance(x, float) and math.isnan(x)):
        return "—"
    value = 100 * x
    digits = 0
    while digits < 12 and 0 < value < 100 and float(f"{value:.{digits}f}") in (0, 100):
        digits += 1
    return f"{value:.{digits}f} %"


class Markup(str):
    """A cell this module built itself, already escaped."""


def _table(head, rows, text_columns=(0,)) -> str:
    def cell(tag, i, value):
        cls = ' class="text"' if i in text_columns else ""
        return f"<{tag}{cls}>{value if isinstance(value, Markup) else e(value)}</{tag}>"
    out = ['<div class="wide"><table>', "<tr>" + "".join(cell("th", i, h) for i, h in enumerate(head)) + "</tr>"]
    for row in rows:
        out.append("<tr>" + "".join(cell("td", i, v) for i, v in enumerate(row)) + "</tr>")
    out.append("</table></div>")
    return "\n".join(out)


def figure_links(name: str, formats) -> str:
    """Links to a figure's files in figures/."""
    if not formats:
        return ""
    links = " · ".join(f'<a href="figures/{e(name)}.{kind}">{kind.upper()}</a>' for kind in formats)
    return f' <span class="files">{links}</span>'


def figure(svg: str, caption: str, kind: str, name: str = "", formats=()) -> str:
    """A figure with its caption (escaped) and links to its files. The SVG
    is matplotlib's, which escapes every text it draws."""
    return (f'<figure class="plot" data-plot="{e(kind)}">\n{svg}\n<figcaption>{e(caption)}'
            f'{figure_links(name, formats)}</figcaption></figure>')


def _figure(view, name: str, caption: str, kind: str) -> str:
    return figure(view.inline[name], caption, kind, name, view.formats)


def art_ratio_table(lines, dimension: int, compared: str = "each configuration's") -> tables.Table | None:
    """COCO's table of aRT ratios in DIMENSION from analysis.art_ratio_lines:
    per function the baseline's aRT in evaluations, every other line's aRT
    over it (COMPARED names them in the caption), and the successes, at five
    targets; None without lines."""
    if not lines:
        return None
    header, groups = ["f", "configuration"], [("", 1), ("", 1)]
    for target in analysis.RATIO_TARGETS:
        header += ["aRT", "succ."]
        groups.append(("Δf ≤ 1e%d" % round(math.log10(target)), 2))
    body = []
    for line in lines:
        row = [tables.Cell(str(line.function)), tables.Cell(line.label + (" (baseline)" if line.is_baseline else ""))]
        for j in range(len(analysis.RATIO_TARGETS)):
            if line.is_baseline:
                text = number(float(line.arts[j]), 2)
            elif math.isnan(line.ratios[j]):
                text = "∞" if math.isinf(line.arts[j]) else "base ∞"
            else:
                text = number(float(line.ratios[j]), 2)
            row.append(tables.Cell(text, line.best[j] and math.isfinite(line.arts[j]), line.marks[j]))
            row.append(tables.Cell("%d/%d" % (line.successes[j], line.runs)))
        body.append(row)
    baseline = next(line.label for line in lines if line.is_baseline)
    caption = ("aRT ratios in %d-D: per function the baseline's aRT in evaluations (%s), then %s "
               "aRT divided by it, and the runs that reached the target, at five targets; the lowest aRT of each "
               "function bold (ties all bold); ↓ (↑): reaches the target significantly sooner (later) than the "
               "baseline, by the runtime order's one-sided rank-sum tests, Holm-corrected over the table, "
               "p < %g; \"base ∞\": the baseline never reached the target." % (dimension, baseline, compared,
                                                                           analysis.ALPHA))
    return tables.Table("art-ratios-D%d" % dimension, caption, header, body, groups, text_columns=(1,))


def overview_table(view) -> tables.Table:
    rows = []
    for s in view.summaries:
        own = s.own_row
        rows.append([tables.Cell(s.anchor_label, markup=f'<a href="#{e(s.anchor)}">{e(s.anchor_label)}</a>'),
                     s.problem.name, s.problem.dimensions, number(s.problem.optimum, 10),
                     s.ended, s.ratio_text, percent(own.success) if own else "—",
                     number(own.art) if own and own.art is not None else "—",
                     number(s.final_quantiles[1]) if s.final_quantiles is not None else "—"])
    head = ["problem", "name", "D", "optimum", "repeats", "bench convergence ratio",
            "success at own tolerance", "aRT at own tolerance", "median final " + ("gap" if view.any_optimum else "value")]
    caption = (f"Run {view.run.prefix} of {view.run.program}: per problem the repeats, the bench's convergence ratio, "
               "success rate and aRT (evaluations) at the bench's own tolerance, and the median final "
               + ("gap to the optimum." if view.any_optimum else "value."))
    return tables.Table("overview", caption, head, rows, text_columns=(1,))


def target_table(view, s) -> tables.Table | None:
    if not s.target_rows:
        return None
    head = ["target Δf", "repeats reaching it", "success rate", "aRT (evaluations)"]
    rows = [[t.label, f"{t.successes}/{s.ended}", percent(t.success),
             number(t.art) if t.art is not None else "needs the history"] for t in s.target_rows]
    if s.reference_arts is not None:
        head.append(f"aRT of {s.reference_name} ({s.reference_runs} runs)")
        for row, art in zip(rows, s.reference_arts):
            row.append(number(art))
    caption = (f"Problem {s.problem.number} ({s.problem.name}): repeats reaching each target on the gap f − f*, "
               "success rate and aRT" + ("." if view.history_present else
                                          " (without the history a target counts as reached when the final value "
                                          "reaches it)."))
    return tables.Table(f"problem-{s.problem.index + 1:02d}-p{s.problem.number}-targets", caption, head, rows)


def ratio_tables(view) -> list:
    """The aRT ratio table of each dimension of a BBOB run against the published data set."""
    return [t for d in view.bbob if (t := art_ratio_table(d.ratio_lines, d.dimension, "the run's")) is not None]


def report_tables(view) -> list:
    """The page's tables that are also files: the overview, the aRT ratio and the target tables."""
    return [overview_table(view)] + ratio_tables(view) + [t for s in view.summaries
                                                          if (t := target_table(view, s)) is not None]


def _table_with_files(view, table) -> str:
    links = ""
    if "tables/" in view.files_written:
        links = (f'<p class="note files">Table files: <a href="tables/{e(table.name)}.tex">LaTeX</a> · '
                 f'<a href="tables/{e(table.name)}.csv">CSV</a></p>')
    return tables.html(table) + links


def _coco_what(published_name=None, functions=None) -> str:
    """What COCO's runtime ECDFs of a BBOB run show, for their captions: the
    run's line and the published data set's, where it holds FUNCTIONS of
    the figure (all of them when None)."""
    published = ""
    if published_name is not None and functions != []:
        published = (f" and the published data set {published_name} (grey, dashed"
                     + (f"; over the functions it holds: {', '.join('f%d' % f for f in functions)})" if functions else ")"))
    return ("over COCO's 51 targets 10^2 ... 10^-8 on the gap f − f*, against evaluations / dimension: the fraction "
            f"of (repeat, target) pairs of the run{published} reached; a cross marks each line's budget.")


def _bbob_overview(view) -> list:
    """Per dimension of a BBOB run: COCO's aggregates over all its functions
    and over each function group, and the aRT ratios to a published data set."""
    parts = []
    tables_by_dimension = {int(t.name.rsplit("-D", 1)[1]): t for t in ratio_tables(view)}
    for d in view.bbob:
        parts.append(f'<h3 id="coco-D{d.dimension}">COCO\'s aggregates in {d.dimension}-D</h3>')
        held = None if d.published == d.functions else d.published
        for name in d.figures:
            if name.endswith("-wide"):
                caption = (f"Runtime ECDFs in {d.dimension}-D aggregated over all functions and over each of "
                           f"COCO's function groups the run covers ({'; '.join(d.groups)}), each function weighing "
                           f"the same, {_coco_what(view.reference_name, held)}")
            else:
                caption = (f"Runtime ECDF aggregated over the run's {len(d.functions)} functions in {d.dimension}-D "
                           f"(each function weighing the same) {_coco_what(view.reference_name, held)}")
            if view.inline.get(name):
                parts.append(_figure(view, name, caption, "coco-ecdf"))
        table = tables_by_dimension.get(d.dimension)
        if table is not None:
            parts += [f'<p class="note">{e(table.caption)}</p>', _table_with_files(view, table)]
    return parts


def _overview(view) -> str:
    parts = ['<section id="overview"><h2>Overview</h2>', _table_with_files(view, overview_table(view))]
    if view.bbob:
        parts += _bbob_overview(view)
    elif view.overview_figures:
        parts.append(_figure(view, view.overview_figures[0],
                             "Runtime ECDF over all problems: the fraction of (repeat, target) pairs reached, "
                             "51 targets from 1e2 down to 1e-8 on the gap f − f*, against evaluations divided "
                             "by the problem's dimension. Bold: all problems pooled; thin: each problem, in its colour "
                             "throughout the report.", "overview-ecdf"))
        for name in view.overview_figures[1:]:
            parts.append(_figure(view, name, "Legend of the runtime ECDF over all problems.", "overview-legend"))
    elif view.history_present:
        parts.append('<p class="note">No problem of this run has a known optimum: runtimes to targets need one '
                     '(give --optimum VALUE for problem 21).</p>')
    parts.append("</section>")
    return "\n".join(parts)


def _optimum_text(p) -> str:
    """The optimum the gaps use, and where it comes from."""
    if p.optimum is None:
        return "not known"
    text = repr(float(p.optimum))
    if p.optimum_source == "exact":
        text += " (the function's exact minimum"
        if p.catalogue_optimum is not None and p.catalogue_optimum != p.optimum:
            text += f"; the catalogue lists {number(p.catalogue_optimum, 10)}, which the bench's band uses"
        return text + ")"
    return text + {"catalogue": " (the catalogue's)", "given": " (given with --optimum)",
                   "suite": f" (the optimum of BBOB instance {p.instance})"}.get(p.optimum_source, "")


def _problem_section(view, s) -> str:
    p = s.problem
    parts = [f'<section class="problem" id="{e(s.anchor)}">',
             f"<h2>Problem {e(p.number)}: {e(p.name)}</h2>",
             '<dl class="facts">',
             f"<dt>dimensions</dt><dd>{e(p.dimensions)}</dd>",
             *([f"<dt>suite</dt><dd>BBOB, function {e(p.number)}, instance {e(p.instance)}</dd>"] if p.suite == programs.BBOB
               else []),
             f"<dt>optimum f*</dt><dd>{e(_optimum_text(p))}</dd>",
             f"<dt>bench tolerance band</dt><dd>{e(number(p.band, 6))}</dd>",
             f"<dt>stopping</dt><dd>{e(s.stopping_text)}</dd>",
             f"<dt>repeats</dt><dd>{e(s.ended)} ended of {e(p.section.repeats_declared)}</dd>",
             f"<dt>bench convergence ratio</dt><dd>{e(s.ratio_text)}</dd>",
             "</dl>"]
    if not p.finished:
        parts.append('<p class="banner">This problem did not finish: the run was interrupted after the repeats '
                     'listed here.</p>')
    if s.not_numbers:
        parts.append('<p class="banner">The values of this problem are not numbers (NaN, or infinite only): '
                     'there is nothing to draw, and its figures are left out.</p>')
    if p.below_optimum is not None:
        parts.append(f'<p class="banner">Warning: a final value lies {e(f"{-p.below_optimum:.3g}")} below the '
                     'optimum, more than rounding explains: check the optimum the gaps are measured '
                     'against.</p>')
    if p.optimum is None:
        parts.append('<p class="note">No known optimum: values are shown raw, without gaps or targets. '
                     'Give pso_report --optimum VALUE to measure against one.</p>')
    if s.target_rows:
        parts += ["<h3>Precision targets</h3>", _table_with_files(view, target_table(view, s))]
        if not view.history_present:
            parts.append('<p class="note">Without the history a target counts as reached when the final value '
                         'reaches it.</p>')
    if s.final_quantiles is not None:
        what = "gap f − f*" if p.optimum is not None else "value f"
        q1, median, q3 = s.final_quantiles
        parts += [f"<h3>Final {e(what)} over the repeats</h3>",
                  _table(["lower quartile", "median", "upper quartile"],
                         [[number(q1), number(median), number(q3)]], text_columns=())]
    if s.best is not None:
        head = ["", "repeat", "final value", "gap", "evaluations", "converged"]
        rows = [[label, r.repeat, number(r.final_value, 10), number(r.gap), r.evaluations,
                 "yes" if r.converged else "no"] for label, r in (("best", s.best), ("worst", s.worst))]
        parts += ["<h3>Best and worst repeat</h3>", _table(head, rows)]
    figures = []
    if "convergence" in s.figures:
        figures.append(_figure(view, s.figures["convergence"],
                               ("Gap of the swarm best to the optimum" if p.optimum is not None else
                                "Swarm best value") + " against evaluations: each repeat thin, the median and the "
                               "quartile band of the repeats bold." + (" Gaps at or below 1e-12 (the history's "
                               "resolution) are drawn at 1e-12." if p.optimum is not None else ""),
                               "convergence"))
    if "runtime-ecdf" in s.figures and view.bbob and p.suite == programs.BBOB:
        figures.append(_figure(view, s.figures["runtime-ecdf"], f"Runtime ECDF of function {p.number} in "
                               f"{p.dimensions}-D {_coco_what(s.reference_name)}", "ecdf"))
    elif "runtime-ecdf" in s.figures:
        figures.append(_figure(view, s.figures["runtime-ecdf"], "Runtime ECDF over the 51 standard targets 1e2 to 1e-8: the fraction "
                                           "of (repeat, target) pairs reached within the evaluations.", "ecdf"))
    if "final-values" in s.figures:
        figures.append(_figure(view, s.figures["final-values"], "Final " + ("gap" if p.optimum is not None else "value") +
                               " of each repeat.", "final-values"))
    if "diversity" in s.figures:
        figures.append(_figure(view, s.figures["diversity"], "Diversity of the swarm against evaluations: the mean distance of "
                                                "the particles to their centroid and their mean velocity length, "
                                                "both divided by the bounds box's diagonal; the median of the "
                                                "repeats as a line, their quartiles as a band.", "diversity"))
    if figures:
        parts.append('<div class="figures">' + "\n".join(figures) + "</div>")
    parts.append("</section>")
    return "\n".join(parts)


def render(view) -> str:
    run = view.run
    title = f"pso_report: {run.prefix}"
    parts = ["<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
             f'<meta http-equiv="Content-Security-Policy" content="{POLICY}">',
             '<meta name="viewport" content="width=device-width, initial-scale=1">',
             f"<title>{e(title)}</title>", f"<style>{STYLE}</style>", "</head>", "<body>",
             f"<h1>Run {e(run.prefix)}</h1>",
             '<dl class="facts">',
             f"<dt>folder</dt><dd>{e(view.folder_shown)}</dd>",
             f"<dt>program</dt><dd>{e(run.program)}</dd>",
             f"<dt>catalogue</dt><dd>{e(view.catalogue_text)}</dd>"]
    for label, value in view.settings_facts:
        parts.append(f"<dt>{e(label)}</dt><dd>{e(value)}</dd>")
    parts.append(f"<dt>final values</dt><dd>{e(view.value_source_text)}</dd>")
    parts.append("</dl>")
    if run.partial:
        parts.append('<p class="banner" id="partial">Partial run: the solution file ends without the copy of the '
                     'script, so the run was interrupted. This report covers the repeats that ended.</p>')
    for note in view.notes:
        parts.append(f'<p class="note">{e(note)}</p>')
    if not view.history_present:
        parts.append('<p class="banner" id="no-history">This run has no history file: convergence curves and '
                     'runtimes (aRT, ECDF) need history_output = 1 in the script. Shown below are the '
                     'statistics of the final values from the solution file.</p>')
    parts.append(_overview(view))
    for summary in view.summaries:
        parts.append(_problem_section(view, summary))
    files = [("repeats.csv", "one row per repeat"), ("curves.csv", "one row per history line"),
             ("tables/", "the overview" + (", the aRT ratio and the" if ratio_tables(view) else " and the") +
              " target tables as LaTeX (booktabs) and CSV"),
             ("figures/", "every figure as " + ", ".join(k.upper() for k in view.formats) + " files"),
             ("ioh/", "IOHprofiler export for IOHanalyzer" + (
                 ": final values only, one row per repeat at its last evaluation (--ioh-from-final)"
                 if view.ioh_from_final else ""))]
    parts.append('<h2 id="files">Files of this report</h2><ul>')
    for name, what in files:
        if name in view.files_written:
            parts.append(f'<li><a href="{e(name)}">{e(name)}</a>: {e(what)}</li>')
    parts.append("</ul>")
    if "ioh/" not in view.files_written:
        parts.append('<p class="note" id="no-ioh">No IOHprofiler export: without the history the files do not '
                     'tell at which evaluation a repeat found its final value, and an export would date every '
                     'find to the repeat\'s last evaluation. pso_report --ioh-from-final writes that form '
                     'anyway and says so in its metadata.</p>')
    if run.solution.script_text is not None:
        parts.append("<details><summary>The run's script</summary><pre>" + e(run.solution.script_text) +
                     "</pre></details>")
    parts.append(f'<p class="note">Written by pso_report from {e(run.prefix)}.solution'
                 + (f" and {e(run.prefix)}.history" if view.history_present else "") + ".</p>")
    parts += ["</body>", "</html>", ""]
    return "\n".join(parts)
