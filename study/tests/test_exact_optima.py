"""Gaps and targets against the functions' exact minima: a run that reaches
Branin's minimum shows no negative gap, the page says which optimum it used,
and a value below the optimum beyond rounding is a warning."""

import html

from conftest import program_path, run_program, script_with

from pso_study import programs, runs


def test_a_run_at_branins_minimum_has_no_negative_gap(tmp_path):
    lockstep = program_path("lockstep_pso")
    run_program(lockstep, tmp_path, script_with(first_problem=7, last_problem=7, history_output=1,
                                                max_function_evaluations=6000, amount_of_particles=20,
                                                modification=1, inertia_change_end=4000))
    run = runs.load_run(str(tmp_path))
    problem = run.problems[0]
    catalogue = programs.load_catalogue(lockstep).problem(7)
    assert problem.optimum == catalogue.exact_optimum != catalogue.optimum == 0.398
    assert problem.optimum_source == "exact" and problem.catalogue_optimum == 0.398
    gaps = [row.gap for row in problem.rows]
    # The swarm reaches the minimum: against the catalogue's 0.398 every gap
    # would be about -1.1e-4.
    assert min(gaps) < 1e-8
    assert min(gaps) >= -1e-12
    # Its 1e-8 target is reached where the gap says so, unreachable against 0.398 no more.
    for row in problem.rows:
        assert (row.hits[1e-8] is not None and row.hits[1e-8] != float("inf")) == (row.gap <= 1e-8)
    # The bench's own band still measures from the catalogue's figure.
    assert problem.bench_threshold == 0.398 + problem.band
    assert not run.notes


def test_values_below_the_optimum_beyond_rounding_are_flagged():
    assert runs.lowest_gap_below(3.0, [3.0 - 4e-13, 3.5]) is None  # a few ulps, as at Goldstein-Price
    assert abs(runs.lowest_gap_below(0.3978873577, [0.398, 0.3978873577 - 1e-9]) + 1e-9) < 1e-15
    gap = runs.lowest_gap_below(-10.5, [-10.6, -10.4])
    assert gap is not None and abs(gap + 0.1) < 1e-12
    assert runs.lowest_gap_below(None, [1.0]) is None


def test_the_page_says_which_optimum_it_used(tmp_path):
    from pso_study.report import command

    lockstep = program_path("lockstep_pso")
    run_program(lockstep, tmp_path, script_with(first_problem=6, last_problem=7))
    page = open(command.build_report(str(tmp_path))).read()
    page = html.unescape(page)
    assert "0.39788735770000017 (the function's exact minimum; the catalogue lists 0.398" in page
    assert "-2.0 (the function's exact minimum)" in page


def test_a_value_below_the_optimum_is_a_warning_on_the_problems_section(tmp_path, monkeypatch):
    from pso_study.report import command

    lockstep = program_path("lockstep_pso")
    run_program(lockstep, tmp_path, script_with(first_problem=7, last_problem=7))
    # As if a final value lay 1e-6 below the optimum (a wrong optimum in the table would do it).
    monkeypatch.setattr(runs, "lowest_gap_below", lambda optimum, finals, relative=1e-12: -1e-6)
    page = html.unescape(open(command.build_report(str(tmp_path))).read())
    assert '<p class="banner">Warning: a final value lies 1e-06 below the optimum' in page
