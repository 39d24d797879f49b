"""Shared helpers of the study tests: the package on sys.path, the built
programs (PSO_LOCKSTEP / PSO_FREERUN, else build/ of the source tree) and
runs of them in temporary folders."""

import ctypes
import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

STUDY = pathlib.Path(__file__).resolve().parent.parent
SOURCE_TREE = STUDY.parent
sys.path.insert(0, str(STUDY))

TEST_DATA = SOURCE_TREE / "tests" / "data"
PSO_REPORT = STUDY / "bin" / "pso_report"


def program_path(name):
    variable = {"lockstep_pso": "PSO_LOCKSTEP", "freerun_pso": "PSO_FREERUN"}[name]
    path = os.environ.get(variable) or str(SOURCE_TREE / "build" / name)
    if not os.access(path, os.X_OK):
        pytest.skip(f"{name} is not built (set {variable})")
    return path


@pytest.fixture(scope="session")
def lockstep():
    return program_path("lockstep_pso")


@pytest.fixture(scope="session")
def freerun():
    return program_path("freerun_pso")


BASE_SCRIPT = (TEST_DATA / "golden" / "prob01_07_budget" / "input" / "script2").read_text()


def script_with(**changes):
    """The reference budget script with some entries changed."""
    lines = []
    for line in BASE_SCRIPT.splitlines():
        key = line.split("=", 1)[0].strip()
        lines.append(f"{key} = {changes.pop(key)}" if key in changes else line)
    assert not changes, f"keywords not in the script: {sorted(changes)}"
    return "\n".join(lines) + "\n"


def run_program(path, folder, script_text):
    """Run a program in `folder` on `script_text`; returns its console text."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "script2").write_text(script_text)
    done = subprocess.run([path], cwd=folder, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr[-2000:]
    return done.stdout


def wait_for(condition, seconds=180):
    """True once condition() holds; False only if it never does within a
    deadline that a hang reaches, not a busy machine."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def _end_with_the_test_run():
    """A test process whose runner goes (ctest or tools/test.sh ended by
    SIGTERM or SIGINT, as a time limit ends them) is sent SIGTERM, and SIGTERM
    ends it as Ctrl-C would: the fixtures' teardowns run and the programs a
    test waits on are killed, so nothing of the run is left behind."""
    def interrupt(number, frame):
        raise KeyboardInterrupt("signal %d" % number)

    signal.signal(signal.SIGTERM, interrupt)
    parent = os.getppid()
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        return
    if os.getppid() != parent:  # gone before the request took effect
        os.kill(os.getpid(), signal.SIGTERM)


PR_SET_PDEATHSIG = 1
_end_with_the_test_run()
