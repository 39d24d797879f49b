"""pso_report on a BBOB run shows COCO's aggregates: per function the
runtime ECDF over the 51 targets in evaluations / dimension, over all the
run's functions and over each function group it covers, every point equal
to the ECDF worked here from the history file itself; with --reference the
published data set on the same axes (grey, dashed) and the aRT ratio table
against it, which fits a two-column paper. A classic run keeps its pooled
overview."""

import csv
import shutil
import subprocess

import numpy as np
import pytest

from conftest import PSO_REPORT, TEST_DATA, program_path, run_program, script_with
from test_tables_fit import overfull_boxes

from pso_study import analysis, archive, programs
from pso_study.report import page

FUNCTIONS = range(1, 7)       # f1-f5 separable and f6 of the moderately conditioned
DIMENSION, PARTICLES, REPEATS, BUDGET = 2, 10, 3, 600
REFERENCE = TEST_DATA / "coco-archive" / "EvoSpace-PSO-GA-f1-f15.tgz"  # f1 and f15, 2-D among others
PUBLISHED = "EvoSpace-PSO-GA (published)"


def bbob_script():
    return script_with(first_problem=FUNCTIONS[0], last_problem=FUNCTIONS[-1], problem_dimensions=DIMENSION,
                       problem_repeats=REPEATS, max_function_evaluations=BUDGET, history_output=1,
                       split_history_output=0, tolerance="1e-8") + "problem_suite = 1\nproblem_instance = 3\n"


def report(folder, *options):
    programs_dir = str(program_path("lockstep_pso")).rsplit("/", 1)[0]
    done = subprocess.run(["/usr/bin/python3", str(PSO_REPORT), str(folder), "--programs", programs_dir,
                           "--format", "svg", *map(str, options)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return folder / "run.report"


@pytest.fixture(scope="module")
def run(tmp_path_factory):
    """The run, its report, and a copy of it reported with the published data set."""
    folder = tmp_path_factory.mktemp("bbob") / "run"
    lockstep = program_path("lockstep_pso")
    run_program(lockstep, folder, bbob_script())
    referenced = folder.parent / "referenced"
    shutil.copytree(folder, referenced)
    return folder, report(folder), report(referenced, "--reference", REFERENCE)


def history_hits(folder):
    """{function: (repeats x 51) evaluations to each of COCO's targets},
    from the history's blocks: lockstep_pso writes a line per iteration of
    PARTICLES evaluations, here never cut short by the budget."""
    optima = programs.suite_optima(program_path("lockstep_pso"), (folder / "script2").read_text())
    blocks, values = {}, None
    for line in (folder / "run.history").read_text().splitlines():
        if line.startswith("#start#"):
            values = blocks.setdefault(int(line[7:].split("&")[0]), [])
            values.append([])
        elif not line.startswith("#"):
            values[-1].append(float(line))
    targets = 10.0 ** (2 - np.arange(51) / 5)
    hits = {}
    for function, repeats in blocks.items():
        table = np.full((len(repeats), 51), np.inf)
        for r, curve in enumerate(repeats):
            gaps = np.minimum.accumulate(np.array(curve) - optima[function])
            evaluations = PARTICLES * np.arange(1, gaps.size + 1)
            assert evaluations[-1] == BUDGET
            for t, target in enumerate(targets):
                reached = np.nonzero(gaps <= target)[0]
                if reached.size:
                    table[r, t] = evaluations[reached[0]]
        hits[function] = table
    return hits


def figure_points(path):
    """{(panel, line): (x, y)} of a figure's CSV."""
    points = {}
    for row in csv.DictReader(open(path, newline="", encoding="utf-8")):
        xs, ys = points.setdefault((row["panel"], row["line"]), ([], []))
        xs.append(float(row["x"]))
        ys.append(float(row["y"]))
    return {key: (np.array(x), np.array(y)) for key, (x, y) in points.items()}


def ecdf(hits, grid):
    """The fraction of (repeat, target) pairs reached within each of GRID's evaluations / dimension."""
    return np.array([(hits / DIMENSION <= x).mean() for x in grid])


def test_the_per_function_and_aggregate_ecdfs_are_cocos_on_the_history(run):
    folder, plain, _ = run
    hits = history_hits(folder)
    assert sorted(hits) == list(FUNCTIONS) and all(h.shape == (REPEATS, 51) for h in hits.values())
    shown = plain / "figures"
    label = "lockstep_pso run"
    for function in FUNCTIONS:
        points = figure_points(shown / ("problem-%02d-p%d-runtime-ecdf.csv" % (function, function)))
        assert list(points) == [("1", label)]
        grid, fractions = points[("1", label)]
        # COCO's axis: evaluations / dimension on a log grid past the budget.
        assert grid[0] == 0.5 and grid[-1] == pytest.approx(BUDGET / DIMENSION * 1.05)
        assert fractions == pytest.approx(ecdf(hits[function], grid), abs=1e-12)
    overall = figure_points(shown / "all-functions-runtime-ecdf-D2.csv")
    grid, fractions = overall[("1", label)]
    # Each function weighs the same: the mean of their ECDFs.
    assert fractions == pytest.approx(np.mean([ecdf(hits[f], grid) for f in FUNCTIONS], axis=0), abs=1e-12)
    groups = figure_points(shown / "function-groups-runtime-ecdf-D2-wide.csv")
    assert list(groups) == [("all functions, 2-D", label), ("f1-f5 separable", label),
                            ("f6-f9 moderate conditioning", label)]
    for (title, _), members in zip(groups, (FUNCTIONS, range(1, 6), [6])):
        grid, fractions = groups[(title, label)]
        assert fractions == pytest.approx(np.mean([ecdf(hits[f], grid) for f in members], axis=0), abs=1e-12)
    # A column wide, the groups across both columns.
    assert 'width="240.944882pt"' in (shown / "all-functions-runtime-ecdf-D2.svg").read_text()[:2000]
    assert 'width="481.889764pt"' in (shown / "function-groups-runtime-ecdf-D2-wide.svg").read_text()[:2000]
    # No pooled overview of the catalogue's kind, no ratio table without a published data set.
    assert not (shown / "overview-runtime-ecdf.csv").exists()
    assert not list((plain / "tables").glob("art-ratios-*"))
    html = (plain / "index.html").read_text()
    assert "COCO's aggregates in 2-D" in html and "(f1-f5 separable; f6-f9 moderate conditioning)" in html


def test_the_budget_is_marked_where_the_line_stands(run):
    from pso_study import runs
    from pso_study.report import figures, summary
    folder = run[0]
    loaded = runs.load_run(str(folder), programs_dir=str(program_path("lockstep_pso")).rsplit("/", 1)[0])
    summaries = [summary.summarize(p, True, loaded.catalogue, loaded.program, PARTICLES) for p in loaded.problems]
    jobs, dimensions = summary.bbob_jobs(summaries, "the run")
    assert [d.dimension for d in dimensions] == [DIMENSION] and dimensions[0].ratio_lines == []
    job = next(j for j in jobs if j.name == "all-functions-runtime-ecdf-D2")
    drawn = job.draw(*job.args)
    (line,) = [x for x in drawn.axes[0].get_lines() if x.get_label() == "the run"]
    (cross,) = [x for x in drawn.axes[0].get_lines() if x.get_label() == "_budget"]
    assert cross.get_marker() == "x" and list(cross.get_xdata()) == [BUDGET / DIMENSION]
    grid, fractions = line.get_xdata(), line.get_ydata()
    assert list(cross.get_ydata()) == [fractions[np.searchsorted(grid, BUDGET / DIMENSION, side="right") - 1]]
    figures.svg_text(drawn)


def test_the_published_data_set_is_drawn_beside_the_run_and_divides_its_art(run, tmp_path):
    folder, plain, referenced = run
    shown = referenced / "figures"
    sphere = figure_points(shown / "problem-01-p1-runtime-ecdf.csv")
    assert list(sphere) == [("1", "lockstep_pso run"), ("1", PUBLISHED)]
    # The run's line is the same as without the data set but for the grid, which reaches the published budgets.
    grid, fractions = sphere[("1", "lockstep_pso run")]
    assert fractions == pytest.approx(ecdf(history_hits(folder)[1], grid), abs=1e-12)
    reference = archive.read_reference(str(REFERENCE))
    published_hits, used = analysis.published_runtimes(reference.problems[(1, DIMENSION)], analysis.BBOB_TARGETS)
    assert grid[-1] == pytest.approx(used.max() / DIMENSION * 1.05)
    assert sphere[("1", PUBLISHED)][1] == pytest.approx(ecdf(published_hits, grid), abs=1e-12)
    # The data set holds no other function of the run: it stands alone in the aggregates.
    assert ("1", PUBLISHED) not in figure_points(shown / "problem-02-p2-runtime-ecdf.csv")
    overall = figure_points(shown / "all-functions-runtime-ecdf-D2.csv")
    assert overall[("1", PUBLISHED)][1] == pytest.approx(sphere[("1", PUBLISHED)][1])
    svg = (shown / "problem-01-p1-runtime-ecdf.svg").read_text()
    assert "#999999" in svg and "stroke-dasharray" in svg and PUBLISHED in svg

    # The ratio table: the published data set is the baseline, on the function it holds.
    rows = list(csv.reader(open(referenced / "tables" / "art-ratios-D2.csv", newline="", encoding="utf-8")))
    assert [r[:2] for r in rows[1:]] == [["1", PUBLISHED + " (baseline)"], ["1", "lockstep_pso run"]]
    hits = history_hits(folder)[1]
    for j, target in enumerate(analysis.RATIO_TARGETS):
        column = np.argmin(abs(np.log10(analysis.BBOB_TARGETS) - np.log10(target)))
        reached = np.isfinite(hits[:, column])
        published_reached = np.isfinite(published_hits[:, column])
        published_art = (np.where(published_reached, published_hits[:, column], used).sum()
                         / published_reached.sum())
        assert rows[2][3 + 2 * j] == "%d/%d" % (reached.sum(), REPEATS)
        assert rows[1][3 + 2 * j] == "%d/15" % published_reached.sum()
        assert rows[1][2 + 2 * j].rstrip("*") == page.number(float(published_art), 2)
        if reached.any():
            art = np.where(reached, hits[:, column], BUDGET).sum() / reached.sum()
            assert rows[2][2 + 2 * j].rstrip("*↓↑") == page.number(float(art / published_art), 2)
        else:
            assert rows[2][2 + 2 * j].rstrip("*↓↑") == "∞"
    html = (referenced / "index.html").read_text()
    assert "aRT ratios in 2-D" in html and 'href="tables/art-ratios-D2.tex"' in html
    shutil.copy(referenced / "tables" / "art-ratios-D2.tex", tmp_path)
    assert overfull_boxes(tmp_path, ["art-ratios-D2"]) == {"art-ratios-D2": []}
    # Everything else the run's page shows stands as without the data set.
    for name in ("repeats.csv", "figures/problem-01-p1-convergence.csv", "figures/problem-03-p3-final-values.csv"):
        assert (referenced / name).read_text() == (plain / name).read_text()


def test_a_catalogue_run_keeps_its_pooled_overview(tmp_path):
    run_program(program_path("lockstep_pso"), tmp_path, script_with(first_problem=1, last_problem=2))
    made = report(tmp_path)
    figures = sorted(p.name for p in (made / "figures").glob("*.csv"))
    assert figures == ["overview-runtime-ecdf.csv"] + ["problem-%02d-p%d-%s.csv" % (n, n, kind) for n in (1, 2)
                                                       for kind in ("convergence", "final-values", "runtime-ecdf")]
    assert "COCO's aggregates" not in (made / "index.html").read_text()
