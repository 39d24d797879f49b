"""A drawn figure as text for the page: the SVG element inlined in the
HTML, with the look every figure of the study tools shares.

API:
  svg_text(figure) -> str   the figure as an <svg> element; closes the figure
"""

from __future__ import annotations

import io
import itertools
import re

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

_figure_numbers = itertools.count(1)

plt.rcParams.update({
    "svg.fonttype": "path",  # glyphs as paths: the page needs no fonts and holds no text nodes
    "font.size": 9,
    "axes.grid": True,
    "grid.alpha": 0.3,
    "figure.dpi": 100,
})


def svg_text(figure) -> str:
    """The figure as an SVG element for inlining: no XML prolog, no comments,
    ids made unique to the figure so that several can share one page."""
    number = next(_figure_numbers)
    buffer = io.StringIO()
    with plt.rc_context({"svg.hashsalt": f"pso-report-figure-{number}"}):
        figure.savefig(buffer, format="svg", bbox_inches="tight", metadata={"Date": None})
    plt.close(figure)
    text = buffer.getvalue()
    text = text[text.index("<svg"):]
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    text = re.sub(r"<metadata>.*?</metadata>", "", text, flags=re.S)
    return re.sub(r"\n\s*\n", "\n", text).strip()
