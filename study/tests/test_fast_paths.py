"""The shortcuts that keep a campaign's report quick give what the plain
ways give: quartiles of a table in one sort against numpy's nanquantile,
and one check of the whole BBOB suite against a check of each function."""

import warnings

import numpy as np
import pytest
from conftest import program_path, script_with

from pso_study import metrics, programs, runs


@pytest.mark.parametrize("rows", [1, 2, 5, 37])
def test_column_quantiles_are_numpys(rows):
    rng = np.random.default_rng(rows)
    table = rng.lognormal(size=(rows, 200))
    table[rng.random(table.shape) < 0.3] = np.nan
    table[:, 5] = np.nan  # a budget before every repeat's first line
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        expected = np.nanquantile(table, [0.25, 0.5, 0.75], axis=0)
    assert np.array_equal(metrics.column_quantiles(table, (0.25, 0.5, 0.75)), expected, equal_nan=True)


def test_one_check_of_the_suite_gives_each_functions_optimum():
    lockstep = program_path("lockstep_pso")
    for function, instance in ((3, 2), (15, 2), (24, 7)):
        script = script_with(first_problem=function, last_problem=function, problem_dimensions=5) + \
            "problem_suite = 1\nproblem_instance = %d\n" % instance
        alone = programs.suite_optima(lockstep, script)
        assert runs._suite_optima_for("lockstep_pso", None, script)[function] == alone[function]
