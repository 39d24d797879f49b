"""Figures as files and as the page's inline SVG, drawn once each: the look
every figure of the study tools shares (sized for one column of a
two-column paper, 8.5 cm wide, or 17 cm for a figure* across both columns,
text as text, fonts embedded in the PDF, a colour cycle safe for colour-blind
readers), the tick and legend rules that keep a figure readable at that
size, the points of each figure's lines as CSV beside its files, and the
rendering of many figures in one pool of processes. Most of a small
figure's time is matplotlib making objects (axes, a tick of three lines and
two texts for every tick location): a process draws its figures on one
figure again and again, and asks for the ticks in view only.

API:
  FORMATS, DEFAULT_FORMATS: the file formats a figure can be written in
  parse_formats(text) -> tuple of formats (ValueError naming a bad one)
  new_figure(height=None) -> (figure, axes) at the paper's column width (a
      figure drawn and saved before, cleared, where this process has one)
  WIDE_WIDTH: the width of a figure across both columns (17 cm)
  line_style(index) -> {"color", "linestyle"}: the index-th of the cycle
  line_styles(keys) -> {key: style}: compared configurations' colours
      (CONFIGURATION_COLOURS); PUBLISHED_STYLE: a published data set's grey, dashed
  plain(text) -> text that matplotlib draws as it stands (no mathtext)
  label_log_axis(axes, which): at least two labelled ticks on a log axis
  InView(locator): LOCATOR's ticks that lie in the view, the ones drawn
  place_legend(axes, count): inside when few lines, outside when many
  widen_for_legend(figure, factor): room for a legend outside the axes
  legend_below(figure, axes, handles, labels): a legend under the axes, in the width
  figure_data(figure) -> (header, rows): the points of every labelled line
  svg_text(figure) -> str   the figure as an <svg> element; closes it
  Job(name, draw, args): a figure to draw, draw(*args) -> figure or None
  render(jobs, folder, formats, workers=None) -> {name: inline SVG}, files in folder
  FIGURES_PER_WORKER: the figures a worker process is started for
"""

from __future__ import annotations

import concurrent.futures
import csv
import ctypes
import dataclasses
import functools
import io
import math
import multiprocessing
import os
import re
import signal
import textwrap

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.artist import Artist  # noqa: E402
from matplotlib.ticker import Formatter, Locator, LogLocator, NullLocator  # noqa: E402

FORMATS = ("pdf", "svg", "png")
DEFAULT_FORMATS = ("pdf", "svg")
COLUMN_WIDTH = 8.5 / 2.54  # inches: one column of a two-column paper
WIDE_WIDTH = 17.0 / 2.54   # inches: both columns (figure*)
HEIGHT = COLUMN_WIDTH * 0.68
PNG_DPI = 300
# Okabe and Ito's eight colours, told apart by readers with any common
# colour-vision deficiency; beyond eight the line style changes too.
PALETTE = ("#0072B2", "#E69F00", "#009E73", "#CC79A7", "#56B4E9", "#D55E00", "#F0E442", "#999999")
LINE_STYLES = ("-", "--", ":", "-.")
# The compared configurations' colours: Okabe and Ito's without their grey,
# which is the published data sets'; beyond them the line style changes too.
CONFIGURATION_COLOURS = tuple(c for c in PALETTE if c != "#999999")
PUBLISHED_STYLE = {"color": "#999999", "linestyle": "--"}
# Legends with more entries than this go outside the axes.
LEGEND_INSIDE = 6

plt.rcParams.update({
    "svg.fonttype": "none",  # text stays text in the SVG: searchable, editable, selectable
    "pdf.fonttype": 42,      # TrueType fonts embedded whole in the PDF
    "svg.hashsalt": "pso-study",
    "font.size": 7,
    "axes.titlesize": 7,
    "axes.labelsize": 7,
    "legend.fontsize": 6,
    "xtick.labelsize": 6.5,
    "ytick.labelsize": 6.5,
    "axes.grid": True,
    "grid.alpha": 0.3,
    "grid.linewidth": 0.5,
    "lines.linewidth": 1.0,
    "axes.linewidth": 0.6,
    "figure.dpi": 100,
    "axes.prop_cycle": matplotlib.cycler(color=PALETTE),
})


# Tables of a TrueType font that a PDF never reads: text in a PDF is placed
# glyph by glyph, laid out before it is written.
_LAYOUT_TABLES = ["GSUB", "GPOS", "GDEF", "JSTF", "MATH", "kern", "morx", "FFTM", "PfEd", "BDF"]


# Subsets made in this process, by font and set of characters: the figures
# of a report share a few sets (their labels and digits), and making one
# reads the whole font (its glyphs, character map and glyph names).
_SUBSETS = {}


def _glyph_subset(fontfile, characters):
    """The subset of FONTFILE a PDF figure embeds, without the layout tables:
    parsing them was most of the time a small figure took to write."""
    key = (fontfile, frozenset(characters))
    if key not in _SUBSETS:
        _SUBSETS[key] = _make_glyph_subset(fontfile, characters).getvalue()
    return io.BytesIO(_SUBSETS[key])


def _make_glyph_subset(fontfile, characters):
    from fontTools import subset
    options = subset.Options(glyph_names=True, recommended_glyphs=True)
    options.drop_tables += _LAYOUT_TABLES
    options.layout_features = []
    if fontfile.endswith(".ttc"):
        options.font_number = 0
    with subset.load_font(fontfile, options) as font:
        subsetter = subset.Subsetter(options=options)
        subsetter.populate(text=characters)
        subsetter.subset(font)
        buffer = io.BytesIO()
        font.save(buffer, reorderTables=False)
        return buffer


def _lean_pdf_fonts():
    """Before the first PDF: its font subsets without the layout tables (the
    PDF backend, and the font tools it loads, only where PDFs are written)."""
    from matplotlib.backends import _backend_pdf_ps
    if getattr(_backend_pdf_ps, "get_glyphs_subset", _glyph_subset) is not _glyph_subset:
        _backend_pdf_ps.get_glyphs_subset = _glyph_subset


def parse_formats(text: str) -> tuple:
    chosen = tuple(dict.fromkeys(part.strip().lower() for part in text.split(",") if part.strip()))
    bad = [f for f in chosen if f not in FORMATS]
    if bad or not chosen:
        raise ValueError(f"unknown figure format {bad[0]!r} (choose from {', '.join(FORMATS)})" if bad
                         else "no figure format given")
    return chosen


_SUPERSCRIPT = str.maketrans("0123456789-.", "⁰¹²³⁴⁵⁶⁷⁸⁹⁻·")


class PowerFormatter(Formatter):
    """Log tick labels as 10 with a superscript exponent in plain text (2×10⁻³
    on labelled minor ticks): no mathtext to lay out, and the same text in
    every file format. Unlabelled minor ticks with LABEL_MINOR off."""

    def __init__(self, label_minor: bool = True):
        self.label_minor = label_minor

    def __call__(self, x, pos=None):
        if not (x > 0 and math.isfinite(x)):
            return ""
        exponent = math.floor(math.log10(x) + 1e-9)
        coefficient = x / 10.0 ** exponent
        power = "10" + str(exponent).translate(_SUPERSCRIPT)
        if abs(coefficient - 1) < 1e-6:
            return power
        return f"{coefficient:.3g}×{power}" if self.label_minor else ""


# Fixed margins, in inches: the tick labels and axis labels fit them, and no
# layout pass has to measure every text of the figure.
_MARGINS = {"left": 0.46, "right": 0.1, "bottom": 0.36, "top": 0.08}


def fit_margins(figure, right: float | None = None):
    width, height = figure.get_size_inches()
    figure.subplots_adjust(left=_MARGINS["left"] / width, bottom=_MARGINS["bottom"] / height,
                           right=1 - (right if right is not None else _MARGINS["right"]) / width,
                           top=1 - _MARGINS["top"] / height)


# Figures of one axes drawn and saved, ready to draw again (this process's
# own): a new figure costs its axes and, drawn, a tick object (three lines,
# two texts) for every tick, most of the time a small figure takes.
_SPARE = []


def new_figure(height: float | None = None):
    size = (COLUMN_WIDTH, height or HEIGHT)
    if _SPARE:
        figure, axes = _SPARE.pop()
        figure.set_size_inches(size)
        _clear(axes)
    else:
        figure, axes = plt.subplots(figsize=size)
        figure._pso_spare = axes
    fit_margins(figure)
    return figure, axes


def _clear(axes):
    """AXES as new, by matplotlib's own clearing, but for the ticks it made:
    each is placed and labelled anew when drawn, and its grid line's clip
    (the axes' frame, in axes coordinates) is that of a new one."""
    axes_ = (axes.xaxis, axes.yaxis)
    for axis in axes_:
        # Instance attributes, for the clearing only: the tick lists stay.
        axis.reset_ticks = _no_new_ticks
        axis.set_clip_path = functools.partial(_clip_axis_only, axis)
    try:
        axes.cla()
        # The spines are placed now, which would else drop the ticks at drawing.
        for spine in axes.spines.values():
            spine.get_position()
    finally:
        for axis in axes_:
            del axis.reset_ticks, axis.set_clip_path


def _no_new_ticks():
    pass


def _clip_axis_only(axis, clippath, transform=None):
    Artist.set_clip_path(axis, clippath, transform)
    axis.stale = True


def _close(figure):
    """Done with FIGURE: kept for the next one where it is a figure of
    new_figure's as it made it (one axes, legends its only own artists)."""
    axes = getattr(figure, "_pso_spare", None)
    if (axes is not None and figure.axes == [axes] and not (figure.texts or figure.lines or figure.patches
                                                               or figure.images or figure.artists or figure.subfigs)):
        figure.legends.clear()
        _SPARE.append((figure, axes))
    else:
        plt.close(figure)


def plain(text: str) -> str:
    """TEXT drawn as it stands: labels come from campaign files and published
    data sets, and a '$' in them would start mathtext, which fails the whole
    figure where it does not parse ('PSO $\\alpha')."""
    return str(text).replace("$", r"\$")


def line_style(index: int) -> dict:
    return {"color": PALETTE[index % len(PALETTE)], "linestyle": LINE_STYLES[(index // len(PALETTE)) % 4]}


def line_styles(keys) -> dict:
    """{key: style}: the same configuration in the same colour in every figure."""
    return {key: {"color": CONFIGURATION_COLOURS[index % len(CONFIGURATION_COLOURS)],
                  "linestyle": LINE_STYLES[(index // len(CONFIGURATION_COLOURS)) % len(LINE_STYLES)]}
            for index, key in enumerate(keys)}


class InView(Locator):
    """The locations of LOCATOR that lie in the axis's view. Matplotlib makes
    a tick (three lines and two texts) and a label for every location a
    locator gives, and draws only those in view; a log locator gives two
    decades more at either end. Kept: every location within a ten-thousandth
    of the view's span of it (matplotlib draws those within 1e-10 of it, and
    drops a minor tick within 1e-5 of a major one), so the same ticks are
    drawn."""

    def __init__(self, locator):
        self.locator = locator

    def set_axis(self, axis):
        super().set_axis(axis)
        self.locator.set_axis(axis)

    def __call__(self):
        locations = self.locator()
        if self.axis is None or not len(locations):
            return locations
        transform = self.axis.get_transform()
        low, high = sorted(transform.transform(sorted(self.axis.get_view_interval())))
        slack = (high - low) * 1e-4
        shown = transform.transform(locations)
        return [loc for loc, at in zip(locations, shown) if low - slack <= at <= high + slack]

    def tick_values(self, vmin, vmax):
        return self.locator.tick_values(vmin, vmax)

    def nonsingular(self, vmin, vmax):
        return self.locator.nonsingular(vmin, vmax)

    def view_limits(self, vmin, vmax):
        return self.locator.view_limits(vmin, vmax)


def _in_view(axis):
    for ticker in (axis.major, axis.minor):
        if not isinstance(ticker.locator, (InView, NullLocator)):
            ticker.locator = InView(ticker.locator)
            ticker.locator.set_axis(axis)


def label_log_axis(axes, which: str = "y"):
    """Widen a log axis to whole decades when fewer than two of its decades
    would be labelled, and label the minor ticks (2 and 5) where one decade
    is all it spans."""
    axis = axes.yaxis if which == "y" else axes.xaxis
    axis.set_major_formatter(PowerFormatter())
    axis.set_minor_formatter(PowerFormatter(label_minor=False))
    low, high = axes.get_ylim() if which == "y" else axes.get_xlim()
    if not (low > 0 and high > 0 and math.isfinite(low) and math.isfinite(high)):
        return
    low, high = min(low, high), max(low, high)
    first, last = math.ceil(math.log10(low) - 1e-9), math.floor(math.log10(high) + 1e-9)
    # Minor ticks at 2 and 5 on a few decades, none on many: they cost a
    # drawn tick each and say nothing there.
    axis.set_minor_locator(LogLocator(base=10, subs=(2.0, 5.0)) if last - first <= 4 else NullLocator())
    if last - first >= 1:
        _in_view(axis)
        return
    low, high = 10.0 ** math.floor(math.log10(low) + 1e-9), 10.0 ** math.ceil(math.log10(high) - 1e-9)
    if high <= low:
        high = low * 10
    (axes.set_ylim if which == "y" else axes.set_xlim)(low, high)
    if math.log10(high / low) <= 1 + 1e-9:
        axis.set_minor_locator(LogLocator(base=10, subs=(2.0, 5.0)))
        axis.set_minor_formatter(PowerFormatter())
    _in_view(axis)


def widen_for_legend(figure, factor: float):
    """Room at the right for a legend outside the axes, which keep the
    column's width."""
    width, height = figure.get_size_inches()
    figure.set_size_inches(COLUMN_WIDTH * factor, height)
    fit_margins(figure, right=COLUMN_WIDTH * (factor - 1) + _MARGINS["right"])


# Legend entries are 6 pt text: about this many characters to the inch.
LEGEND_CHARACTERS_PER_INCH = 21.0
LEGEND_ROW = 0.125  # inches per row of legend entries


def legend_below(figure, axes, handles=None, labels=None, top=None):
    """A legend under the axes, in as many columns as its longest entry
    lets fit in the figure's width (entries too long for one wrapped); the
    figure grows in height only, so a column's width stays a column's."""
    if handles is None:
        handles, labels = axes.get_legend_handles_labels()
    if not handles:
        return
    width, height = figure.get_size_inches()
    usable = width - 0.2
    handle = 0.35  # the line sample and the gap beside it
    longest = max(len(label) for label in labels)
    columns = max(1, min(len(labels), int(usable // (handle + longest / LEGEND_CHARACTERS_PER_INCH))))
    fit = max(8, int((usable / columns - handle) * LEGEND_CHARACTERS_PER_INCH))
    wrapped = ["\n".join(textwrap.wrap(label, fit)) or label for label in labels]
    lines_per_row = [max(w.count("\n") + 1 for w in wrapped[i:i + columns]) for i in range(0, len(wrapped), columns)]
    extra = LEGEND_ROW * sum(lines_per_row) + 0.08
    figure.set_size_inches(width, height + extra)
    # The axes keep their height in inches: every margin is re-measured.
    figure.subplots_adjust(left=_MARGINS["left"] / width, right=1 - _MARGINS["right"] / width,
                           bottom=(_MARGINS["bottom"] + extra) / (height + extra),
                           top=1 - (_MARGINS["top"] if top is None else top) / (height + extra))
    figure.legend(handles, wrapped, loc="lower center", bbox_to_anchor=(0.5, 0.01), ncol=columns, frameon=False,
                  handlelength=1.8, columnspacing=1.0, borderaxespad=0)


def figure_data(figure):
    """(header, rows) of the points of every line of FIGURE that has a label
    (all of its lines where none has), panel by panel, so that it can be
    drawn again in any tool."""
    rows = []
    for panel, axes in enumerate(figure.axes, 1):
        lines = [line for line in axes.get_lines()]
        named = [line for line in lines if not line.get_label().startswith("_")]
        title = axes.get_title() or str(panel)
        for index, line in enumerate(named or lines, 1):
            label = line.get_label() if not line.get_label().startswith("_") else "line %d" % index
            for x, y in zip(line.get_xdata(), line.get_ydata()):
                rows.append((title, label, x, y))
    return ["panel", "line", "x", "y"], rows


def place_legend(axes, count: int):
    if count <= 1:
        return
    if count <= LEGEND_INSIDE:
        axes.legend(loc="best", frameon=False)
    else:
        axes.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), frameon=False,
                    ncol=1 + (count - 1) // 18, handlelength=1.8, borderaxespad=0)


# A figure on screen is shown this much larger than on paper (the files keep
# the paper's size): a column's 8.5 cm is small on a monitor.
SCREEN_SCALE = 1.5


def _strip(text: str) -> str:
    text = text[text.index("<svg"):]
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    text = re.sub(r"<metadata>.*?</metadata>", "", text, flags=re.S)

    def scaled(match):
        return f'{match.group(1)}="{float(match.group(2)) * SCREEN_SCALE:.2f}pt"'
    head, _, rest = text.partition(">")
    head = re.sub(r'\b(width|height)="([0-9.]+)pt"', scaled, head)
    return re.sub(r"\n\s*\n", "\n", head + ">" + rest).strip()


def svg_text(figure, salt: str = "figure") -> str:
    """The figure as an SVG element for inlining: no XML prolog, no comments;
    ids salted with SALT so that several figures can share one page."""
    buffer = io.StringIO()
    with plt.rc_context({"svg.hashsalt": f"pso-study-{salt}"}):
        figure.savefig(buffer, format="svg", metadata={"Date": None})
    _close(figure)
    return _strip(buffer.getvalue())


@dataclasses.dataclass
class Job:
    name: str       # file name without extension: what the figure shows
    draw: object    # a module-level function (pool workers pickle it), draw(*args) -> figure or None
    args: tuple
    tight: bool = False  # cut to what is drawn (figures whose texts reach past fixed margins)
    data: tuple = None   # (header, rows) written beside the figure; else its lines' points


def _render_one(job: Job, folder: str | None, formats: tuple) -> str:
    figure = job.draw(*job.args)
    if figure is None:
        return ""
    if folder:
        _write_data(os.path.join(folder, f"{job.name}.csv"), job.data or figure_data(figure))
        if "pdf" in formats:
            _lean_pdf_fonts()
        for kind in formats:
            if kind == "svg":
                continue
            figure.savefig(os.path.join(folder, f"{job.name}.{kind}"), format=kind,
                           dpi=PNG_DPI if kind == "png" else None, bbox_inches="tight" if job.tight else None,
                           metadata={"CreationDate": None} if kind == "pdf" else None)
    buffer = io.StringIO()
    with plt.rc_context({"svg.hashsalt": f"pso-study-{job.name}"}):
        figure.savefig(buffer, format="svg", metadata={"Date": None}, bbox_inches="tight" if job.tight else None)
    _close(figure)
    text = buffer.getvalue()
    if folder and "svg" in formats:
        with open(os.path.join(folder, f"{job.name}.svg"), "w", encoding="utf-8") as stream:
            stream.write(text)
    return _strip(text)


def _number_text(value):
    if isinstance(value, (float, int)) and not isinstance(value, bool):
        value = float(value)
        return repr(int(value)) if value.is_integer() and abs(value) < 1e15 else repr(value)
    try:
        return _number_text(float(value))
    except (TypeError, ValueError):
        return str(value)


def _write_data(path, data):
    header, rows = data
    with open(path, "w", newline="", encoding="utf-8") as stream:
        writer = csv.writer(stream, lineterminator="\n")
        writer.writerow(header)
        for row in rows:
            writer.writerow([v if isinstance(v, str) else _number_text(v) for v in row])


def _kind(job: Job) -> tuple:
    return (getattr(job.draw, "__module__", ""), getattr(job.draw, "__qualname__", ""))


def _render_chunk(jobs, folder, formats):
    return [_render_one(job, folder, formats) for job in jobs]


# A worker process is worth starting for this many figures: each makes its
# own first figure, ticks, font subsets and text layouts and loads the PDF
# backend, which cost about as much processor time as drawing a few figures.
FIGURES_PER_WORKER = 24


PR_SET_PDEATHSIG = 1


def _end_with_the_report(parent: int):
    """A worker ends when the process that started it does: a report ended
    from outside (SIGTERM, a time limit) leaves no worker behind, waiting on
    a pool that is gone."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        return
    if os.getppid() != parent:  # gone before the request took effect
        os._exit(1)


def render(jobs, folder: str | None = None, formats: tuple = DEFAULT_FORMATS, workers: int | None = None) -> dict:
    """Draw every job once: its inline SVG for the page, and its files in
    FOLDER (created) in FORMATS. Many figures are drawn in a pool of
    processes (at most WORKERS; by default one for every FIGURES_PER_WORKER
    figures, up to eight and the cores there are), forked so that they start
    with the data and matplotlib."""
    jobs = list(jobs)
    if folder:
        os.makedirs(folder, exist_ok=True)
    if workers is None:
        cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
        workers = min(8, cores, -(-len(jobs) // FIGURES_PER_WORKER))
    workers = min(workers, len(jobs))
    if workers < 2 or "fork" not in multiprocessing.get_all_start_methods():
        texts = _render_chunk(jobs, folder, formats)
    else:
        texts = [None] * len(jobs)
        # Each worker draws a run of figures of one kind where it can: they
        # share their frames and most of their characters (a PDF's font
        # subset is made once for each set of them in a process).
        order = sorted(range(len(jobs)), key=lambda i: (_kind(jobs[i]), i))
        bounds = [round(k * len(order) / workers) for k in range(workers + 1)]
        chunks = [order[bounds[k]:bounds[k + 1]] for k in range(workers)]
        context = multiprocessing.get_context("fork")
        with concurrent.futures.ProcessPoolExecutor(workers, mp_context=context, initializer=_end_with_the_report,
                                                    initargs=(os.getpid(),)) as pool:
            done = pool.map(_render_chunk, [[jobs[i] for i in chunk] for chunk in chunks], [folder] * workers,
                            [formats] * workers)
            for chunk, drawn in zip(chunks, done):
                for index, text in zip(chunk, drawn):
                    texts[index] = text
    return {job.name: text for job, text in zip(jobs, texts)}
