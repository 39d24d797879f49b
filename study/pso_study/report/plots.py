"""Drawing only: the figures of the report and the campaign, each a function
of numbers computed elsewhere that returns a matplotlib figure (figures.py
turns it into the page's SVG and the files). No file is read here.

API:
  convergence(curves, optimum, budgets, q1, median, q3, style) -> figure
  ecdf(budgets, lines, xlabel) -> figure      lines: [(label, fractions, style or None: bold)]
  ecdf_panels(panels, xlabel) -> figure       COCO's runtime ECDFs, a panel per (title, grid,
      [(label, fractions, style, budget)]): one a column wide, more a grid across both columns
  final_values(values, optimum, style) -> figure
  fixed_budget(budgets, lines, gaps) -> figure  lines: [(label, q1, median, q3, style)]
  legend(labels, styles) -> figure            a legend of its own, for figures of many lines
  diversity(budgets, position_quartiles, velocity_quartiles) -> figure
  spread_lines(budgets, lines) -> figure      lines: [(label, medians, style)], one per configuration
      each quartiles (q1, median, q3) over the repeats at the budgets
  GAP_FLOOR: gaps at or below it are drawn at it on the log axis
"""

from __future__ import annotations

import matplotlib.pyplot as plt
import numpy as np
from matplotlib.lines import Line2D
from matplotlib.ticker import MaxNLocator

from .figures import (COLUMN_WIDTH, HEIGHT, LEGEND_INSIDE, WIDE_WIDTH, label_log_axis, legend_below, line_style,
                      new_figure, place_legend, plain, widen_for_legend)

# The history holds 12 decimals: smaller gaps do not show in it.
GAP_FLOOR = 1e-12
# Lines beyond which a figure's legend is a figure of its own.
LEGEND_APART = 24


def _value_axis(axes, optimum, gap_label, value_label):
    """Gaps on a log axis where the optimum is known, raw values otherwise."""
    if optimum is not None:
        axes.set_yscale("log")
        axes.set_ylabel(gap_label)
    else:
        axes.set_ylabel(value_label)


def _gap_axis(values):
    return np.maximum(np.asarray(values, dtype=float), GAP_FLOOR)


def _finish_log_axes(axes):
    for which in ("x", "y"):
        if (axes.get_xscale() if which == "x" else axes.get_yscale()) == "log":
            label_log_axis(axes, which)


def _finish_lines(figure, axes, count):
    """Labels the log axes and places the legend of `count` lines: inside the
    axes, below them (the figure taller, its width the column's), or none
    where the lines are too many and their legend is a figure of its own."""
    _finish_log_axes(axes)
    if count <= LEGEND_APART:
        if count > LEGEND_INSIDE:
            # Below the axes, in the column's width: a wider figure would not fit the paper's column.
            legend_below(figure, axes)
        else:
            place_legend(axes, count)


def convergence(curves, optimum, budgets, q1, median, q3, style=None):
    """Swarm best against evaluations, one thin line per repeat, the median
    and the quartile band bold. With an optimum: the gap on a log-log plot;
    without: the raw values, evaluations on a log axis."""
    style = style or {"color": "#0072B2", "linestyle": "-"}
    figure, axes = new_figure()
    transform = (lambda v: _gap_axis(np.asarray(v) - optimum)) if optimum is not None else np.asarray
    for evaluations, values in curves:
        if len(values):
            axes.step(evaluations, transform(values), where="post", color=style["color"], alpha=0.3, linewidth=0.5)
    if len(budgets) and np.isfinite(median).any():
        axes.fill_between(budgets, transform(q1), transform(q3), step="post", color="#000000", alpha=0.15,
                          linewidth=0, label="quartiles of the repeats")
        axes.step(budgets, transform(median), where="post", color="#000000", linewidth=1.4, label="median")
        axes.legend(loc="best", frameon=False)
    axes.set_xscale("log")
    _value_axis(axes, optimum, "gap to the optimum f − f*", "swarm best value f")
    axes.set_xlabel("function evaluations")
    _finish_log_axes(axes)
    return figure


def ecdf(budgets, lines, xlabel="function evaluations"):
    """Runtime ECDFs: fraction of (repeat, target) pairs reached within each
    budget; a style per line, None for the bold pooled one. The legend goes
    outside the axes when the lines are many, and is left to a figure of its
    own (legend()) beyond LEGEND_APART."""
    figure, axes = new_figure(HEIGHT if len(lines) <= LEGEND_INSIDE else HEIGHT * 1.1)
    for label, fractions, style in lines:
        if style is None:
            axes.step(budgets, fractions, where="post", label=plain(label), color="black", linewidth=1.8)
        else:
            axes.step(budgets, fractions, where="post", label=plain(label), linewidth=0.9, **style)
    axes.set_xscale("log")
    axes.set_ylim(-0.02, 1.02)
    axes.set_xlabel(xlabel)
    axes.set_ylabel("fraction of (repeat, target) pairs")
    _finish_lines(figure, axes, len(lines))
    return figure


def final_values(values, optimum, style=None):
    """The final value (or gap) of every repeat, in repeat order."""
    style = style or {"color": "#0072B2"}
    figure, axes = new_figure(HEIGHT * 0.85)
    values = np.asarray(values, dtype=float)
    shown = _gap_axis(values - optimum) if optimum is not None else values
    axes.plot(np.arange(1, values.size + 1), shown, "o", color=style["color"], markersize=3)
    _value_axis(axes, optimum, "final gap f − f*", "final swarm best value f")
    axes.set_xlabel("repeat")
    axes.xaxis.set_major_locator(MaxNLocator(integer=True, min_n_ticks=1))  # a lone repeat too
    _finish_log_axes(axes)
    return figure


def fixed_budget(budgets, lines, gaps=True):
    """Fixed-budget curves: per line the median best-so-far gap (or value)
    against evaluations, with its quartile band."""
    figure, axes = new_figure(HEIGHT if len(lines) <= LEGEND_INSIDE else HEIGHT * 1.1)
    for label, q1, median, q3, style in lines:
        shown = _gap_axis if gaps else np.asarray
        axes.fill_between(budgets, shown(q1), shown(q3), step="post", color=style["color"], alpha=0.15, linewidth=0)
        axes.step(budgets, shown(median), where="post", label=plain(label), linewidth=1.1, **style)
    axes.set_xscale("log")
    if gaps:
        axes.set_yscale("log")
    axes.set_xlabel("function evaluations")
    axes.set_ylabel("best gap so far f − f*" if gaps else "best value so far f")
    _finish_lines(figure, axes, len(lines))
    return figure


def legend(labels, styles):
    """A legend alone, for the figures whose lines are too many to name inside."""
    columns = 1 + (len(labels) - 1) // 20
    figure = plt.figure(figsize=(COLUMN_WIDTH * max(1, columns * 0.7), 0.14 * (1 + min(len(labels), 20))))
    handles = [Line2D([], [], linewidth=1.2, **style) for style in styles]
    figure.legend(handles, [plain(label) for label in labels], loc="center", ncol=columns, frameon=False)
    return figure


def diversity(budgets, position_quartiles, velocity_quartiles):
    """The swarm's spread against evaluations: the mean distance to the
    centroid and the mean speed, both over the bounds box's diagonal, the
    median of the repeats as a line and their quartiles as a band."""
    figure, axes = new_figure()
    for (q1, median, q3), style, label in ((position_quartiles, line_style(0), "distance to the centroid"),
                                           (velocity_quartiles, line_style(1), "velocity length")):
        axes.fill_between(budgets, q1, q3, step="post", color=style["color"], alpha=0.2, linewidth=0)
        axes.step(budgets, median, where="post", linewidth=1.2, label=label, **style)
    axes.set_xscale("log")
    positive = np.concatenate([np.asarray(q, dtype=float).ravel() for q in (*position_quartiles, *velocity_quartiles)])
    positive = positive[np.isfinite(positive) & (positive > 0)]
    if positive.size:
        axes.set_yscale("log")
    axes.set_xlabel("function evaluations")
    axes.set_ylabel("mean over the particles / box diagonal")
    _finish_log_axes(axes)
    place_legend(axes, 2)
    return figure


def spread_lines(budgets, lines):
    """The median spread of the swarm (mean distance to the centroid over the
    bounds diagonal) against evaluations, a line per configuration.
    lines: [(label, medians, style)]."""
    figure, axes = new_figure(HEIGHT if len(lines) <= LEGEND_INSIDE else HEIGHT * 1.1)
    for label, medians, style in lines:
        axes.step(budgets, medians, where="post", linewidth=1.1, label=plain(label), **style)
    axes.set_xscale("log")
    shown = np.concatenate([np.asarray(m, dtype=float) for _, m, _ in lines]) if lines else np.empty(0)
    if (np.isfinite(shown) & (shown > 0)).any():
        axes.set_yscale("log")
    axes.set_xlabel("function evaluations")
    axes.set_ylabel("distance to the centroid / box diagonal")
    _finish_lines(figure, axes, len(lines))
    return figure


def ecdf_panels(panels, xlabel="function evaluations / dimension"):
    """Runtime ECDFs over COCO's targets, one panel per (title, grid, lines),
    lines [(label, fractions, style, budget)], each line's budget marked by a
    cross. One panel is a column wide; more are a grid of two rows across
    both columns, under one legend."""
    single = len(panels) == 1
    columns = 1 if single else min(3, len(panels))
    rows = -(-len(panels) // columns)
    if single:
        figure, axes = new_figure()
        grid = [axes]
    else:
        figure, grid = plt.subplots(rows, columns, figsize=(WIDE_WIDTH, 1.75 * rows + 0.3), squeeze=False)
        grid = list(grid.ravel())
        figure.subplots_adjust(wspace=0.22, hspace=0.55)
        for extra in grid[len(panels):]:
            extra.axis("off")
    handles, labels = [], []
    for axes, (title, budgets, lines) in zip(grid, panels):
        for label, fractions, style, budget in lines:
            label = plain(label)
            drawn = axes.step(budgets, fractions, where="post", label=label, linewidth=0.9, **style)[0]
            if budget is not None and np.isfinite(budget):
                at = np.searchsorted(budgets, budget, side="right") - 1
                if 0 <= at < len(fractions):
                    axes.plot([budget], [fractions[at]], marker="x", markersize=4, color=style["color"],
                              linestyle="none", label="_budget")
            if label not in labels:
                handles.append(drawn)
                labels.append(label)
        axes.set_xscale("log")
        axes.set_ylim(-0.02, 1.02)
        axes.set_title(title)
        label_log_axis(axes, "x")
        if single or axes is grid[(rows - 1) * columns]:
            axes.set_xlabel(xlabel)
        if single or grid.index(axes) % columns == 0:
            axes.set_ylabel("fraction of (run, target) pairs")
    if single:
        if len(labels) > LEGEND_INSIDE:
            legend_below(figure, grid[0], handles, labels)
        else:
            place_legend(grid[0], len(labels))
    else:
        legend_below(figure, grid[0], handles, labels, top=0.2)
    return figure
