"""Drawing only, for the campaign page: the critical-difference diagram of
mean ranks, and the swarm's spread per configuration. Labels are drawn as
paths (the report's figure settings), so no text of the campaign reaches the
page as markup."""
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from ..report.figures import svg_text  # noqa: E402


def untold_groups(sorted_ranks, cd):
    """The groups not told apart: maximal runs (first, last) of the ascending
    ranks that span at most CD, each of two or more."""
    runs, start = [], 0
    for end in range(len(sorted_ranks)):
        while sorted_ranks[end] - sorted_ranks[start] > cd:
            start += 1
        if end > start:
            runs.append((start, end))
    # A run held in a longer one says nothing more.
    return [r for r in runs if not any(o != r and o[0] <= r[0] and r[1] <= o[1] for o in runs)]


def critical_difference_svg(labels, ranks, cd):
    """Configurations on an axis of mean rank (1 best, at the left); a bar
    joins each maximal group whose ranks lie within CD of each other."""
    k = len(labels)
    order = sorted(range(k), key=lambda i: ranks[i])
    height = 1.2 + 0.28 * k
    figure, axes = plt.subplots(figsize=(6.4, height))
    axes.set_xlim(0.5, k + 0.5)
    axes.set_ylim(-(k + 1) * 0.5, 1.6)
    axes.axis("off")
    axes.hlines(1.0, 1, k, color="black", linewidth=1)
    for tick in range(1, k + 1):
        axes.vlines(tick, 1.0, 1.15, color="black", linewidth=1)
        axes.text(tick, 1.22, str(tick), ha="center", va="bottom", fontsize=8)
    axes.hlines(1.45, 1, 1 + cd, color="#b34700", linewidth=2)
    axes.text(1 + cd / 2, 1.5, "CD = %.2f" % cd, ha="center", va="bottom", fontsize=8, color="#b34700")
    half = (k + 1) // 2
    for place, index in enumerate(order):
        rank = ranks[index]
        left = place < half
        y = -0.5 * (place + 1) if left else -0.5 * (k - place)
        edge = 0.55 if left else k + 0.45
        axes.plot([rank, rank, edge], [1.0, y, y], color="#4a7ab5", linewidth=0.9)
        axes.text(edge - 0.02 if left else edge + 0.02, y, "%s (%.2f)" % (labels[index], rank),
                  ha="right" if left else "left", va="center", fontsize=8)
    for level, (first, last) in enumerate(untold_groups([ranks[i] for i in order], cd)):
        y = 0.8 - 0.12 * level
        axes.hlines(y, ranks[order[first]] - 0.03, ranks[order[last]] + 0.03, color="black", linewidth=3)
    return svg_text(figure)


def diversity_svg(budgets, lines):
    """The median over the repeats of the swarm's spread (mean distance to
    the centroid over the bounds diagonal) against evaluations, a line per
    configuration. lines: [(label, medians)]."""
    figure, axes = plt.subplots(figsize=(6.4, 3.6))
    palette = plt.get_cmap("tab20")
    for index, (label, medians) in enumerate(lines):
        colour = palette((2 * index) % 20 + (index // 10) % 2)
        axes.step(budgets, medians, where="post", color=colour, linewidth=1.4, label=label)
    axes.set_xscale("log")
    shown = np.concatenate([np.asarray(m, dtype=float) for _, m in lines]) if lines else np.empty(0)
    if (np.isfinite(shown) & (shown > 0)).any():
        axes.set_yscale("log")
    axes.set_xlabel("function evaluations")
    axes.set_ylabel("distance to the centroid / box diagonal")
    if 1 < len(lines) <= 12:
        axes.legend(loc="best", framealpha=0.85, edgecolor="none", fontsize=7)
    return svg_text(figure)

