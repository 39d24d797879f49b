"""Drawing only: figures of a report as inline SVG text. Every number comes in
computed; no file is read here. Texts drawn are our own axis labels only, so
nothing from a run folder reaches the SVG.

API:
  convergence_svg(curves, optimum, budgets, q1, median, q3) -> str
  ecdf_svg(budgets, lines, xlabel) -> str     lines: [(label, fractions, bold)]
  final_values_svg(values, optimum) -> str
  diversity_svg(budgets, position_quartiles, velocity_quartiles) -> str
      each quartiles (q1, median, q3) over the repeats at the budgets
  GAP_FLOOR: gaps at or below it are drawn at it on the log axis
"""

from __future__ import annotations

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402
import numpy as np  # noqa: E402

from .figures import svg_text  # noqa: E402

# The history holds 12 decimals: smaller gaps do not show in it.
GAP_FLOOR = 1e-12
_WIDTH, _HEIGHT = 6.4, 3.6


def _value_axis(axes, optimum, gap_label, value_label):
    """Gaps on a log axis where the optimum is known, raw values otherwise."""
    if optimum is not None:
        axes.set_yscale("log")
        axes.set_ylabel(gap_label)
    else:
        axes.set_ylabel(value_label)


def _gap_axis(values):
    return np.maximum(np.asarray(values, dtype=float), GAP_FLOOR)


def convergence_svg(curves, optimum, budgets, q1, median, q3) -> str:
    """Swarm best against evaluations, one thin line per repeat, the median
    and the quartile band bold. With an optimum: the gap on a log-log plot;
    without: the raw values, evaluations on a log axis."""
    figure, axes = plt.subplots(figsize=(_WIDTH, _HEIGHT))
    transform = (lambda v: _gap_axis(np.asarray(v) - optimum)) if optimum is not None else np.asarray
    for evaluations, values in curves:
        if len(values):
            axes.step(evaluations, transform(values), where="post", color="#4a7ab5", alpha=0.35, linewidth=0.7)
    if len(budgets) and np.isfinite(median).any():
        axes.fill_between(budgets, transform(q1), transform(q3), step="post", color="#e0892b", alpha=0.3,
                          linewidth=0, label="quartiles")
        axes.step(budgets, transform(median), where="post", color="#b34700", linewidth=2.2, label="median")
        axes.legend(loc="upper right", frameon=False)
    axes.set_xscale("log")
    _value_axis(axes, optimum, "gap to the optimum  f − f*", "swarm best value f")
    axes.set_xlabel("function evaluations")
    return svg_text(figure)


def ecdf_svg(budgets, lines, xlabel="function evaluations") -> str:
    """Runtime ECDFs: fraction of (repeat, target) pairs reached within each
    budget, a bold line for the pooled view and thin ones per part."""
    figure, axes = plt.subplots(figsize=(_WIDTH, _HEIGHT))
    palette = plt.get_cmap("tab20")
    for index, (label, fractions, bold) in enumerate(lines):
        # tab20 pairs each hue with its light shade: the ten strong hues come first.
        colour = palette((2 * index) % 20 + (index // 10) % 2)
        style = dict(color="black", linewidth=2.4) if bold else dict(color=colour, linewidth=1.0, alpha=0.8)
        axes.step(budgets, fractions, where="post", label=label, **style)
    axes.set_xscale("log")
    axes.set_ylim(-0.02, 1.02)
    axes.set_xlabel(xlabel)
    axes.set_ylabel("fraction of (repeat, target) pairs")
    if 1 < len(lines) <= 12:
        axes.legend(loc="upper left", frameon=False, fontsize=7)
    return svg_text(figure)


def final_values_svg(values, optimum) -> str:
    """The final value (or gap) of every repeat, in repeat order."""
    figure, axes = plt.subplots(figsize=(_WIDTH, _HEIGHT * 0.8))
    values = np.asarray(values, dtype=float)
    shown = _gap_axis(values - optimum) if optimum is not None else values
    axes.plot(np.arange(1, values.size + 1), shown, "o", color="#4a7ab5", markersize=4)
    _value_axis(axes, optimum, "final gap  f − f*", "final swarm best value f")
    axes.set_xlabel("repeat")
    axes.xaxis.set_major_locator(MaxNLocator(integer=True, min_n_ticks=1))  # a lone repeat too
    return svg_text(figure)


def diversity_svg(budgets, position_quartiles, velocity_quartiles) -> str:
    """The swarm's spread against evaluations: the mean distance to the
    centroid and the mean speed, both over the bounds box's diagonal, the
    median of the repeats as a line and their quartiles as a band."""
    figure, axes = plt.subplots(figsize=(_WIDTH, _HEIGHT))
    for (q1, median, q3), colour, label in ((position_quartiles, "#4a7ab5", "distance to the centroid"),
                                            (velocity_quartiles, "#b34700", "velocity length")):
        axes.fill_between(budgets, q1, q3, step="post", color=colour, alpha=0.25, linewidth=0)
        axes.step(budgets, median, where="post", color=colour, linewidth=1.8, label=label)
    axes.set_xscale("log")
    positive = np.concatenate([np.asarray(q, dtype=float).ravel() for q in (*position_quartiles, *velocity_quartiles)])
    positive = positive[np.isfinite(positive) & (positive > 0)]
    if positive.size:
        axes.set_yscale("log")
    axes.set_xlabel("function evaluations")
    axes.set_ylabel("mean over the particles / box diagonal")
    axes.legend(loc="best", framealpha=0.85, edgecolor="none")
    return svg_text(figure)

