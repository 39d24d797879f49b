"""A BBOB campaign of three configurations x two dimensions x two functions
(two instances each): the configuration is what the user varied, dimension
and instance stand apart, and every comparison, best mark and rank pairs
configurations of one (function, dimension) only."""

import csv
import json
import re
import shutil
import os
import pathlib
import subprocess

import numpy as np
import pytest
from scipy import stats as scipy_stats

from conftest import STUDY, program_path

PSO_CAMPAIGN = STUDY / "bin" / "pso_campaign"
BASE = (pathlib.Path(__file__).resolve().parents[2] / "examples" / "bbob_standard" / "script2").read_text()

CAMPAIGN = """base = "base.script2"
programs = ["lockstep_pso"]
problems = "bbob:1-2"
dimensions = [2, 3]
instances = [1, 2]
budget_per_dimension = 40
seeds = [3]
[set]
problem_repeats = 2
amount_of_particles = 5
stopping_method = 4
inertia_change_end = 40
[vary]
initial_inertia = [0.9, 0.6, 0.3]
"""
LABELS = ["initial_inertia=0.9", "initial_inertia=0.6", "initial_inertia=0.3"]


def campaign_tool(*arguments):
    return subprocess.run(["/usr/bin/python3", str(PSO_CAMPAIGN), *map(str, arguments)],
                          capture_output=True, text=True, timeout=600)


@pytest.fixture(scope="module")
def campaign(tmp_path_factory):
    folder = tmp_path_factory.mktemp("dimensions")
    programs = folder / "programs"
    programs.mkdir()
    for name in ("lockstep_pso", "freerun_pso"):
        os.symlink(program_path(name), programs / name)
    (folder / "base.script2").write_text(BASE)
    path = folder / "study.toml"
    path.write_text(CAMPAIGN)
    done = campaign_tool("run", path, "--programs", programs, "-j", "2")
    assert done.returncode == 0, done.stderr
    done = campaign_tool("report", path, "--programs", programs, "--format", "pdf")
    assert done.returncode == 0, done.stderr
    return path, folder / "study"


@pytest.fixture(scope="module")
def cells(campaign):
    from pso_study.campaign import compare, store
    _, plan = store.planned_campaign(str(campaign[0]))
    found, _, _, _ = compare.collect(str(campaign[1]), plan)
    return plan, found


def read_csv(path):
    return list(csv.DictReader(open(path, newline="", encoding="utf-8")))


def test_results_hold_the_configuration_and_its_dimension_and_instance_apart(campaign):
    rows = read_csv(campaign[1] / "results.csv")
    assert len(rows) == 3 * 2 * 2 * 2 * 2
    assert {r["configuration"] for r in rows} == set(LABELS)
    assert {(r["configuration"], r["problem_dimensions"], r["dimensions"], r["instance"]) for r in rows} == {
        (c, d, d, i) for c in LABELS for d in ("2", "3") for i in ("1", "2")}


def test_each_comparison_pairs_configurations_of_one_function_and_dimension(cells):
    from pso_study.campaign import compare
    plan, found = cells
    problems = compare.compared_problems(plan)
    assert problems == [(f, d) for d in (2, 3) for f in (1, 2)]
    lines = compare.compared_lines(plan)
    assert [label for _, label in lines] == LABELS
    for (key, problem), cell in found.items():
        assert cell.dimensions == problem[1] and len(cell.rows) == 4  # two instances, two repeats
    comparisons = compare.compare(found, lines, problems, compare.reference_lines(plan))
    assert len(comparisons) == 2 * len(problems)
    for c in comparisons:
        reference = compare.reference_lines(plan)[c.algorithm]
        assert found[(c.algorithm, c.problem)].dimensions == found[(reference, c.problem)].dimensions == c.problem[1]


def test_ranks_are_blocked_by_function_and_dimension_and_shown_per_dimension(campaign):
    rows = read_csv(campaign[1] / "results.csv")
    medians = {}
    for r in rows:
        medians.setdefault((r["problem"], r["dimensions"], r["configuration"]), []).append(float(r["gap"]))
    tables = campaign[1] / "report" / "tables"

    def expected(dimensions):
        blocks = [[np.median(medians[(f, d, c)]) for c in LABELS] for d in dimensions for f in ("1", "2")]
        return dict(zip(LABELS, np.mean([scipy_stats.rankdata(b) for b in blocks], axis=0)))

    for name, dimensions in (("mean-ranks-D2", ["2"]), ("mean-ranks-D3", ["3"]), ("mean-ranks", ["2", "3"])):
        shown = {r["configuration"]: float(r["mean rank"].rstrip("*")) for r in read_csv(tables / (name + ".csv"))}
        assert shown == pytest.approx(expected(dimensions), abs=0.005), name
    figures = campaign[1] / "report" / "figures"
    assert (figures / "critical-difference-D2-wide.pdf").exists() and (figures / "critical-difference-D3-wide.pdf").exists()


def test_best_marks_and_winners_stay_within_a_dimension(campaign):
    tables = campaign[1] / "report" / "tables"
    winners = read_csv(tables / "winners.csv")
    assert [(r["problem"], r["D"]) for r in winners] == [(f, d) for d in ("2", "3") for f in ("1", "2")]
    for function in (1, 2):
        for dimension in (2, 3):
            table = read_csv(tables / ("problem-%02d-D%d-comparison.csv" % (function, dimension)))
            assert [r["configuration"].replace(" (reference)", "") for r in table] == LABELS
            # One best median per table of three: the mark is among these rows only.
            assert sum(r["median final gap"].endswith("*") for r in table) >= 1


def test_the_page_says_no_verdict_is_possible_with_so_few_repeats(campaign):
    page = (campaign[1] / "report" / "index.html").read_text()
    # 8 comparisons, 16 one-sided tests: 16 / C(8, 4) = 0.229 at best; 16 / C(12, 6) < 0.05.
    said = ("The least p (Holm) a comparison of this campaign can reach, with 4 repeats each and 16 tests "
            "corrected together, is 0.229. No difference can be called significant with so few repeats: about 6 "
            "repeats per configuration would be needed")
    assert said in page
    assert page.count('<p class="banner reach">') == 1 + 4  # the campaign's and each problem's


def test_every_figure_file_is_a_column_or_both_wide_with_its_data_beside(campaign):
    figures = sorted((campaign[1] / "report" / "figures").glob("*.pdf"))
    assert figures
    for path in figures:
        data = path.read_bytes()
        box = [float(v) for v in re.search(rb"/MediaBox\s*\[\s*([-\d.\s]+)\]", data).group(1).split()]
        width = (box[2] - box[0]) / 72 * 2.54
        assert width == pytest.approx(17.0 if path.stem.endswith("-wide") else 8.5, abs=0.01), path.name
        assert path.with_suffix(".csv").exists(), path.name


def test_every_table_fits_a_two_column_article(campaign, tmp_path):
    from test_tables_fit import overfull_boxes
    tables = campaign[1] / "report" / "tables"
    names = sorted(p.stem for p in tables.glob("*.tex"))
    shutil.copytree(tables, tmp_path / "tables")
    assert overfull_boxes(tmp_path / "tables", names) == {name: [] for name in names}


def test_art_ratio_tables_divide_by_the_first_configuration_per_function(campaign):
    rows = read_csv(campaign[1] / "results.csv")
    for dimension in ("2", "3"):
        table = read_csv(campaign[1] / "report" / "tables" / ("art-ratios-D%s.csv" % dimension))
        assert [r["configuration"] for r in table] == [
            c + (" (baseline)" if c == LABELS[0] else "") for _ in ("1", "2") for c in LABELS]
        for function in ("1", "2"):
            def art(label, target):
                mine = [r for r in rows if (r["problem"], r["dimensions"], r["configuration"]) ==
                        (function, dimension, label)]
                spent = sum(float(r["evaluations_to_" + target] or r["evaluations"]) for r in mine)
                reached = sum(1 for r in mine if r["evaluations_to_" + target])
                return spent / reached if reached else float("inf")
            lines = [r for r in table if r["f"] == function]
            for target in ("1e1", "1e-1"):
                column = "Δf ≤ %s: aRT" % target
                base = art(LABELS[0], target)
                shown = lines[0][column].rstrip("*↓↑")
                assert (shown == "∞") if base == float("inf") else float(shown) == pytest.approx(base, rel=0.05)
                for line, label in zip(lines[1:], LABELS[1:]):
                    text = line[column].rstrip("*↓↑")
                    if base == float("inf"):
                        assert text in ("∞", "base ∞")
                    elif art(label, target) == float("inf"):
                        assert text == "∞"
                    else:
                        assert float(text) == pytest.approx(art(label, target) / base, rel=0.05)


def test_tools_away_from_the_build_find_the_bbob_optima_through_the_planned_program(campaign, tmp_path):
    # Installed tools, with the programs neither on PATH nor beside them: the
    # planned program's own check gives the optima.
    for part in ("bin", "pso_study"):
        shutil.copytree(STUDY / part, tmp_path / "study" / part)
    environment = {k: v for k, v in os.environ.items() if k not in ("PSO_LOCKSTEP", "PSO_FREERUN")}
    environment["PATH"] = "/usr/bin:/bin"
    done = subprocess.run(["/usr/bin/python3", str(tmp_path / "study" / "bin" / "pso_campaign"), "report",
                           str(campaign[0]), "--format", "none"], capture_output=True, text=True, timeout=600,
                          env=environment)
    assert done.returncode == 0, done.stderr


def test_the_page_of_a_results_copy_exports_bbob_as_the_runs_own_logs_do(campaign, tmp_path):
    # A page built from a copy of results.csv writes its IOHprofiler data from
    # the history, not from the runs' logs: the same BBOB naming, instances
    # and precisions f - f_opt as the logs, as pso_report writes them.
    study = campaign[1]
    copy = tmp_path / "chosen.csv"
    shutil.copy(study / "results.csv", copy)
    done = campaign_tool("report", campaign[0], "--results", copy, "--format", "none")
    assert done.returncode == 0, done.stderr
    rows = [r for r in read_csv(copy) if r["configuration"] == LABELS[0]]
    written = tmp_path / "chosen.report" / "ioh" / "initial_inertia_0_9"
    logged = study / "report" / "ioh" / "initial_inertia_0_9"
    assert sorted(p.name for p in written.glob("*.json")) == sorted(p.name for p in logged.glob("*.json"))
    for function in (1, 2):
        document, = written.glob(f"IOHprofiler_f{function}_*.json")
        data = json.loads(document.read_text())
        own = json.loads((logged / document.name).read_text())
        assert (data["suite"], data["function_name"]) == (own["suite"], own["function_name"])
        for scenario, theirs in zip(data["scenarios"], own["scenarios"]):
            assert [r["instance"] for r in scenario["runs"]] == [r["instance"] for r in theirs["runs"]]
            gaps = [float(r["gap"]) for r in rows if r["problem"] == str(function)
                    and r["dimensions"] == str(scenario["dimension"])]
            assert [r["best"]["y"] for r in scenario["runs"]] == pytest.approx(gaps, abs=1e-9)
            assert [r["best"]["y"] for r in scenario["runs"]] == pytest.approx(
                [r["best"]["y"] for r in theirs["runs"]], abs=1e-9)
