"""Campaigns under hostile conditions: a tool killed mid-run, settings that
would write outside a run's folder, paths that end a line of the job list,
plans started at once, grids too large to plan, texts a script cannot hold.
Each case checks the message, the exit status, the files and that no
process is left behind."""

import fcntl
import json
import os
import resource
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

import pytest

from test_campaign_plan import PSO_CAMPAIGN, campaign_tool, programs_dir, write_campaign  # noqa: F401
from test_campaign_run import processes_inside, wait_for

# Each evaluation waits while the gate file exists: the run stays in its
# evaluations for as long as the test needs it running, however slow the
# machine, and finishes quickly once the gate is gone.
HELD_EVALUATOR = """#!/bin/sh
while [ -e GATE ]; do sleep 0.05; done
awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf "%.12e\\n", s }' \\
    "design_vector$PSO_PARTICLE_INDEX.txt" > "result_fitness$PSO_PARTICLE_INDEX.txt"
"""
ONE_RUN = 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n[set]\nproblem_repeats = 1\n'


def processor_seconds_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def manifest(folder):
    return json.loads((folder / "manifest.json").read_text())


@pytest.fixture
def short_folder():
    # executable_filename holds at most 79 characters: pytest's folders can be longer.
    folder = Path(tempfile.mkdtemp(prefix="pso", dir="/tmp"))
    yield folder
    for pid in processes_inside(folder):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    shutil.rmtree(folder, ignore_errors=True)


def held_campaign(folder, gate):
    evaluator = folder / "held.sh"
    evaluator.write_text(HELD_EVALUATOR.replace("GATE", str(gate)))
    evaluator.chmod(0o755)
    return write_campaign(folder, 'programs = ["lockstep_pso"]\nproblems = [21]\nseeds = [1]\n[set]\n'
                                  'problem_repeats = 1\namount_of_particles = 4\nmax_function_evaluations = 40\n'
                                  'stopping_method = 4\nexecutable_filename = "%s"\n' % evaluator)


# ------------------------------------------------------- a tool killed mid-run

KILLED = [
    # (case, the program is killed too, how the run is taken up again, state seen before, attempts after)
    ("tool killed, its program ends by itself", False, "exec", "finished", 1),
    ("tool and program killed, exec runs it again", True, "exec", "unfinished", 2),
    ("tool and program killed, run runs it again", True, "run", "unfinished", 2),
    ("tool and program killed, jobs | sh runs it again", True, "jobs", "unfinished", 2),
]


@pytest.mark.parametrize("case, kill_program, resume, state_seen, attempts", KILLED, ids=[k[0] for k in KILLED])
def test_a_run_whose_tool_was_killed_is_never_left_running(short_folder, programs_dir, case, kill_program,
                                                           resume, state_seen, attempts):
    gate = short_folder / "gate"
    gate.touch()
    path = held_campaign(short_folder, gate)
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    campaign = short_folder / "study"
    run = campaign / "runs" / "base" / "lockstep_pso-p21-s1"
    tool = subprocess.Popen(["/usr/bin/python3", str(PSO_CAMPAIGN), "exec", str(run)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert wait_for(lambda: manifest(run)["state"] == "running" and processes_inside(campaign))
    tool.send_signal(signal.SIGKILL)
    tool.wait(timeout=180)
    # The program outlives its tool and holds the run's lock while it lives.
    assert "0 finished, 0 failed, 1 running" in campaign_tool("status", path).stdout
    if kill_program:
        for pid in processes_inside(campaign):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:  # a short-lived child of the evaluator, ended since
                pass
    gate.unlink()
    assert wait_for(lambda: not processes_inside(campaign))

    status = campaign_tool("status", path)
    assert status.returncode == 0 and "1 %s" % state_seen in status.stdout, status.stdout
    listed = campaign_tool("jobs", path).stdout
    assert (listed != "") == (state_seen == "unfinished")
    if state_seen == "finished":
        assert manifest(run)["state"] == "finished"  # recorded, not only shown
    if resume == "jobs":
        done = subprocess.run(["sh"], input=listed, capture_output=True, text=True, timeout=120)
    else:
        done = campaign_tool(resume, run if resume == "exec" else path)
    assert done.returncode == 0, done.stderr
    assert (manifest(run)["state"], manifest(run)["attempts"]) == ("finished", attempts)
    assert (run / "study.solution").exists() or list(run.glob("*.solution"))
    assert processes_inside(campaign) == []


def test_exec_of_a_run_another_process_holds_exits_non_zero_and_run_leaves_it(tmp_path, programs_dir):
    path = write_campaign(tmp_path, ONE_RUN)
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    run = tmp_path / "study" / "runs" / "base" / "lockstep_pso-p1-s1"
    with open(run / ".running", "a") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        done = campaign_tool("exec", run)
        assert done.returncode == 1
        assert "base/lockstep_pso-p1-s1" in done.stderr and "another process" in done.stderr
        done = campaign_tool("run", path)
        assert done.returncode == 1
        assert manifest(run)["state"] == "planned" and not list(run.glob("*.solution"))
    assert campaign_tool("exec", run).returncode == 0
    assert manifest(run)["state"] == "finished"


# ------------------------------------------- campaign files refused at plan

BASE_PATH = "base.script2"
REFUSED = [
    # (case, campaign file body after base, fragments of the one line)
    ("prefix one level up", ONE_RUN + 'output_prefix = "../shared"\n',
     ("output_prefix", "../shared", "run folder")),
    ("prefix in a subfolder", ONE_RUN + 'output_prefix = "out/run"\n', ("output_prefix", "out/run", "run folder")),
    ("prefix of two dots", ONE_RUN + 'output_prefix = ".."\n', ("output_prefix", "run folder")),
    ("prefix hidden by a dot", ONE_RUN + 'output_prefix = ".run"\n', ("output_prefix", ".run")),
    ("position file leaving the run folder",
     ONE_RUN + 'position_initialization_method = 3\nposinit_filename = "../../../../positions.txt"\n',
     ("posinit_filename", "../../../../positions.txt", "run folder")),
    ("relative position file missing from the run folder",
     ONE_RUN + 'position_initialization_method = 3\nposinit_filename = "positions.txt"\n',
     ("posinit_filename", "positions.txt", "does not resolve from the run folder")),
    ("journal shared one level up", 'programs = ["lockstep_pso"]\nproblems = [21]\nseeds = [1]\n[set]\n'
     'evaluation_journal = "../shared.journal"\n', ("evaluation_journal", "../shared.journal", "run folder")),
    ("relative evaluator command", 'programs = ["lockstep_pso"]\nproblems = [21]\nseeds = [1]\n[set]\n'
     'executable_filename = "./evaluate.sh --fast"\n',
     ("executable_filename", "./evaluate.sh", "does not resolve from the run folder")),
    ("a grid beyond the limit of runs", 'programs = ["lockstep_pso", "freerun_pso"]\nproblems = [1, 2]\n'
     'seeds = [1, 2, 3, 4, 5]\n[vary]\n' + "".join(
         "%s = [%s]\n" % (k, ", ".join("0.%02d" % v for v in range(1, 11)))
         for k in ("initial_inertia", "final_inertia", "personal_scaler", "group_scaler", "tolerance")),
     ("2000000 runs", "200000", "--max-runs")),
    ("euro sign in a value", 'programs = ["lockstep_pso"]\nproblems = [21]\nseeds = [1]\n[set]\n'
     'executable_filename = "/tmp/eval€.sh"\n', ("executable_filename", "€", "Latin-1")),
    ("CJK in a varied value", 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n[vary]\n'
     'output_prefix = ["run", "研究"]\n', ("output_prefix", "研", "Latin-1")),
]


@pytest.mark.parametrize("case, body, fragments", REFUSED, ids=[r[0] for r in REFUSED])
def test_settings_a_run_cannot_keep_are_refused_at_plan_in_one_line(tmp_path, programs_dir, case, body,
                                                                    fragments):
    path = write_campaign(tmp_path, body)
    # The processor time of the two commands, not the wall clock, which a
    # busy machine stretches.
    started = processor_seconds_of_children()
    for command in ("plan", "run"):
        done = campaign_tool(command, path, "--programs", programs_dir, timeout=120)
        assert done.returncode == 2, done.stderr
        assert done.stderr.startswith("pso_campaign: ") and done.stderr.count("\n") == 1, done.stderr
        for fragment in fragments:
            assert fragment in done.stderr
        assert done.stdout == ""
        assert not (tmp_path / "study").exists()
        assert not (tmp_path / "shared.solution").exists()
    assert processor_seconds_of_children() - started < 100  # counted, not planned first


def test_the_limit_of_runs_is_raised_by_max_runs(tmp_path, programs_dir):
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1, 2, 3]\n'
                                    '[set]\nproblem_repeats = 1\n')
    done = campaign_tool("plan", path, "--programs", programs_dir, "--max-runs", "2")
    assert done.returncode == 2 and "3 runs" in done.stderr and not (tmp_path / "study").exists()
    done = campaign_tool("plan", path, "--programs", programs_dir, "--max-runs", "3")
    assert done.returncode == 0 and "3 runs (3 new" in done.stdout


# ------------------------------------------------- lines for line consumers

def test_jobs_refuses_a_path_that_would_end_a_line_and_null_separates_under_an_option(tmp_path, programs_dir):
    folder = tmp_path / "two\nlines; touch INJECTED"
    folder.mkdir()
    path = write_campaign(folder, ONE_RUN)
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    done = campaign_tool("jobs", path)
    assert done.returncode == 2 and done.stdout == ""
    assert "control character" in done.stderr and "--null" in done.stderr and done.stderr.count("\n") == 1
    done = campaign_tool("jobs", path, "--null")
    assert done.returncode == 0
    records = done.stdout.split("\0")
    assert len(records) == 2 and records[1] == ""
    # Each record is one command for a shell, whatever its path holds.
    ran = subprocess.run(["sh", "-c", records[0]], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert ran.returncode == 0, ran.stderr
    assert manifest(folder / "study" / "runs" / "base" / "lockstep_pso-p1-s1")["state"] == "finished"
    assert not list(tmp_path.rglob("INJECTED"))


# ---------------------------------------------------------- plans at once

def test_plans_started_at_once_wait_for_each_other(tmp_path, programs_dir):
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [%s]\n[set]\n'
                                    'problem_repeats = 1\n' % ", ".join(str(s) for s in range(1, 601)))
    planners = [subprocess.Popen(["/usr/bin/python3", str(PSO_CAMPAIGN), "plan", str(path),
                                  "--programs", str(programs_dir)], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for _ in range(3)]
    answers = [planner.communicate(timeout=240) for planner in planners]
    assert [planner.returncode for planner in planners] == [0, 0, 0], answers
    assert not any("not a campaign folder" in err for _, err in answers)
    created = sorted(int(out.split("(")[1].split()[0]) for out, _ in answers)
    assert created == [0, 0, 600]
    plan = json.loads((tmp_path / "study" / "campaign.json").read_text())
    assert len(plan["runs"]) == 600
    assert {manifest(tmp_path / "study" / "runs" / r)["state"] for r in plan["runs"]} == {"planned"}
