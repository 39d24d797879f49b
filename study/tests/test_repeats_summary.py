"""The repeat summary (PREFIX.repeats) read where a run wrote it: the
converged flags and evaluations are the program's own, and a run without
it reads as before."""

import shutil

import pytest

from conftest import run_program, script_with
from pso_study import readers, runs

# As test_runs' mixed runs: some repeats end by their rule, some on the budget.
MIXED = dict(first_problem=2, last_problem=7, problem_repeats=6, max_function_evaluations=400,
             modification=3, inertia_stop=0.6, bounds_method=3)


def copy_run(source, target):
    """A copy to change: the fixture's runs are shared by the module's tests."""
    shutil.copytree(source, target, dirs_exist_ok=True)


def rows_of(run):
    return [(r.problem, r.repeat, r.evaluations, r.final_value, r.converged) for p in run.problems for r in p.rows]


@pytest.fixture(scope="module", params=[("lockstep_pso", 2), ("lockstep_pso", 3), ("freerun_pso", 2),
                                        ("freerun_pso", 3)], ids=lambda p: f"{p[0]}-method{p[1]}")
def summarized(request, tmp_path_factory):
    """A run with the summary, and the same run without it: (program, with, without)."""
    program_name, method = request.param
    program = request.getfixturevalue("lockstep" if program_name == "lockstep_pso" else "freerun")
    folder = tmp_path_factory.mktemp("summary")
    text = script_with(stopping_method=method, **MIXED)
    run_program(program, folder / "with", text + "repeats_output = 1\n")
    run_program(program, folder / "without", text)
    return program_name, folder / "with", folder / "without"


def test_flags_and_evaluations_are_the_summarys_and_agree_with_the_old_reading(summarized):
    program_name, with_summary, without = summarized
    run = runs.load_run(str(with_summary))
    lines = readers.read_repeats(str(with_summary / "run.repeats"))
    assert run.program == program_name
    assert [(r.problem, r.repeat, r.evaluations, r.converged) for p in run.problems for r in p.rows] == [
        (line.problem, line.repeat, line.evaluations, line.converged) for line in lines]
    every = [line.converged for line in lines]
    assert any(every) and not all(every)
    assert {line.ended_by for line in lines} <= {"inertia_limit", "no_improvement_limit", "evaluation_budget"}
    # Where the files tell, the old reading finds the same.
    assert rows_of(runs.load_run(str(without))) == rows_of(run)


def test_the_summary_decides_where_it_differs_from_the_guess(summarized, tmp_path):
    _, with_summary, _ = summarized
    copy_run(with_summary, tmp_path)
    lines = (tmp_path / "run.repeats").read_text().splitlines(keepends=True)
    fields = lines[0].split(" ")
    fields[4], fields[6] = "123", "0" if fields[6] == "1" else "1"
    lines[0] = " ".join(fields)
    (tmp_path / "run.repeats").write_text("".join(lines))
    first = runs.load_run(str(tmp_path)).problems[0].rows[0]
    original = runs.load_run(str(with_summary)).problems[0].rows[0]
    assert (first.evaluations, first.converged) == (123, not original.converged)


def test_a_summary_the_script_did_not_ask_for_is_left_out(summarized, tmp_path):
    _, with_summary, without = summarized
    copy_run(without, tmp_path)
    (tmp_path / "run.repeats").write_text((with_summary / "run.repeats").read_text().replace(" 1 ", " 0 "))
    run = runs.load_run(str(tmp_path))
    assert rows_of(run) == rows_of(runs.load_run(str(without)))
    assert any("run.repeats is left out" in note for note in run.notes)


def test_a_summary_of_other_repeats_is_left_out(summarized, tmp_path):
    _, with_summary, _ = summarized
    copy_run(with_summary, tmp_path)
    lines = (with_summary / "run.repeats").read_text().splitlines(keepends=True)
    (tmp_path / "run.repeats").write_text("".join(lines[1:]))
    run = runs.load_run(str(tmp_path))
    assert rows_of(run) == rows_of(runs.load_run(str(with_summary)))
    assert any("not those of the solution file" in note for note in run.notes)


def test_reader_drops_a_cut_line_and_names_a_malformed_one(tmp_path):
    path = tmp_path / "run.repeats"
    path.write_text("lockstep_pso 1.0.0 3 1 200 0.5 1 absolute_tolerance\nlockstep_pso 1.0.0 3 2 20")
    assert readers.read_repeats(str(path)) == [
        readers.RepeatLine("lockstep_pso", "1.0.0", 3, 1, 200, 0.5, True, "absolute_tolerance")]
    for bad in ("lockstep_pso 1.0.0 3 1 200 0.5 2 evaluation_budget\n", "lockstep_pso 1.0.0 3 x 200 0.5 1 a\n",
                "lockstep_pso 1.0.0 3 1 200 0.5 1\n"):
        path.write_text("freerun_pso 1.0.0 1 1 10 nan 0 evaluation_budget\n" + bad)
        with pytest.raises(readers.RunFileError, match=r"run.repeats:2: "):
            readers.read_repeats(str(path))
