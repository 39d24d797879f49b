"""Figure files that fit a two-column paper: 8.5 cm wide with the legend
inside the figure however many lines it names (up to the legend of its own),
17 cm for a figure across both columns, and beside each figure the points of
its lines as CSV."""

import csv
import re

import numpy as np
import pytest
from conftest import STUDY  # noqa: F401  (puts the package on the path)

from pso_study.campaign import plots as campaign_plots
from pso_study.report import figures, plots


def pdf_width_cm(path):
    box = [float(v) for v in re.search(rb"/MediaBox\s*\[\s*([-\d.\s]+)\]", path.read_bytes()).group(1).split()]
    return (box[2] - box[0]) / 72 * 2.54


def inside(figure, artist):
    """The artist's drawn box lies within the figure's."""
    renderer = figure.canvas.get_renderer()
    box = artist.get_window_extent(renderer)
    width, height = figure.get_size_inches() * figure.dpi
    return box.x0 >= -0.5 and box.y0 >= -0.5 and box.x1 <= width + 0.5 and box.y1 <= height + 0.5


def ecdf_lines(count, label_length):
    budgets = np.geomspace(1, 1000, 50)
    return budgets, [("configuration %d " % i + "x" * label_length, np.linspace(0, 1, 50) ** (i + 1),
                      figures.line_style(i)) for i in range(count)]


@pytest.mark.parametrize("count, label_length", [(3, 5), (7, 5), (12, 30), (20, 90)])
def test_a_line_figure_keeps_the_column_width_with_its_legend_inside(count, label_length):
    budgets, lines = ecdf_lines(count, label_length)
    figure = plots.ecdf(budgets, lines)
    assert figure.get_size_inches()[0] == pytest.approx(figures.COLUMN_WIDTH)
    figure.canvas.draw()
    legends = figure.legends + [a.get_legend() for a in figure.axes if a.get_legend() is not None]
    assert len(legends) == 1 and inside(figure, legends[0])
    shown = ["".join(t.get_text().split()) for t in legends[0].get_texts()]
    assert shown == ["".join(label.split()) for label, _, _ in lines]  # long labels wrapped, none cut
    # The axes keep clear of the legend below them.
    axes_box = figure.axes[0].get_window_extent(figure.canvas.get_renderer())
    assert count <= figures.LEGEND_INSIDE or legends[0].get_window_extent().y1 < axes_box.y0


def test_files_are_the_widths_of_a_column_and_of_both_and_carry_their_data(tmp_path):
    budgets, lines = ecdf_lines(9, 20)
    jobs = [figures.Job("many-lines", plots.ecdf, (budgets, lines)),
            figures.Job("critical-difference-wide", campaign_plots.critical_difference,
                        (["a rather long configuration name / lockstep_pso", "b", "c", "d"], [1.2, 2.0, 3.1, 3.7], 1.1),
                        data=(["configuration", "mean rank"], [("a", 1.2), ("b", 2.0)]))]
    figures.render(jobs, str(tmp_path), ("pdf",), workers=1)
    assert pdf_width_cm(tmp_path / "many-lines.pdf") == pytest.approx(8.5, abs=0.01)
    assert pdf_width_cm(tmp_path / "critical-difference-wide.pdf") == pytest.approx(17.0, abs=0.01)
    rows = list(csv.DictReader(open(tmp_path / "many-lines.csv", newline="")))
    assert [r["line"] for r in rows[::50]] == [label for label, _, _ in lines]
    first = [r for r in rows if r["line"] == lines[0][0]]
    # A step line's points: its budgets and fractions, read back the same.
    assert [float(r["x"]) for r in first] == pytest.approx(list(budgets))
    assert [float(r["y"]) for r in first] == pytest.approx(list(lines[0][1]))
    assert (tmp_path / "critical-difference-wide.csv").read_text() == "configuration,mean rank\na,1.2\nb,2\n"


def test_critical_difference_names_stay_inside_the_figure():
    labels = ["initial_inertia=0.9 personal_scaler=2.0 group_scaler=2.0 / freerun_pso", "b", "c"]
    figure = campaign_plots.critical_difference(labels, [1.0, 2.0, 3.0], 1.9)
    figure.canvas.draw()
    assert figure.get_size_inches()[0] == pytest.approx(17 / 2.54)
    renderer = figure.canvas.get_renderer()
    assert all(inside(figure, text) for text in figure.axes[0].texts)
    # The names do not run into one another.
    named = [t.get_window_extent(renderer) for t in figure.axes[0].texts if "(" in t.get_text()]
    assert all(not a.overlaps(b) for i, a in enumerate(named) for b in named[i + 1:])
