"""Problem 21 on a real single-node Slurm (the one test_campaign_slurm
starts): a run that Slurm ends at its time limit and that is submitted
again completes with the files of a run that never stopped, through its
evaluation journal; and persistent workers started as job steps with
`srun --exact -n1` leave the files of local workers."""

import os
import shutil
import subprocess

import pytest

from conftest import SOURCE_TREE, STUDY, program_path
from test_campaign_slurm import slurm  # noqa: F401

WALL_CLOCK = b"Wall clock time"

SCRIPT = (SOURCE_TREE / "examples" / "external_evaluator" / "python" / "script2").read_text()


def script(**changes):
    text = SCRIPT
    for keyword, value in changes.items():
        lines = [line for line in text.splitlines() if not line.startswith(keyword + " =")]
        text = "\n".join(lines) + "\n%s = %s\n" % (keyword, value)
    return text


def prepare(folder, text, evaluator="persistent"):
    shutil.copytree(SOURCE_TREE / "examples" / "external_evaluator" / evaluator, folder)
    (folder / "script2").write_text(text)
    return folder


def program_files(folder):
    """The run's files, wall-clock figures masked and the solution's script
    copy (which names the command) left out."""
    files = {}
    for path in folder.iterdir():
        if path.name.startswith(("run.", "pso_")) and path.name != "run.journal":
            text = path.read_bytes().split(b"Start script file")[0]
            files[path.name] = b"\n".join(line for line in text.split(b"\n") if not line.startswith(WALL_CLOCK))
    return files


def local_run(folder, environment=None):
    done = subprocess.run([program_path("lockstep_pso")], cwd=folder, capture_output=True,
                          env=environment, timeout=600)
    assert done.returncode == 0, done.stderr
    return done


def sbatch(folder, environment, *options):
    return subprocess.run(["sbatch", "--wait", "--quiet", "--chdir", str(folder), "--output", "slurm-%j.out",
                           *options, "--wrap", "exec %s" % program_path("lockstep_pso")],
                          capture_output=True, text=True, env=environment, timeout=900)


@pytest.fixture
def python_path():
    return dict(os.environ, PYTHONPATH=str(STUDY))


def test_run_ended_at_its_time_limit_completes_when_submitted_again(tmp_path, slurm, python_path):
    text = script(problem_repeats="2", max_function_evaluations="300", evaluator_protocol="1",
                  parallel_evaluations="1", evaluation_journal="run.journal")
    reference = prepare(tmp_path / "reference", text)
    local_run(reference, python_path)
    # Each evaluation takes 0.25 s on the cluster until the test puts a file
    # "fast" beside it: the 600 of the first submission outlast its
    # one-minute limit, and the next submission need not wait as long.
    slow = text.replace("executable_filename = /usr/bin/python3 evaluator.py",
                        "executable_filename = /usr/bin/python3 slow_evaluator.py")
    cluster = prepare(tmp_path / "cluster", slow)
    (cluster / "slow_evaluator.py").write_text(
        "import os, time, evaluator\n"
        "def slow(x):\n    if not os.path.exists('fast'):\n        time.sleep(0.25)\n"
        "    return evaluator.score(x)\n"
        "evaluator.serve(slow)\n")
    environment = dict(slurm, PYTHONPATH=str(STUDY))
    ended_at_limit = 0
    for submission in range(6):
        done = sbatch(cluster, environment, "--time=1")
        if done.returncode == 0:
            break
        ended_at_limit += 1
        assert (cluster / "run.journal").exists(), done.stderr
        (cluster / "fast").touch()
    else:
        pytest.fail("the run did not complete in 6 submissions")
    assert ended_at_limit >= 1
    assert program_files(cluster) == program_files(reference)


def test_workers_as_job_steps_leave_the_files_of_local_workers(tmp_path, slurm, python_path):
    text = script(problem_repeats="1", max_function_evaluations="200", evaluator_protocol="1",
                  parallel_evaluations="3")
    reference = prepare(tmp_path / "reference", text)
    local_run(reference, python_path)
    steps = text.replace("executable_filename = /usr/bin/python3 evaluator.py",
                         "executable_filename = srun --exact -n1 /usr/bin/python3 evaluator.py")
    cluster = prepare(tmp_path / "cluster", steps)
    done = sbatch(cluster, dict(slurm, PYTHONPATH=str(STUDY)), "-n", "4", "--time=5")
    assert done.returncode == 0, done.stderr + "".join(p.read_text() for p in cluster.glob("slurm-*.out"))
    assert program_files(cluster) == program_files(reference)


def test_readme_recipe_each_evaluation_a_job_step(tmp_path, slurm):
    text = script(problem_repeats="1", max_function_evaluations="80", parallel_evaluations="4")
    reference = prepare(tmp_path / "reference", text, "python")
    local_run(reference)
    steps = text.replace("executable_filename = /usr/bin/python3 evaluator.py",
                         "executable_filename = srun --exact --quit-on-interrupt -N1 -n1 /usr/bin/python3 "
                         "evaluator.py")
    cluster = prepare(tmp_path / "cluster", steps, "python")
    done = sbatch(cluster, slurm, "-n", "4", "--time=5")
    assert done.returncode == 0, done.stderr + "".join(p.read_text() for p in cluster.glob("slurm-*.out"))
    assert program_files(cluster) == program_files(reference)
