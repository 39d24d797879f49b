"""Drawing only, for the campaign page: the critical-difference diagram of
mean ranks (the other figures are the report's own plots)."""
from ..report.figures import COLUMN_WIDTH, new_figure, plain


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


def critical_difference(labels, ranks, cd):
    """Configurations on an axis of mean rank (1 best, at the left); a bar
    joins each maximal group whose ranks lie within CD of each other."""
    k = len(labels)
    order = sorted(range(k), key=lambda i: ranks[i])
    height = 0.8 + 0.2 * k
    figure, axes = new_figure(height)
    figure.set_size_inches(COLUMN_WIDTH * 1.5, height)
    axes.set_xlim(0.5, k + 0.5)
    axes.set_ylim(-(k + 1) * 0.5, 1.6)
    axes.axis("off")
    axes.hlines(1.0, 1, k, color="black", linewidth=1)
    for tick in range(1, k + 1):
        axes.vlines(tick, 1.0, 1.15, color="black", linewidth=1)
        axes.text(tick, 1.22, str(tick), ha="center", va="bottom", fontsize=6.5)
    axes.hlines(1.45, 1, 1 + cd, color="#b34700", linewidth=2)
    axes.text(1 + cd / 2, 1.5, "CD = %.2f" % cd, ha="center", va="bottom", fontsize=6.5, color="#b34700")
    half = (k + 1) // 2
    for place, index in enumerate(order):
        rank = ranks[index]
        left = place < half
        y = -0.5 * (place + 1) if left else -0.5 * (k - place)
        edge = 0.55 if left else k + 0.45
        axes.plot([rank, rank, edge], [1.0, y, y], color="#4a7ab5", linewidth=0.9)
        axes.text(edge - 0.02 if left else edge + 0.02, y, plain("%s (%.2f)" % (labels[index], rank)),
                  ha="right" if left else "left", va="center", fontsize=6.5)
    for level, (first, last) in enumerate(untold_groups([ranks[i] for i in order], cd)):
        y = 0.8 - 0.12 * level
        axes.hlines(y, ranks[order[first]] - 0.03, ranks[order[last]] + 0.03, color="black", linewidth=3)
    return figure
