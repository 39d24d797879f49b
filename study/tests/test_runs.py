"""Run folders read whole, on runs made by both built programs."""

import dataclasses
import re

import pytest

from conftest import TEST_DATA, run_program, script_with
from pso_study import runs

# Problems 2 to 7, six repeats, 400 evaluations: under every stopping method
# some repeats end by their rule and some on the budget.
MIXED = dict(first_problem=2, last_problem=7, problem_repeats=6, max_function_evaluations=400,
             modification=3, inertia_stop=0.6, bounds_method=3)


def console_flags(stdout):
    return [(int(m.group(1)), m.group(2) == "converged")
            for m in re.finditer(r"\nRun +(\d+) (converged|did not converge)", stdout)]


@pytest.mark.parametrize("program_name", ["lockstep_pso", "freerun_pso"])
@pytest.mark.parametrize("stopping_method", [1, 2, 3, 4])
def test_converged_flags_agree_with_the_console(tmp_path, request, program_name, stopping_method):
    program = request.getfixturevalue("lockstep" if program_name == "lockstep_pso" else "freerun")
    stdout = run_program(program, tmp_path, script_with(stopping_method=stopping_method, **MIXED))
    run = runs.load_run(str(tmp_path))
    assert run.program == program_name
    listed = [(row.repeat, row.converged) for p in run.problems if p.section.statistics for row in p.rows]
    assert listed == console_flags(stdout)
    every = [row.converged for p in run.problems for row in p.rows]
    assert any(every) and not all(every), "the run should mix converged and budget-ended repeats"
    ratio = [p.section.statistics.converged_runs if p.section.statistics else 0 for p in run.problems]
    assert ratio == [sum(row.converged for row in p.rows) for p in run.problems]
    # The rule alone, without the convergence ratio to lean on (as for the
    # last problem of an interrupted run), gives the same flags, except where
    # an inertia or no-improvement rule fired on the step that spent the
    # budget: the files cannot tell that from a budget-ended repeat.
    for p in run.problems:
        bare = dataclasses.replace(p.section, statistics=None, not_found=False)
        finals = [row.final_value for row in p.rows]
        threshold = p.bench_threshold
        alone = runs.converged_flags(bare, stopping_method, 400, program_name, finals, threshold)
        decidable = [i for i, row in enumerate(p.rows) if stopping_method in (1, 4) or row.evaluations < 400]
        assert [alone[i] for i in decidable] == [p.rows[i].converged for i in decidable], p.number


REFERENCE_RUNS = sorted(p.parent for p in TEST_DATA.glob("*/*/*/files/run.solution")
                        if (p.parent.parent / "stdout").exists())


@pytest.mark.parametrize("files", REFERENCE_RUNS, ids=lambda p: "/".join(p.parts[-4:-1]))
def test_reference_runs_flags_by_the_rule_alone_match_their_console(files):
    """With the catalogue's optima and bands (relative ones included) the
    rule gives the console's flags without leaning on the ratio, wherever
    the files can tell."""
    run = runs.load_run(str(files))
    expected = console_flags((files.parent / "stdout").read_text())
    assert [(row.repeat, row.converged) for p in run.problems if p.section.statistics for row in p.rows] == expected
    budget = run.settings.max_function_evaluations
    for p in run.problems:
        if p.optimum is None:
            continue
        bare = dataclasses.replace(p.section, statistics=None, not_found=False)
        alone = runs.converged_flags(bare, run.settings.stopping_method, budget, run.program,
                                        [row.final_value for row in p.rows], p.bench_threshold)
        decidable = [i for i, row in enumerate(p.rows)
                     if run.settings.stopping_method in (1, 4) or row.evaluations < budget]
        assert [alone[i] for i in decidable] == [p.rows[i].converged for i in decidable]


@pytest.mark.parametrize("program_name", ["lockstep_pso", "freerun_pso"])
def test_the_tidy_tables_give_the_runtimes_every_history_line_gives(tmp_path, request, program_name):
    """The table of improvement steps keeps what the whole history tells:
    runtimes to every target from the steps are those from every line, and
    each repeat's steps end at its evaluations and final value."""
    from pso_study import analysis
    program = request.getfixturevalue("lockstep" if program_name == "lockstep_pso" else "freerun")
    run_program(program, tmp_path, script_with(history_output=1, **MIXED))
    run = runs.load_run(str(tmp_path))
    repeats, steps = runs.repeat_table(run), runs.step_table(run)
    assert len(repeats) == len(steps) == sum(len(p.rows) for p in run.problems) == 36
    for record, step in zip(repeats, steps):
        assert (step.problem, step.repeat) == (record.problem, record.row.repeat)
        assert step.evaluations[-1] == record.row.evaluations and step.values[-1] == record.row.final_value
        assert (step.values[1:] < step.values[:-1]).sum() >= step.values.size - 2  # improvements only, then the end
        targets = list(record.problem.targets) + list(analysis.BBOB_TARGETS)
        from_steps = analysis.step_runtimes([(step.evaluations, step.values)], [record.shift], targets)[0]
        assert list(from_steps) == list(record.target_hits) + list(record.standard_hits)
