"""aRT of a published data set as COCO's post-processing computes it: a run
that failed is charged the largest evaluation count its files record (.info
entry, last .dat line, last .tdat line). A table of made-up cases, and
EvoSpace-PSO-GA (BBOB 2017), whose .dat files go on long past the counts of
its .info, on triples worked out by hand from its files."""

import math

import pytest
from conftest import TEST_DATA

from pso_study import archive, metrics

CASES = TEST_DATA / "coco-art"
EVOSPACE = TEST_DATA / "coco-archive" / "EvoSpace-PSO-GA-f8-f11.tgz"


def art(reference, function, dimension, target):
    runs = reference.problems[(function, dimension)]
    hits, used = metrics.runtimes([(r.curve_evaluations, r.best_gaps, r.evaluations) for r in runs], [target])
    return float(metrics.average_runtime(hits, used)[0])


def case_rows():
    rows = []
    for line in (CASES / "cases.txt").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            function, target, expected, what = line.split(None, 3)
            rows.append(pytest.param(int(function), float(target), float(expected), id="f%s-%s" % (function, target)))
    return rows


@pytest.fixture(scope="module")
def made_up():
    return archive.read_reference(str(CASES / "cases"))


@pytest.fixture(scope="module")
def evospace():
    return archive.read_reference(str(EVOSPACE))


@pytest.mark.parametrize("function, target, expected", case_rows())
def test_made_up_cases_give_the_art_of_their_table(made_up, function, target, expected):
    assert art(made_up, function, 2, target) == expected


def test_a_run_spends_the_largest_count_its_files_record(made_up):
    spent = {f: [r.evaluations for r in made_up.problems[(f, 2)]] for f in (1, 2, 3, 4)}
    assert spent == {1: [100, 100], 2: [300, 100], 3: [250, 180], 4: [500, 100]}


def test_evospace_runs_end_where_their_data_files_end(evospace):
    runs = evospace.problems[(8, 5)]
    # The .info says about 100k for every run; the .dat files go on to 358k-396k.
    assert [r.evaluations for r in runs][:3] == [362565, 361960, 374901]
    assert min(r.evaluations for r in runs) == 357880 and max(r.evaluations for r in runs) == 395811


@pytest.mark.parametrize("function, dimension, target, expected", [
    # f8 5-D, 1e-8: one run of 15 gets there, at 383,090 evaluations, past its
    # .info count of 100,084; the 14 others are charged their .dat ends,
    # 5,218,256 in all (the .info counts would give 1.784e6).
    (8, 5, 1e-8, 5601346 / 1),
    # f8 5-D, 1e-5: four runs reach it.
    (8, 5, 1e-5, 5393995 / 4),
    # f8 5-D, 1e-1: every run reaches it; a failed run's count plays no part.
    (8, 5, 1e-1, 1222222 / 15),
    # f11 10-D, 1e-1: one success; the .dat files end at 465,667 to 848,409.
    (11, 10, 1e-1, 11473453 / 1),
])
def test_evospace_art_against_values_worked_out_by_hand(evospace, function, dimension, target, expected):
    assert art(evospace, function, dimension, target) == pytest.approx(expected, rel=1e-12)


def test_evospace_f11_never_reaches_the_final_target(evospace):
    assert math.isinf(art(evospace, 11, 10, 1e-8))
