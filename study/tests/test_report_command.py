"""The pso_report command as a user starts it."""

import subprocess

from conftest import PSO_REPORT


def test_help_names_the_options():
    done = subprocess.run([str(PSO_REPORT), "--help"], capture_output=True, text=True)
    assert done.returncode == 0
    for option in ("--prefix", "--program", "--optimum", "RUN_FOLDER"):
        assert option in done.stdout
