"""pso_campaign run --slurm against a real single-node Slurm that this test
starts from Debian's packages under a fresh temporary folder and stops again
by the pids it started, also when the test is ended from outside."""

import os
import time

import pytest

import single_node_slurm

from pso_study.campaign.store import read_console

from test_campaign_plan import campaign_tool, programs_dir, write_campaign  # noqa: F401
from test_campaign_run import failing_programs, manifests, program_files  # noqa: F401

@pytest.fixture(scope="module")
def slurm():
    """SLURM_CONF of a running single-node cluster, for as long as the module's tests run."""
    missing = single_node_slurm.missing_programs()
    if missing:
        if os.environ.get("PSO_REQUIRE_SLURM") == "1":
            pytest.fail("Slurm is not installed (%s); bash tools/ensure_packages.sh slurm" % ", ".join(missing))
        pytest.skip("Slurm is not installed (bash tools/ensure_packages.sh slurm)")
    if os.geteuid() != 0:
        pytest.skip("the single-node Slurm of this test runs as root")
    environment, root, watchdog = single_node_slurm.start()
    try:
        fault = single_node_slurm.wait_until_idle(environment, root)
        if fault:
            pytest.fail(fault)
        yield environment
    finally:
        single_node_slurm.finish(root, watchdog)


CAMPAIGN = """programs = ["lockstep_pso"]
problems = [1, 3]
seeds = [1, 2, 3]
[set]
problem_repeats = 2
max_function_evaluations = 2000
"""


def test_job_array_runs_the_campaign_as_locally_and_a_second_submission_only_what_is_missing(
        tmp_path, slurm, failing_programs):
    programs, broken = failing_programs
    local = tmp_path / "local"
    cluster = tmp_path / "cluster"
    local.mkdir()
    cluster.mkdir()
    for folder in (local, cluster):
        assert campaign_tool("plan", write_campaign(folder, CAMPAIGN), "--programs", programs).returncode == 0
    assert campaign_tool("run", local / "study.toml", "-j", "3").returncode == 1

    done = campaign_tool("run", cluster / "study.toml", "--slurm", "--partition", "debug", "--time", "10",
                         "--throttle", "2", "--sbatch-option=--comment=pso campaign test", env=slurm)
    # Six runs in an array of at most four tasks; seed 2 fails on both problems.
    assert "4 tasks for 6 runs" in done.stderr, done.stderr
    assert done.returncode == 1, done.stderr
    assert "6 runs: 4 finished, 2 failed" in done.stdout
    # While it waits: a line per run as its task ends it.
    lines = [line.split()[:2] for line in done.stderr.splitlines() if line.startswith(("finished ", "failed "))]
    assert sorted(lines) == sorted([["failed", "base/lockstep_pso-p%d-s2" % p] for p in (1, 3)]
                                   + [["finished", "base/lockstep_pso-p%d-s%d" % (p, s)]
                                      for p in (1, 3) for s in (1, 3)])
    on_cluster = manifests(cluster / "study")
    for identifier, manifest in manifests(local / "study").items():
        assert on_cluster[identifier]["state"] == manifest["state"]
        assert on_cluster[identifier]["exit_status"] == manifest["exit_status"]
        assert program_files(cluster / "study" / "runs" / identifier) == \
            program_files(local / "study" / "runs" / identifier), identifier
        assert read_console(cluster / "study/runs" / identifier) == read_console(local / "study/runs" / identifier)
    status = campaign_tool("status", cluster / "study.toml", env=slurm)
    assert "failed  base/lockstep_pso-p1-s2  exit status 3" in status.stdout
    assert "is no longer queued" in status.stdout

    # One seed more and the failed runs retried, without waiting.
    broken.unlink()
    path = cluster / "study.toml"
    path.write_text(path.read_text().replace("seeds = [1, 2, 3]", "seeds = [1, 2, 3, 4]"))
    assert campaign_tool("plan", path, "--programs", programs).returncode == 0
    done = campaign_tool("run", path, "--slurm", "--retry-failed", "--no-wait", env=slurm)
    assert done.returncode == 0 and "4 tasks for 4 runs" in done.stderr, done.stderr
    deadline = time.monotonic() + 120
    while "8 runs: 8 finished" not in campaign_tool("status", path, env=slurm).stdout:
        assert time.monotonic() < deadline, campaign_tool("status", path, env=slurm).stdout
        time.sleep(0.5)
    after = manifests(cluster / "study")
    for identifier, manifest in after.items():
        retried = "-s2" in identifier or "-s4" in identifier
        assert manifest["attempts"] == (2 if "-s2" in identifier else 1), identifier
        assert (manifest["start"] == on_cluster.get(identifier, {}).get("start")) == (not retried)
