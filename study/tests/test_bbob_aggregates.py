"""COCO's aggregates of a BBOB campaign: the runtime ECDF over the 51 targets
10^2 ... 10^-8 in evaluations / dimension against a case worked by hand, the
functions weighing the same in an aggregate, the five function groups, and
the grid of panels across both columns."""

import numpy as np
import pytest
from conftest import STUDY  # noqa: F401  (puts the package on the path)

from pso_study import analysis
from pso_study.campaign import compare, plots
from pso_study.report import figures


def cell_of(*repeats):
    """A cell of repeats given as [(evaluations, best gap)] steps."""
    cell = compare.Cell(optimum=0.0, dimensions=2, suite="bbob")
    for steps in repeats:
        cell.steps.append((np.array([e for e, _ in steps], dtype=float), np.array([g for _, g in steps])))
        cell.shifts.append(0.0)
    return cell


def test_the_51_target_ecdf_against_a_case_worked_by_hand():
    # Gap 1000 at evaluation 1 (above every target), 50 at 10 (10^2 and 10^1.8
    # reached: 2 of 51), 1e-3 at 100 (down to 10^-3, the 26th target).
    cell = cell_of([(1, 1000.0), (10, 50.0), (100, 1e-3)])
    hits = compare.cell_standard_hits(cell)
    assert hits.shape == (1, 51)
    assert analysis.BBOB_TARGETS[0] == 100.0 and analysis.BBOB_TARGETS[-1] == pytest.approx(1e-8)
    assert analysis.BBOB_TARGETS[25] == pytest.approx(1e-3)
    # In 2-D: evaluations / dimension 5 is evaluation 10, 50 is evaluation 100.
    grid = np.array([0.5, 4.9, 5.0, 49.0, 50.0, 1e3])
    assert list(analysis.standard_ecdf(hits, 2, grid)) == pytest.approx([0, 0, 2 / 51, 2 / 51, 26 / 51, 26 / 51])


def test_each_function_weighs_the_same_in_an_aggregate():
    one = analysis.standard_ecdf(compare.cell_standard_hits(cell_of([(1, 1e-9)])), 2, np.array([1.0]))
    none = analysis.standard_ecdf(compare.cell_standard_hits(cell_of(*[[(1, 1e3)]] * 9)), 2, np.array([1.0]))
    # One repeat reaching every target, nine reaching none: half, not a tenth.
    assert list(analysis.aggregate_ecdf([one, none])) == [0.5]


def test_the_five_groups_partition_the_24_functions():
    (everything, _), *groups = analysis.BBOB_GROUPS
    assert everything == "all functions" and len(groups) == 5
    assert sorted(f for _, group in groups for f in group) == list(range(1, 25))
    assert [list(g)[0] for _, g in groups] == [1, 6, 10, 15, 20]


def test_the_grid_of_groups_spans_both_columns_with_its_legend_inside():
    grid = np.geomspace(0.5, 1e4, 50)
    lines = [("configuration %d" % i, np.linspace(0, 1, 50) ** (i + 1), figures.line_style(i), 1e3) for i in range(8)]
    panels = [(title, grid, lines) for title, _ in analysis.BBOB_GROUPS]
    figure = plots.ecdf_panels(panels)
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    width, height = figure.get_size_inches() * figure.dpi
    assert figure.get_size_inches()[0] == pytest.approx(17 / 2.54)
    assert len(figure.legends) == 1
    for artist in figure.legends + [a.title for a in figure.axes]:
        box = artist.get_window_extent(renderer)
        assert box.x0 >= 0 and box.y0 >= 0 and box.x1 <= width and box.y1 <= height


def test_ratio_lines_mark_what_the_runtime_order_tells_apart():
    def cell(hit):
        made = cell_of(*[[(1, 1e3), (hit, 1e-9)]] * 8)
        made.rows = [type("Row", (), {"evaluations": 2000, "gap": 1e-9, "final_value": 1e-9})()] * 8
        return made
    cells = {(("base", "p"), (1, 2)): cell(1000), (("fast", "p"), (1, 2)): cell(10),
             (("same", "p"), (1, 2)): cell(1000)}
    lines = compare.art_ratio_lines(cells, [(("base", "p"), "base"), (("fast", "p"), "fast"), (("same", "p"), "same")],
                                    [1], 2)
    assert [line.label for line in lines] == ["base", "fast", "same"] and lines[0].is_baseline
    assert lines[1].ratios == [pytest.approx(0.01)] * 5 and lines[2].ratios == [1.0] * 5
    # 8 repeats against 8, 20 tests: 20 / C(16, 8) < 0.05; the fast one is sooner at every target.
    assert lines[1].marks == ["↓"] * 5 and lines[2].marks == [""] * 5
    assert lines[1].best == [True] * 5 and lines[0].best == [False] * 5
