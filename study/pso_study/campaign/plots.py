"""Drawing only, for the campaign page: the critical-difference diagram of
mean ranks (the runtime ECDFs over COCO's targets and the other figures are
the report's own plots)."""
import textwrap

from ..report.figures import LEGEND_CHARACTERS_PER_INCH, WIDE_WIDTH, new_figure, plain
from ..report.plots import ecdf_panels  # noqa: F401  (the campaign's page draws it)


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
    # Both columns wide (figure*); the names in the margins at either side,
    # wrapped where one would not fit its margin.
    texts = ["%s (%.2f)" % (labels[i], ranks[i]) for i in range(k)]
    margin = min(max(len(t) for t in texts) / LEGEND_CHARACTERS_PER_INCH * 1.1 + 0.15, WIDE_WIDTH * 0.3)
    fit = max(10, int((margin - 0.15) * LEGEND_CHARACTERS_PER_INCH / 1.1))
    texts = ["\n".join(textwrap.wrap(t, fit)) or t for t in texts]
    # A name's row is as tall as its lines; the axis and the CD bar above them.
    step = 0.5 * max(1.0, 0.75 * max(t.count("\n") + 1 for t in texts))
    half = (k + 1) // 2
    low, high = -(half + 0.6) * step, 1.75
    height = 0.32 * (high - low) + 0.1
    figure, axes = new_figure(height)
    figure.set_size_inches(WIDE_WIDTH, height)
    figure.subplots_adjust(left=margin / WIDE_WIDTH, right=1 - margin / WIDE_WIDTH, bottom=0.05 / height,
                           top=1 - 0.05 / height)
    axes.set_xlim(0.5, k + 0.5)
    axes.set_ylim(low, high)
    axes.axis("off")
    axes.hlines(1.0, 1, k, color="black", linewidth=1)
    for tick in range(1, k + 1):
        axes.vlines(tick, 1.0, 1.15, color="black", linewidth=1)
        axes.text(tick, 1.22, str(tick), ha="center", va="bottom", fontsize=6.5)
    axes.hlines(1.45, 1, 1 + cd, color="#b34700", linewidth=2)
    axes.text(1 + cd / 2, 1.5, "CD = %.2f" % cd, ha="center", va="bottom", fontsize=6.5, color="#b34700")
    for place, index in enumerate(order):
        rank = ranks[index]
        left = place < half
        y = -step * (place + 1) if left else -step * (k - place)
        edge = 0.55 if left else k + 0.45
        axes.plot([rank, rank, edge], [1.0, y, y], color="#4a7ab5", linewidth=0.9)
        axes.text(edge - 0.02 if left else edge + 0.02, y, plain(texts[index]),
                  ha="right" if left else "left", va="center", fontsize=6.5)
    for level, (first, last) in enumerate(untold_groups([ranks[i] for i in order], cd)):
        y = 0.8 - 0.12 * level
        axes.hlines(y, ranks[order[first]] - 0.03, ranks[order[last]] + 0.03, color="black", linewidth=3)
    return figure
