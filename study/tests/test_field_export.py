"""pso_campaign export: the runs' COCO and IOHprofiler logs merged into one
data set per configuration and program, read back as published data sets
are (the round trip), and the readers' rules of where a run starts."""

import json
import re
import subprocess

import numpy as np
import pytest

from conftest import PSO_REPORT
from pso_study import archive, metrics
from pso_study.campaign import store
from pso_study.campaign.compare import collect, compared_lines
from test_campaign_plan import campaign_tool, programs_dir, write_campaign  # noqa: F401

BBOB = """programs = ["lockstep_pso", "freerun_pso"]
problems = "bbob:1"
dimensions = [2, 3]
instances = [1, 2]
budget_per_dimension = 100
seeds = [1]
[set]
problem_repeats = 1
amount_of_particles = 10
stopping_method = 4
"""
PROGRAMS = ("lockstep_pso", "freerun_pso")
TARGETS = [100.0, 10.0, 1.0, 0.1, 0.01]


@pytest.fixture(scope="module")
def exported(tmp_path_factory, programs_dir):
    folder = tmp_path_factory.mktemp("export")
    path = write_campaign(folder, BBOB)
    done = campaign_tool("run", path, "--programs", programs_dir)
    assert done.returncode == 0, done.stderr
    done = campaign_tool("export", folder / "study", "--coco", folder / "coco", "--ioh", folder / "ioh")
    assert done.returncode == 0, done.stderr
    return folder, done


def test_export_is_one_data_set_per_program_with_every_instance_and_dimension(exported):
    folder, done = exported
    assert sorted(p.name for p in (folder / "coco").iterdir()) == ["study_freerun_pso", "study_lockstep_pso"]
    assert sorted(p.name for p in (folder / "ioh").iterdir()) == ["study_freerun_pso", "study_lockstep_pso"]
    assert "4 runs" in done.stdout
    for program in PROGRAMS:
        name = "study_" + program
        info = (folder / "coco" / name / "bbobexp_f1.info").read_text()
        lines = info.split("\n")
        assert len(lines) == 6 and not info.endswith("\n")
        for block, dimension in ((0, 2), (3, 3)):
            assert lines[block].startswith("suite = 'bbob', funcId = 1, DIM = %d," % dimension)
            assert "algId = '%s'" % name in lines[block]
            assert lines[block + 1].startswith("% " + program)
            entries = lines[block + 2].split(", ")
            assert entries[0] == "data_f1/bbobexp_f1_DIM%d.dat" % dimension
            assert [e.split(":")[0] for e in entries[1:]] == ["1", "2"]
            for kind in ("dat", "tdat"):
                text = (folder / "coco" / name / "data_f1" / ("bbobexp_f1_DIM%d.%s" % (dimension, kind))).read_text()
                assert text.count("% f evaluations") == 2
        document = json.loads((folder / "ioh" / name / "IOHprofiler_f1_Sphere.json").read_text())
        assert document["suite"] == "BBOB" and document["algorithm"]["name"] == name
        assert [s["dimension"] for s in document["scenarios"]] == [2, 3]
        for scenario in document["scenarios"]:
            assert [r["instance"] for r in scenario["runs"]] == [1, 2]
            text = (folder / "ioh" / name / scenario["path"]).read_text()
            # IOHanalyzer starts a run at each header line, iohinspector at each
            # row with evaluations 1: both find every run.
            assert text.count("evaluations raw_y\n") == 2
            assert len(re.findall(r"^1 ", text, re.M)) == 2
            assert all(r["evals"] == 100 * scenario["dimension"] for r in scenario["runs"])


def test_an_earlier_export_is_replaced_and_a_campaign_without_logs_is_refused(exported, tmp_path, programs_dir):
    folder, _ = exported
    stray = folder / "coco" / "study_lockstep_pso" / "stray.txt"
    stray.write_text("left over\n")
    done = campaign_tool("export", folder / "study", "--coco", folder / "coco")
    assert done.returncode == 0, done.stderr
    assert not stray.exists()
    assert campaign_tool("export", folder / "study").returncode == 2

    path = write_campaign(tmp_path, BBOB.replace("[set]", "[set]\ncoco_output = 0\nioh_output = 0"))
    assert campaign_tool("run", path, "--programs", programs_dir).returncode == 0
    done = campaign_tool("export", tmp_path / "study", "--ioh", tmp_path / "ioh")
    assert done.returncode == 2 and "no finished run has IOH logs" in done.stderr


def _reference_figures(runs):
    curves = [(r.curve_evaluations, r.best_gaps, r.evaluations) for r in runs]
    hits, used = metrics.runtimes(curves, TARGETS)
    return hits, np.asarray(used, dtype=float)


@pytest.mark.parametrize("source", ["coco", "ioh"])
def test_round_trip_gives_the_campaigns_success_counts_and_art(exported, source):
    """freerun_pso's history has a line per step, so its own table and the
    logs agree on every evaluation after the start state, whose evaluations
    the history counts at the first step (P + 1); lockstep_pso's history has
    a line per iteration, so its table counts a target as reached at the
    iteration's end, where the logs have the evaluation that reached it.
    Either way: never later, at most a swarm (P = 10) earlier."""
    folder, _ = exported
    plan = store.read_plan(str(folder / "study"))
    cells, _, missing, _ = collect(str(folder / "study"), plan)
    assert missing == 0
    for program in PROGRAMS:
        reference = archive.read_reference(str(folder / source / ("study_" + program)))
        assert sorted(reference.problems) == [(1, 2), (1, 3)]
        for (key, problem), cell in cells.items():
            if key[1] != program:
                continue
            # A BBOB campaign's problem is its (function, dimension).
            runs = reference.problems[problem]
            assert sorted(r.instance for r in runs) == [1, 2]
            hits, used = _reference_figures(runs)
            own = cell.hits_at(TARGETS)
            assert sorted(used) == sorted(cell.used())
            assert list(metrics.success_rate(hits)) == list(metrics.success_rate(own))
            ours, theirs = np.sort(own, axis=0), np.sort(hits, axis=0)
            reached = np.isfinite(ours)
            assert (theirs[reached] <= ours[reached]).all()
            assert (ours[reached] - theirs[reached] <= 10).all()
            if program == "freerun_pso":
                after_start = theirs > 10
                assert (ours[after_start] == theirs[after_start]).all()
                assert (ours[reached & ~after_start] == 11).all()


def test_the_campaign_reports_ioh_data_sets_are_the_export(exported):
    folder, _ = exported
    done = campaign_tool("report", folder / "study.toml", "--format", "none")
    assert done.returncode == 0, done.stderr
    report = folder / "study" / "report" / "ioh"
    exported_files = {p.relative_to(folder / "ioh"): p.read_text() for p in (folder / "ioh").rglob("*") if p.is_file()}
    report_files = {p.relative_to(report): p.read_text() for p in report.rglob("*") if p.is_file()}
    assert report_files == exported_files


def test_pso_report_exports_the_runs_own_log_where_it_has_one(exported):
    folder, _ = exported
    run = next((folder / "study" / "runs").glob("D2-i1/lockstep_pso-*"))
    done = subprocess.run(["/usr/bin/python3", str(PSO_REPORT), str(run), "--format", "none"],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    logged = run / "classic-ioh"
    report = run / "classic.report" / "ioh"
    assert list(logged.glob("*/IOHprofiler_f1_Sphere.json"))
    assert {p.relative_to(report): p.read_text() for p in report.rglob("*") if p.is_file()} == \
        {p.relative_to(logged): p.read_text() for p in logged.rglob("*") if p.is_file()}


def test_named_problems_are_functions_of_their_own_with_their_optimum(tmp_path, programs_dir):
    for name, shift in (("bowl.sh", 1), ("ridge.sh", 3)):
        (tmp_path / name).write_text("#!/bin/sh\ni=$PSO_PARTICLE_INDEX\nawk '{ s = 0; for (k = 1; k <= NF; k++) "
                                     f"s += ($k - {shift}) * ($k - {shift}); printf \"%.12e\\n\", s + 2 }}' "
                                     "\"design_vector$i.txt\" > \"result_fitness$i.txt\"\n")
        (tmp_path / name).chmod(0o755)
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nseeds = [1]\n'
                                    '[set]\nproblem_repeats = 1\nmax_function_evaluations = 20\n'
                                    'amount_of_particles = 5\n'
                                    '[[problem]]\nname = "bowl"\nexecutable_filename = "bowl.sh"\noptimum = 2\n'
                                    '[[problem]]\nname = "ridge"\nexecutable_filename = "ridge.sh"\n')
    assert campaign_tool("run", path, "--programs", programs_dir).returncode == 0
    done = campaign_tool("export", path, "--coco", tmp_path / "coco", "--ioh", tmp_path / "ioh")
    assert done.returncode == 0, done.stderr
    coco = tmp_path / "coco" / "study"
    assert sorted(p.name for p in coco.glob("*.info")) == ["bbobexp_f101.info", "bbobexp_f102.info"]
    assert (coco / "bbobexp_f101.info").read_text().startswith("suite = 'pso_testbench', funcId = 101, DIM = 2,")
    assert "- Fopt (2.000000000000e+00)" in (coco / "data_f101" / "bbobexp_f101_DIM2.dat").read_text()
    assert "- Fref (0.000000000000e+00)" in (coco / "data_f102" / "bbobexp_f102_DIM2.dat").read_text()
    documents = {p.name: json.loads(p.read_text()) for p in (tmp_path / "ioh" / "study").glob("*.json")}
    assert sorted(documents) == ["IOHprofiler_f101_bowl.json", "IOHprofiler_f102_ridge.json"]
    bowl = documents["IOHprofiler_f101_bowl.json"]
    assert bowl["function_name"] == "bowl" and bowl["scenarios"][0]["runs"][0]["f_opt"] == 2
    assert (tmp_path / "ioh" / "study" / bowl["scenarios"][0]["path"]).is_file()


def test_runs_planned_before_the_logs_are_kept_and_left_out_of_the_export(tmp_path, programs_dir):
    path = write_campaign(tmp_path, BBOB.replace("dimensions = [2, 3]", "dimensions = [2]"))
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    old = next((tmp_path / "study" / "runs").glob("D2-i1/lockstep_pso-*")) / "script2"
    text = old.read_text()
    assert text.endswith("coco_output = 1\nioh_output = 1\nrepeats_output = 1\n")
    old.write_text(text[:-len("coco_output = 1\nioh_output = 1\nrepeats_output = 1\n")])
    done = campaign_tool("run", path, "--programs", programs_dir)
    assert done.returncode == 0, done.stderr
    assert "coco_output" not in old.read_text()
    done = campaign_tool("export", path, "--coco", tmp_path / "coco")
    assert done.returncode == 0, done.stderr
    assert "1 finished runs have no logs" in done.stderr
    info = (tmp_path / "coco" / "study_lockstep_pso" / "bbobexp_f1.info").read_text()
    assert [e.split(":")[0] for e in info.split("\n")[2].split(", ")[1:]] == ["2"]
