"""The readers of published data sets: a COCO archive data set (two
functions of EvoSpace-PSO-GA, BBOB 2017) with aRT worked out by hand from
its .info and .dat files, malformed inputs, and an IOHprofiler data set."""

import math
import tarfile

import numpy as np
import pytest
from conftest import TEST_DATA

from pso_study import archive, metrics

COCO_SET = TEST_DATA / "coco-archive" / "EvoSpace-PSO-GA-f1-f15.tgz"


@pytest.fixture(scope="module")
def reference():
    return archive.read_reference(str(COCO_SET))


def art(reference, function, dimension, target):
    runs = reference.problems[(function, dimension)]
    hits, used = metrics.runtimes([(r.curve_evaluations, r.best_gaps, r.evaluations) for r in runs], [target])
    return float(metrics.average_runtime(hits, used)[0])


def test_coco_data_set_index_and_runs(reference):
    assert reference.algorithm == "EvoSpace-PSO-GA"
    assert sorted(reference.problems) == [(f, d) for f in (1, 15) for d in (2, 3, 5, 10, 20)]
    runs = reference.problems[(1, 5)]
    assert [r.instance for r in runs] == [1, 2, 3, 4, 5] + list(range(41, 51))
    assert runs[0].evaluations == 100023 and runs[-1].evaluations == 100012
    # The first line of the first run: one evaluation, best f - f_opt 39.5...
    assert runs[0].curve_evaluations[0] == 1


def test_art_against_values_worked_out_by_hand(reference):
    # f1, 5-D, 1e-8: all 15 runs reach it; their first hits sum to 357353.
    assert art(reference, 1, 5, 1e-8) == pytest.approx(357353 / 15)
    # f15, 5-D, 1e1: 14 runs reach it (hits summing to 118767); run 2 fails
    # after 100059 evaluations.
    assert art(reference, 15, 5, 1e1) == pytest.approx((118767 + 100059) / 14)
    # f15, 5-D, 1e-8: no run gets there.
    assert math.isinf(art(reference, 15, 5, 1e-8))


def test_malformed_data_sets_are_named(tmp_path):
    (tmp_path / "F1.info").write_text("funcId = 1, DIM = 2, Precision = 1e-8, algId = 'X'\n% c\n"
                                      "F1/missing.dat, 1:100|0.0e+00\n")
    with pytest.raises(archive.ArchiveError, match="missing.dat, which is missing"):
        archive.read_reference(str(tmp_path))
    (tmp_path / "F1.info").write_text("funcId = 1, DIM = 2, Precision = 1e-8, algId = 'X'\n% c\nF1/a.dat, 1:x|0\n")
    with pytest.raises(archive.ArchiveError, match="not a run entry"):
        archive.read_reference(str(tmp_path))
    with pytest.raises(archive.ArchiveError, match="neither a folder nor a tar archive"):
        archive.read_reference(str(tmp_path / "F1"))  # not a folder
    empty = tmp_path / "empty"
    empty.mkdir()
    with pytest.raises(archive.ArchiveError, match="holds neither"):
        archive.read_reference(str(empty))
    # An archive member that would land outside the folder is refused.
    evil = tmp_path / "evil.tgz"
    with tarfile.open(evil, "w:gz") as out:
        out.add(tmp_path / "F1.info", arcname="../F1.info")
    with pytest.raises(archive.ArchiveError, match="refuses"):
        archive.read_reference(str(evil))


def test_ioh_data_set(tmp_path):
    folder = tmp_path / "alg" / "data_f3_Rastrigin"
    folder.mkdir(parents=True)
    (folder / "IOHprofiler_f3_DIM5.dat").write_text("evaluations raw_y\n1 5.0e+00\n10 1.0e-01\n20 2.0e-01\n"
                                                    "evaluations raw_y\n1 3.0e+00\n50 3.0e+00\n")
    (tmp_path / "alg" / "IOHprofiler_f3_Rastrigin.json").write_text(
        '{"version": "0.3.23", "suite": "BBOB", "function_id": 3, "function_name": "Rastrigin",'
        ' "algorithm": {"name": "alg", "info": ""}, "scenarios": [{"dimension": 5,'
        ' "path": "data_f3_Rastrigin/IOHprofiler_f3_DIM5.dat", "runs": [{"instance": 2, "evals": 20},'
        ' {"instance": 3, "evals": 50}]}]}')
    reference = archive.read_reference(str(tmp_path))
    assert reference.algorithm == "alg"
    runs = reference.problems[(3, 5)]
    assert [(r.instance, r.evaluations) for r in runs] == [(2, 20), (3, 50)]
    np.testing.assert_array_equal(runs[0].best_gaps, [5.0, 0.1, 0.1])
    hits, used = metrics.runtimes([(r.curve_evaluations, r.best_gaps, r.evaluations) for r in runs], [1.0])
    assert metrics.average_runtime(hits, used)[0] == (10 + 50) / 1


def test_report_draws_the_data_set_beside_a_bbob_run(tmp_path):
    import html
    import subprocess

    from conftest import PSO_REPORT, program_path, run_program, script_with

    lockstep = program_path("lockstep_pso")
    run_program(lockstep, tmp_path, script_with(first_problem=1, last_problem=1, problem_dimensions=5,
                                                history_output=1, tolerance="1e-8")
                + "problem_suite = 1\n")
    done = subprocess.run(["/usr/bin/python3", str(PSO_REPORT), str(tmp_path), "--reference", str(COCO_SET)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    page = html.unescape((tmp_path / "run.report" / "index.html").read_text())
    assert "aRT of EvoSpace-PSO-GA (15 runs)" in page
    # Its aRT at 1e-8 as worked out above, in the page's four digits.
    assert "2.382e+04" in page
    # COCO's ECDF of the function gets the data set's line, grey and dashed.
    from pso_study import runs
    from pso_study.report import figures, summary

    reference = archive.read_reference(str(COCO_SET))
    alone = summary.summarize(runs.load_run(str(tmp_path)).problems[0], True)
    beside = summary.summarize(runs.load_run(str(tmp_path)).problems[0], True)
    assert summary.attach_reference(beside, reference)

    def ecdf_lines(s, published):
        jobs, _ = summary.bbob_jobs([s], "this run", published)
        job = next(j for j in jobs if j.name == s.figures["runtime-ecdf"])
        (_, _, lines), = job.args[0]
        return [(label, style) for label, _, style, _ in lines]
    assert [label for label, _ in ecdf_lines(alone, None)] == ["this run"]
    assert ecdf_lines(beside, reference)[1] == ("EvoSpace-PSO-GA (published)", figures.PUBLISHED_STYLE)
    bad = subprocess.run(["/usr/bin/python3", str(PSO_REPORT), str(tmp_path), "--reference", str(tmp_path / "none")],
                         capture_output=True, text=True, timeout=300)
    assert bad.returncode == 2 and "--reference" in bad.stderr
