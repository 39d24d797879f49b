"""A run of the BBOB suite through pso_report: repeats.csv carries suite,
function id, instance and dimension, gaps measure against the instance's
optimum, and the IOH export uses IOHanalyzer's BBOB naming."""

import csv
import dataclasses
import json
import pathlib
import subprocess

import pytest

from conftest import PSO_REPORT, program_path, run_program, script_with

from pso_study import programs, runs


def suite_script(**changes):
    return script_with(**changes) + "problem_suite = 1\nproblem_instance = 3\n"


def test_a_bbob_run_reports_suite_instance_and_precisions(tmp_path):
    lockstep = program_path("lockstep_pso")
    script = suite_script(first_problem=1, last_problem=2, problem_dimensions=5, history_output=1,
                          tolerance="1e-8")
    run_program(lockstep, tmp_path, script)
    optima = programs.suite_optima(lockstep, script)
    assert set(optima) == {1, 2}
    done = subprocess.run(["/usr/bin/python3", str(PSO_REPORT), str(tmp_path)], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(open(tmp_path / "run.report" / "repeats.csv")))
    assert len(rows) == 4
    for row in rows:
        assert (row["suite"], row["instance"], row["dimensions"]) == ("bbob", "3", "5")
        assert row["function_id"] == row["problem"]
        function = int(row["problem"])
        assert row["name"] == programs.load_catalogue(lockstep).bbob[function]
        assert abs(float(row["gap"]) - (float(row["final_value"]) - optima[function])) < 1e-9
        assert float(row["gap"]) > 0
    ioh = tmp_path / "run.report" / "ioh" / "lockstep_pso_run"
    sphere = json.loads((ioh / "IOHprofiler_f1_Sphere.json").read_text())
    assert sphere["suite"] == "BBOB" and sphere["function_id"] == 1 and sphere["function_name"] == "Sphere"
    scenario = sphere["scenarios"][0]
    assert scenario["dimension"] == 5 and scenario["path"] == "data_f1_Sphere/IOHprofiler_f1_DIM5.dat"
    assert [r["instance"] for r in scenario["runs"]] == [3, 3]
    final_gaps = [float(r["gap"]) for r in rows if r["problem"] == "1"]
    assert [r["best"]["y"] for r in scenario["runs"]] == [
        pytest.approx(g, abs=1e-9) for g in final_gaps]
    dat = (ioh / scenario["path"]).read_text().split("\n")
    assert dat[0] == "evaluations raw_y"
    assert (ioh / "IOHprofiler_f2_Ellipsoid.json").exists()
    page = (tmp_path / "run.report" / "index.html").read_text()
    assert "BBOB, function 2, instance 3" in page


def test_ioh_export_holds_one_function_across_dimensions(tmp_path):
    from pso_study import ioh

    def run(instance):
        return ioh.IohRun(20, 10, 0.5, [0.0, 0.0], [(10, 0.5), (20, 0.5)], instance)

    written = ioh.write_ioh(str(tmp_path), "alg", "", [ioh.bbob_problem(15, 2, [run(1)]),
                                                      ioh.bbob_problem(15, 5, [run(2), run(3)])])
    folder = tmp_path / "alg"
    assert sorted(p.name for p in folder.iterdir()) == ["IOHprofiler_f15_RastriginRotated.json",
                                                        "data_f15_RastriginRotated"]
    document = json.loads((folder / "IOHprofiler_f15_RastriginRotated.json").read_text())
    assert [(s["dimension"], [r["instance"] for r in s["runs"]]) for s in document["scenarios"]] == [
        (2, [1]), (5, [2, 3])]
    assert len(written) == 3 and all(pathlib.Path(p).exists() for p in written)


def test_a_run_is_read_by_the_name_of_its_suite(tmp_path):
    # problem_suite = 1 is BBOB because the programs' listing names code 1
    # so; under a listing that gave code 1 to the catalogue the same files
    # would read as the catalogue's problem 1.
    lockstep = program_path("lockstep_pso")
    run_program(lockstep, tmp_path, suite_script(problem_dimensions=2, max_function_evaluations=200))
    listed = programs.load_catalogue(lockstep)
    bbob = runs.load_run(str(tmp_path), catalogue=listed).problems[0]
    assert (bbob.suite, bbob.name, bbob.instance) == ("bbob", listed.bbob[1], 3)
    swapped = dataclasses.replace(listed, suites={0: programs.Suite(0, "bbob"), 1: programs.Suite(1, "catalogue")})
    other = runs.load_run(str(tmp_path), catalogue=swapped).problems[0]
    assert (other.suite, other.name) == ("catalogue", listed.problem(1).name)
