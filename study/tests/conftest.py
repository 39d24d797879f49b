"""Shared helpers of the study tests: the package on sys.path, the built
programs (PSO_LOCKSTEP / PSO_FREERUN, else build/ of the source tree) and
runs of them in temporary folders."""

import os
import pathlib
import subprocess
import sys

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
