"""The pso_report command as a user starts it."""

import os
import shutil
import subprocess

from conftest import PSO_REPORT, TEST_DATA


def test_help_names_the_options():
    done = subprocess.run([str(PSO_REPORT), "--help"], capture_output=True, text=True)
    assert done.returncode == 0
    for option in ("--prefix", "--program", "--optimum", "RUN_FOLDER"):
        assert option in done.stdout


def test_the_catalogue_comes_from_the_programs_named(tmp_path, lockstep):
    folder = tmp_path / "run"
    shutil.copytree(TEST_DATA / "golden" / "stop1_converge" / "freerun" / "files", folder)
    done = subprocess.run([str(PSO_REPORT), str(folder), "--programs", str(tmp_path / "nowhere")],
                          capture_output=True, text=True)
    assert done.returncode == 1 and not (folder / "run.report").exists()
    assert done.stderr == ("pso_report: the problem catalogue is needed from the programs: neither lockstep_pso "
                           f"nor freerun_pso was found in {tmp_path / 'nowhere'}\n")
    done = subprocess.run([str(PSO_REPORT), str(folder), "--programs", os.path.dirname(lockstep)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{folder}/run.report/index.html\n"
