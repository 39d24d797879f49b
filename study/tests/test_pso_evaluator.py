"""The helper for persistent evaluators, and the examples built on it."""

import io
import os
import pathlib
import shutil
import subprocess

import pytest

import pso_evaluator
from conftest import SOURCE_TREE, STUDY

EXAMPLES = SOURCE_TREE / "examples" / "external_evaluator"


def test_answer_is_the_value_to_17_digits():
    value = 1 / 3
    line = pso_evaluator.answer_line(lambda x: sum(x) * value, "1.000000000000 2.000000000000 \n")
    assert line.endswith("\n") and float(line) == 3 * value


def test_an_exception_is_a_failed_evaluation_with_its_reason(capsys):
    answers = io.StringIO()
    pso_evaluator.serve(lambda x: x[0] / x[1], io.StringIO("1 0 \n1 4 \n"), answers)
    assert answers.getvalue() == "failed\n0.25\n"
    assert "ZeroDivisionError" in capsys.readouterr().err


def shortened(folder):
    """The example's run on a smaller budget, as the tests of the examples use it."""
    script = (folder / "script2").read_text()
    for old, new in (("problem_repeats = 3", "problem_repeats = 1"),
                     ("max_function_evaluations = 500", "max_function_evaluations = 60")):
        assert old in script
        script = script.replace(old, new)
    (folder / "script2").write_text(script)


def run_example(name, program, tmp_path):
    folder = tmp_path / name
    shutil.copytree(EXAMPLES / name, folder)
    shortened(folder)
    if (folder / "evaluator.c").exists():
        if shutil.which("cc") is None:
            pytest.skip("no C compiler")
        subprocess.run(["cc", "-O2", "-o", "evaluator", "evaluator.c"], cwd=folder, check=True, timeout=300)
    env = dict(os.environ, PYTHONPATH=str(STUDY))
    done = subprocess.run([program], cwd=folder, env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout[-500:] + done.stderr
    solution = (folder / "run.solution").read_text()
    # The script copy at its end names the protocol; the wall clock moves.
    solution = solution[:solution.index("Start script file")]
    return "\n".join(line for line in solution.split("\n") if "Wall clock" not in line), done


@pytest.fixture(scope="module")
def exchange_file_solution(lockstep, tmp_path_factory):
    """The solution file of the exchange file example, which every persistent one must leave."""
    return run_example("python", lockstep, tmp_path_factory.mktemp("exchange"))[0]


@pytest.mark.parametrize("name", ["persistent", "c", "numpy"])
def test_persistent_examples_leave_the_files_of_the_exchange_file_example(name, lockstep, tmp_path,
                                                                          exchange_file_solution):
    if name == "numpy":
        pytest.importorskip("numpy")
    expected = exchange_file_solution
    solution, done = run_example(name, lockstep, tmp_path)
    assert solution == expected
    assert done.stderr == ""
    assert not list((tmp_path / name).glob("design_vector*"))
