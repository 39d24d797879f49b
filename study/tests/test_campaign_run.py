"""pso_campaign run / status / jobs: every run in its folder as a user would
start it, resumed after an interrupt, failed runs kept apart, and the job list
through GNU parallel."""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import wait_for  # noqa: F401 (the campaign tests take it from here)
from pso_study.campaign.store import read_console

from test_campaign_plan import PSO_CAMPAIGN, campaign_tool, programs_dir, write_campaign  # noqa: F401

SMALL = """programs = ["lockstep_pso", "freerun_pso"]
problems = [1, 3]
seeds = [1, 2]
[set]
problem_repeats = 2
max_function_evaluations = 2000
[vary]
initial_inertia = [0.9, 0.6]
"""
WALL_CLOCK = re.compile(rb"^Wall clock time .*$", re.M)
OUR_FILES = {"manifest.json", ".running", "console.txt.gz", "console.stderr.txt"}


def masked(path):
    return WALL_CLOCK.sub(b"Wall clock time", path.read_bytes())


def manifests(campaign):
    return {str(p.parent.relative_to(campaign / "runs")): json.loads(p.read_text())
            for p in (campaign / "runs").glob("*/*/manifest.json")}


def program_files(folder):
    # The files of the run's field-log folders count as the run's files.
    return {str(p.relative_to(folder)): masked(p) for p in folder.rglob("*")
            if p.is_file() and p.relative_to(folder).parts[0] not in OUR_FILES}


class ByHand:
    """The files and console a program leaves when started by hand in a
    folder with a script: each program and script run once, however many
    campaigns ask."""

    def __init__(self, folder):
        self.folder, self.made = Path(folder), {}

    def __call__(self, program, script):
        key = (str(program), script)
        if key not in self.made:
            folder = self.folder / str(len(self.made))
            folder.mkdir(parents=True)
            (folder / "script2").write_bytes(script)
            done = subprocess.run([str(program)], cwd=folder, capture_output=True, timeout=300)
            assert done.returncode == 0
            self.made[key] = (program_files(folder), done.stdout)
            shutil.rmtree(folder)
        return self.made[key]


@pytest.fixture(scope="module")
def by_hand(tmp_path_factory):
    return ByHand(tmp_path_factory.mktemp("by_hand"))


def assert_same_as_by_hand(campaign, programs, by_hand):
    """Each run's files are those the program leaves when
    started by hand in a folder with that script. BY_HAND: the fixture's
    runs, or a folder to make them in."""
    if not isinstance(by_hand, ByHand):
        by_hand = ByHand(Path(by_hand) / "by_hand")
    for identifier, manifest in manifests(campaign).items():
        folder = campaign / "runs" / identifier
        files, console = by_hand(programs / manifest["program"], (folder / "script2").read_bytes())
        assert program_files(folder) == files, identifier
        assert read_console(folder) == console


def test_run_finishes_every_run_as_by_hand_and_a_second_run_starts_nothing(tmp_path, programs_dir, by_hand):
    path = write_campaign(tmp_path, SMALL)
    # One command: run plans the campaign first.
    done = campaign_tool("run", path, "-j", "3", "--programs", programs_dir)
    assert done.returncode == 0, done.stderr
    assert "16 runs (16 new, 0 kept, 0 replaced)" in done.stderr
    assert "16 runs: 16 finished, 0 failed" in done.stdout
    # Not a terminal: a line per finished run.
    assert len([line for line in done.stderr.splitlines() if line.startswith("finished ")]) == 16
    campaign = tmp_path / "study"
    first = manifests(campaign)
    for manifest in first.values():
        assert (manifest["state"], manifest["exit_status"], manifest["attempts"]) == ("finished", 0, 1)
        assert manifest["host"] and manifest["start"] <= manifest["end"]
    assert_same_as_by_hand(campaign, programs_dir, by_hand)

    again = campaign_tool("run", path)
    assert again.returncode == 0 and again.stderr == ""
    assert manifests(campaign) == first
    status = campaign_tool("status", path)
    assert status.returncode == 0 and status.stdout.startswith("16 runs: 16 finished, 0 failed")


# The runs of seeds 5 and 6 wait in their evaluations while the gate file
# exists: an interrupt then always finds runs finished and runs going,
# however slow the machine.
HELD_EVALUATOR = """#!/bin/sh
if grep -q "^random_seed = [56]$" script2; then
  while [ -e GATE ]; do sleep 0.05; done
fi
awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf "%.12e\\n", s }' \\
    "design_vector$PSO_PARTICLE_INDEX.txt" > "result_fitness$PSO_PARTICLE_INDEX.txt"
"""


def processes_inside(folder):
    """Pids of processes whose working directory lies in FOLDER."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/cwd" % entry).startswith(str(folder)):
                    found.append(int(entry))
            except OSError:
                pass
    return found


@pytest.fixture
def short_folder():
    # executable_filename holds at most 79 characters: pytest's own folders
    # can be longer than that.
    import tempfile
    folder = tempfile.mkdtemp(prefix="pso", dir="/tmp")
    yield Path(folder)
    shutil.rmtree(folder, ignore_errors=True)


def test_interrupt_stops_every_program_and_a_later_run_completes_without_rerunning(tmp_path, programs_dir,
                                                                                  short_folder):
    gate = short_folder / "gate"
    gate.touch()
    evaluator = short_folder / "held_evaluator.sh"
    evaluator.write_text(HELD_EVALUATOR.replace("GATE", str(gate)))
    evaluator.chmod(0o755)
    path = write_campaign(tmp_path, """programs = ["lockstep_pso"]
problems = [21]
seeds = [1, 2, 3, 4, 5, 6]
[set]
problem_repeats = 1
amount_of_particles = 4
max_function_evaluations = 40
stopping_method = 4
executable_filename = "%s"
""" % evaluator)
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    campaign = tmp_path / "study"
    tool = subprocess.Popen(["/usr/bin/python3", str(PSO_CAMPAIGN), "run", str(path),
                             "-j", "2"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        def some_finished_and_some_running():
            states = [m["state"] for m in manifests(campaign).values()]
            return states.count("finished") >= 2 and states.count("running") >= 1
        assert wait_for(some_finished_and_some_running)
        tool.send_signal(signal.SIGINT)
        out, err = tool.communicate(timeout=180)
    finally:
        if tool.poll() is None:
            tool.kill()
    assert tool.returncode == 130, err
    assert "interrupted" in err
    # What the programs' evaluators started was killed; it leaves /proc a moment later.
    assert wait_for(lambda: processes_inside(campaign) == [])
    gate.unlink()
    states = {k: m["state"] for k, m in manifests(campaign).items()}
    assert "running" not in states.values() and "failed" not in states.values()
    assert "unfinished" in states.values()
    finished_before = {k for k, state in states.items() if state == "finished"}
    starts = {k: manifests(campaign)[k]["start"] for k in finished_before}

    done = campaign_tool("run", path, "-j", "2")
    assert done.returncode == 0, done.stderr
    after = manifests(campaign)
    assert {m["state"] for m in after.values()} == {"finished"}
    for identifier in finished_before:
        assert (after[identifier]["attempts"], after[identifier]["start"]) == (1, starts[identifier])
    ran_now = [line.split()[1] for line in done.stderr.splitlines() if line.startswith("finished ")]
    assert sorted(ran_now) == sorted(set(after) - finished_before)


@pytest.fixture
def failing_programs(tmp_path, programs_dir):
    """lockstep_pso that fails with status 3 on seed 2 while the file 'broken' exists."""
    folder = tmp_path / "failing_programs"
    folder.mkdir()
    broken = tmp_path / "broken"
    broken.touch()
    wrapper = folder / "lockstep_pso"
    wrapper.write_text('#!/bin/sh\nif [ -z "$1" ] && [ -e %s ] && grep -q "^random_seed = 2$" script2; then\n'
                       '  echo "made to fail" >&2; exit 3\nfi\nexec %s "$@"\n'
                       % (broken, programs_dir / "lockstep_pso"))
    wrapper.chmod(0o755)
    return folder, broken


def test_failed_run_is_kept_apart_until_retried(tmp_path, failing_programs):
    programs, broken = failing_programs
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1, 2, 3]\n'
                                    '[set]\nproblem_repeats = 1\n')
    assert campaign_tool("plan", path, "--programs", programs).returncode == 0
    done = campaign_tool("run", path, "-j", "2")
    assert done.returncode == 1
    assert "failed     base/lockstep_pso-p1-s2 (exit status 3)" in done.stderr
    campaign = tmp_path / "study"
    failed = manifests(campaign)["base/lockstep_pso-p1-s2"]
    assert (failed["state"], failed["exit_status"]) == ("failed", 3)
    assert (campaign / "runs" / "base/lockstep_pso-p1-s2" / "console.stderr.txt").read_text() == "made to fail\n"
    status = campaign_tool("status", path)
    assert "3 runs: 2 finished, 1 failed" in status.stdout
    assert "failed  base/lockstep_pso-p1-s2  exit status 3" in status.stdout

    assert campaign_tool("run", path).returncode == 1
    assert manifests(campaign)["base/lockstep_pso-p1-s2"]["attempts"] == 1
    assert campaign_tool("jobs", path).stdout == ""
    broken.unlink()
    done = campaign_tool("run", path, "--retry-failed")
    assert done.returncode == 0
    assert {m["state"] for m in manifests(campaign).values()} == {"finished"}
    assert manifests(campaign)["base/lockstep_pso-p1-s2"]["attempts"] == 2


def test_jobs_run_through_gnu_parallel_with_joblog_and_resume(tmp_path, programs_dir, by_hand):
    if shutil.which("parallel") is None:
        pytest.skip("GNU parallel is not installed (tools/ensure_packages.sh parallel)")
    path = write_campaign(tmp_path, SMALL)
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    jobs = campaign_tool("jobs", path).stdout.splitlines()
    assert len(jobs) == 16
    # Half now, the rest later: --resume skips what the job log says ran.
    joblog = tmp_path / "joblog"
    (tmp_path / "half").write_text("\n".join(jobs[:8]) + "\n")
    (tmp_path / "all").write_text("\n".join(jobs) + "\n")
    for part in ("half", "all"):
        done = subprocess.run(["parallel", "--will-cite", "--joblog", str(joblog), "--resume", "-j", "4"],
                              stdin=open(tmp_path / part), capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
    campaign = tmp_path / "study"
    after = manifests(campaign)
    assert {m["state"] for m in after.values()} == {"finished"}
    assert {m["attempts"] for m in after.values()} == {1}
    assert len(joblog.read_text().splitlines()) == 1 + 16
    assert campaign_tool("jobs", path).stdout == ""
    assert_same_as_by_hand(campaign, programs_dir, by_hand)


def test_progress_bar_on_a_terminal_counts_runs_done_and_failed(tmp_path, failing_programs):
    import pty
    programs, _ = failing_programs
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1, 2, 3]\n'
                                    '[set]\nproblem_repeats = 1\n')
    master, slave = pty.openpty()
    tool = subprocess.Popen(["/usr/bin/python3", str(PSO_CAMPAIGN), "run", str(path), "-j", "1",
                             "--programs", str(programs)], stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = b""
    deadline = time.monotonic() + 180
    while True:
        if not select.select([master], [], [], max(0.0, deadline - time.monotonic()))[0]:
            tool.kill()
            pytest.fail("the tool hangs: nothing on its terminal for 180 s after %r" % seen[-200:])
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal closes with the tool
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    tool.wait(timeout=180)
    assert tool.returncode == 1
    assert b"\r\x1b[K[##########" in seen and b"3/3 done, 1 failed" in seen
    assert b"finished " not in seen  # no line per run on a terminal
    assert seen.endswith(b"\r\x1b[K")  # the bar is erased at the end
