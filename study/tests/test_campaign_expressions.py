"""Campaign values that are expressions of budget and D: the evaluator's
table of valid and refused expressions, their values in each run's script,
refusals at plan with their line, and the warning for a schedule that ends
early in the run."""

import os
import pathlib
import subprocess

import pytest
from conftest import SOURCE_TREE, STUDY, program_path

from pso_study.campaign import expressions

PSO_CAMPAIGN = STUDY / "bin" / "pso_campaign"
BASE = (SOURCE_TREE / "examples" / "bbob_standard" / "script2").read_text()


@pytest.mark.parametrize("text, budget, dimension, value", [
    ("0.5 * budget", 200, 5, 100.0),
    ("1e4 * D", None, 5, 50000.0),
    ("budget", 300, 2, 300.0),
    ("(budget - 10) / 4", 50, 2, 10.0),
    ("-D + 3 * (D + 1)", None, 4, 11.0),
    ("2 * -3 + +1", None, None, -5.0),
    (".5*budget/D", 100, 5, 10.0),
    ("1 - 2 - 3", None, None, -4.0),       # left to right
    ("12 / 3 / 2", None, None, 2.0),
    ("1E+2*D", None, 3, 300.0),
])
def test_valid_expressions_and_their_values(text, budget, dimension, value):
    assert expressions.parse(text).evaluate(budget=budget, D=dimension) == value


@pytest.mark.parametrize("text, message", [
    ("budget ** 2", "'*' where a number"),
    ("__import__('os')", "unknown name '__import__'"),
    ("sin(D)", "unknown name 'sin'"),
    ("budget; 1", "';"),
    ("(budget", "without its ')'"),
    ("budget D", "'D' after a complete expression"),
    ("", "empty"),
    ("0.5 *", "the expression ends"),
    ("(" * 130 + "1" + ")" * 130, "longer than"),
])
def test_refused_expressions_say_why(text, message):
    with pytest.raises(ValueError) as refused:
        expressions.parse(text)
    assert message in str(refused.value)


def test_evaluation_faults_are_named():
    with pytest.raises(ValueError, match="division by zero"):
        expressions.parse("budget / (D - 2)").evaluate(budget=10, D=2)
    with pytest.raises(ValueError, match="budget is not known"):
        expressions.parse("budget * 2").evaluate(D=2)


@pytest.fixture(scope="module")
def programs_dir(tmp_path_factory):
    folder = tmp_path_factory.mktemp("programs")
    for name in ("lockstep_pso", "freerun_pso"):
        os.symlink(program_path(name), folder / name)
    return folder


CAMPAIGN = """base = "base.script2"
programs = ["lockstep_pso"]
problems = "bbob:1"
dimensions = [2, 5]
instances = [1]
seeds = [1]
[set]
problem_repeats = 1
max_function_evaluations = "1e3 * D"
inertia_change_end = "0.5 * budget"
final_inertia = "0.1 + 0.05 * D"
"""


def plan(folder, body, programs_dir):
    folder = pathlib.Path(folder)
    (folder / "base.script2").write_text(BASE)
    (folder / "study.toml").write_text(body)
    return subprocess.run(["/usr/bin/python3", str(PSO_CAMPAIGN), "plan", str(folder / "study.toml"),
                           "--programs", str(programs_dir)], capture_output=True, text=True, timeout=300)


def script_values(path):
    return dict((k.strip(), v.strip()) for k, _, v in (line.partition("=") for line in path.read_text().splitlines()))


def test_each_run_gets_the_values_of_its_budget_and_dimension(tmp_path, programs_dir):
    done = plan(tmp_path, CAMPAIGN, programs_dir)
    assert done.returncode == 0, done.stderr
    assert "ends its schedule" not in done.stderr
    for dimension in (2, 5):
        values = script_values(next((tmp_path / "study" / "runs" / f"D{dimension}-i1").glob("*/script2")))
        assert values["max_function_evaluations"] == str(1000 * dimension)
        assert values["inertia_change_end"] == str(500 * dimension)  # an integer keyword: a whole number
        assert float(values["final_inertia"]) == pytest.approx(0.1 + 0.05 * dimension)


@pytest.mark.parametrize("change, line, message", [
    ('inertia_change_end = "budget ** 2"', 10, "takes an integer or an expression of budget and D, not \"budget ** 2\": '*' where"),
    ('inertia_change_end = "os.system(1)"', 10, "unknown name 'os'"),
    ('max_function_evaluations = "2 * budget"', 9, "its expression may use D only"),
    ('inertia_change_end = "budget / (D - 2)"', 10, "division by zero"),
    ('inertia_change_end = "3e9 * budget"', 10, "does not fit a 32-bit integer"),
])
def test_refused_at_plan_with_the_line(tmp_path, programs_dir, change, line, message):
    keyword = change.split(" =")[0]
    body = "\n".join(change if l.startswith(keyword + " =") else l for l in CAMPAIGN.splitlines()) + "\n"
    done = plan(tmp_path, body, programs_dir)
    assert done.returncode == 2
    assert f"study.toml:{line}: '{keyword}'" in done.stderr and message in done.stderr, done.stderr
    assert not (tmp_path / "study").exists()


def test_plan_warns_of_a_schedule_that_ends_before_a_quarter_of_the_budget(tmp_path, programs_dir):
    body = CAMPAIGN.replace('inertia_change_end = "0.5 * budget"', "inertia_change_end = 1000")
    done = plan(tmp_path, body, programs_dir)
    assert done.returncode == 0, done.stderr
    # 1000 of 5000 evaluations in 5-D; a half of 2000 in 2-D is no warning.
    assert ("pso_campaign: inertia_change_end ends its schedule before a quarter of the run's budget in 1 run "
            "(configuration 'D=5 instance=1', problem 1: 1000 of 5000 evaluations)") in done.stderr
