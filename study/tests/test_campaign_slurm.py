"""pso_campaign run --slurm against a real single-node Slurm that this test
starts from Debian's packages under a fresh temporary folder and stops again
by the pids it started."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

from pso_study.campaign.store import read_console

from test_campaign_plan import campaign_tool, programs_dir, write_campaign  # noqa: F401
from test_campaign_run import failing_programs, manifests, program_files  # noqa: F401

DAEMONS = ("munged", "slurmctld", "slurmd")


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _stop(pid_file):
    try:
        pid = int(open(pid_file).read().split()[0])
    except (OSError, ValueError, IndexError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


@pytest.fixture(scope="module")
def slurm():
    """SLURM_CONF of a running single-node cluster, for as long as the module's tests run."""
    missing = [d for d in DAEMONS + ("sbatch",) if shutil.which(d) is None
               and not os.path.exists("/usr/sbin/" + d)]
    if missing:
        if os.environ.get("PSO_REQUIRE_SLURM") == "1":
            pytest.fail("Slurm is not installed (%s); bash tools/ensure_packages.sh slurm" % ", ".join(missing))
        pytest.skip("Slurm is not installed (bash tools/ensure_packages.sh slurm)")
    if os.geteuid() != 0:
        pytest.skip("the single-node Slurm of this test runs as root")
    root = tempfile.mkdtemp(prefix="pso_slurm_")
    host = socket.gethostname().split(".")[0]
    for sub in ("munge", "key", "state", "spool", "log"):
        os.makedirs(os.path.join(root, sub))
    os.chmod(root, 0o755)
    os.chmod(os.path.join(root, "munge"), 0o755)
    os.chmod(os.path.join(root, "key"), 0o700)
    key = os.path.join(root, "key", "munge.key")
    with open(key, "wb") as stream:
        stream.write(os.urandom(1024))
    os.chmod(key, 0o400)
    pid_files = {"munged": os.path.join(root, "munge", "munged.pid"),
                 "slurmctld": os.path.join(root, "slurmctld.pid"),
                 "slurmd": os.path.join(root, "slurmd.pid")}
    node = subprocess.run(["slurmd", "-C"], capture_output=True, text=True).stdout.splitlines()[0]
    try:
        socket.gethostbyname(host)
        controller, node_address = host, ""
    except OSError:
        controller, node_address = "%s(127.0.0.1)" % host, " NodeAddr=127.0.0.1"
    conf = os.path.join(root, "slurm.conf")
    with open(conf, "w") as stream:
        stream.write("\n".join([
            "ClusterName=bench", "SlurmctldHost=%s" % controller, "SlurmUser=root", "SlurmdUser=root",
            "AuthType=auth/munge", "CredType=cred/munge", "AuthInfo=socket=%s/munge/munge.socket" % root,
            "SlurmctldPort=%d" % _free_port(), "SlurmdPort=%d" % _free_port(),
            "StateSaveLocation=%s/state" % root, "SlurmdSpoolDir=%s/spool" % root,
            "SlurmctldPidFile=%s" % pid_files["slurmctld"], "SlurmdPidFile=%s" % pid_files["slurmd"],
            "SlurmctldLogFile=%s/log/slurmctld.log" % root, "SlurmdLogFile=%s/log/slurmd.log" % root,
            "ProctrackType=proctrack/linuxproc", "TaskPlugin=task/none", "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none", "JobCompType=jobcomp/none", "MpiDefault=none",
            "SelectType=select/cons_tres", "SelectTypeParameters=CR_Core", "ReturnToService=2",
            "SchedulerParameters=batch_sched_delay=0",
            # Small, so that a campaign of a few runs needs several runs per task.
            "MaxArraySize=4",
            "%s%s State=UNKNOWN" % (node, node_address),
            "PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP", ""]))
    environment = dict(os.environ, SLURM_CONF=conf)
    try:
        subprocess.run(["munged", "--force", "--key-file=%s" % key, "--socket=%s/munge/munge.socket" % root,
                        "--pid-file=%s" % pid_files["munged"], "--log-file=%s/log/munged.log" % root,
                        "--seed-file=%s/key/munged.seed" % root], check=True, env=environment)
        subprocess.run(["slurmctld", "-f", conf], check=True, env=environment)
        subprocess.run(["slurmd", "-f", conf], check=True, env=environment)
        deadline = time.monotonic() + 60
        while True:
            state = subprocess.run(["sinfo", "-h", "-n", host, "-o", "%t"], capture_output=True, text=True,
                                   env=environment).stdout.strip()
            if state == "idle":
                break
            if time.monotonic() > deadline:
                pytest.fail("the test's Slurm node is not idle after 60 s (state %r); logs in %s" % (state, root))
            time.sleep(0.2)
        yield environment
    finally:
        for daemon in ("slurmd", "slurmctld", "munged"):
            _stop(pid_files[daemon])
        shutil.rmtree(root, ignore_errors=True)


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
