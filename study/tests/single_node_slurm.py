"""A single-node Slurm for the cluster tests, started from Debian's packages
under a fresh temporary folder and stopped again by the pids it wrote.

The daemons detach from the test, so a test process ended from outside
(SIGTERM, SIGINT, a ctest timeout, SIGKILL) would leave them running: each
cluster has a watchdog in a session of its own that holds the read end of a
pipe only the test's process writes to, and stops the cluster when that pipe
closes, however the test ended. A cluster whose owner is gone and whose
watchdog did not stop it (the machine was killed, say) is stopped by the
next test run that starts one.

    python3 single_node_slurm.py watch ROOT   the watchdog (reads stdin to its end)
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

DAEMONS = ("munged", "slurmctld", "slurmd")
PREFIX = "pso_slurm_"
OWNER = "owner"  # the test process's pid and its start time, in ROOT


def missing_programs():
    return [d for d in DAEMONS + ("sbatch",) if shutil.which(d) is None and not os.path.exists("/usr/sbin/" + d)]


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _pid_files(root):
    return {"munged": os.path.join(root, "munge", "munged.pid"),
            "slurmctld": os.path.join(root, "slurmctld.pid"),
            "slurmd": os.path.join(root, "slurmd.pid")}


def _start_time(pid):
    """The process's start time in clock ticks (field 22 of /proc/PID/stat), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stream:
            text = stream.read()
    except OSError:
        return None
    return text[text.rfind(")") + 2:].split()[19]


def _runs_in(pid, root):
    """True when process `pid` is a daemon of the cluster under `root` (a pid file may be stale)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as stream:
            command = stream.read()
    except OSError:
        return False
    return root.encode() in command


def _stop(pid, root):
    """SIGTERM, then SIGKILL if the daemon still runs after 5 s."""
    if not _runs_in(pid, root):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 5
    while _runs_in(pid, root) and time.monotonic() < deadline:
        time.sleep(0.05)
    if _runs_in(pid, root):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _jobs_of(root):
    """The processes that run with the cluster's configuration: its job step
    daemons and their jobs (slurmd hands its environment on to both)."""
    marker = b"SLURM_CONF=" + os.path.join(root, "slurm.conf").encode() + b"\0"
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as stream:
                if marker in stream.read() + b"\0":
                    found.append(int(name))
        except OSError:
            continue
    return found


def stop(root):
    """Stops the cluster's daemons (slurmd, slurmctld, munged), kills what
    still runs of its jobs, and removes its folder."""
    pid_files = _pid_files(root)
    for daemon in ("slurmd", "slurmctld", "munged"):
        try:
            pid = int(open(pid_files[daemon]).read().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        _stop(pid, root)
    for pid in _jobs_of(root):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    shutil.rmtree(root, ignore_errors=True)


def stop_stale_clusters():
    """Stops every cluster of these tests whose owning test process no longer runs."""
    base = tempfile.gettempdir()
    for name in os.listdir(base):
        root = os.path.join(base, name)
        if not name.startswith(PREFIX) or not os.path.isdir(root):
            continue
        try:
            pid, started = open(os.path.join(root, OWNER)).read().split()
            alive = _start_time(int(pid)) == started
        except (OSError, ValueError):
            # Being written by a test starting now, or from before owners were recorded.
            alive = time.time() - os.path.getmtime(root) < 600
        if not alive:
            stop(root)


def _watch(root):
    """The watchdog: waits for the end of its input (the test's process gone), then stops the cluster."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_IGN)
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        stop(root)


def start():
    """Starts a cluster; returns (environment with SLURM_CONF, root, watchdog)."""
    stop_stale_clusters()
    root = tempfile.mkdtemp(prefix=PREFIX)
    with open(os.path.join(root, OWNER), "w") as stream:
        stream.write("%d %s\n" % (os.getpid(), _start_time(os.getpid())))
    watchdog = subprocess.Popen([sys.executable, os.path.abspath(__file__), "watch", root],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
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
    pid_files = _pid_files(root)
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
    subprocess.run(["munged", "--force", "--key-file=%s" % key, "--socket=%s/munge/munge.socket" % root,
                    "--pid-file=%s" % pid_files["munged"], "--log-file=%s/log/munged.log" % root,
                    "--seed-file=%s/key/munged.seed" % root], check=True, env=environment)
    subprocess.run(["slurmctld", "-f", conf], check=True, env=environment)
    subprocess.run(["slurmd", "-f", conf], check=True, env=environment)
    return environment, root, watchdog


def wait_until_idle(environment, root, deadline_seconds=120):
    """None once the node is idle, else the reason it is not."""
    host = socket.gethostname().split(".")[0]
    deadline = time.monotonic() + deadline_seconds
    while True:
        state = subprocess.run(["sinfo", "-h", "-n", host, "-o", "%t"], capture_output=True, text=True,
                               env=environment).stdout.strip()
        if state == "idle":
            return None
        if time.monotonic() > deadline:
            return "the test's Slurm node is not idle after %d s (state %r); logs in %s" % (
                deadline_seconds, state, root)
        time.sleep(0.2)


def finish(root, watchdog):
    """Stops the cluster and lets its watchdog go."""
    stop(root)
    watchdog.stdin.close()
    watchdog.wait()


if __name__ == "__main__" and sys.argv[1:2] == ["watch"]:
    _watch(sys.argv[2])
