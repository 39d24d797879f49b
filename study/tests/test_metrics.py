"""Metrics on small tables worked out by hand."""

import math

import numpy as np
import pytest

from pso_study import metrics

INF = math.inf


def test_standard_targets_are_51_from_1e2_to_1e_8_five_per_decade():
    targets = metrics.standard_targets()
    assert targets.size == 51
    assert targets[0] == 100.0 and targets[5] == pytest.approx(10.0) and targets[-1] == pytest.approx(1e-8)
    assert np.all(np.diff(targets) < 0)
    assert metrics.report_targets(0.001) == [10.0, 0.1, 1e-4, 1e-8, 0.001]


@pytest.mark.parametrize("gaps, expected", [
    # evaluations 10, 20, 30, 40 for targets 10, 1, 0.5, 1e-3
    ([50.0, 5.0, 0.5, 0.5], [20, 30, 30, INF]),      # exactly on 0.5 counts as reached
    ([0.0001, 3.0, 2.0, 1.0], [10, 10, 10, 10]),      # best-so-far: a later worse value changes nothing
    ([float("nan"), 12.0, 1.0, 1e-3], [30, 30, 40, 40]),  # NaN is no value
    ([-0.5, -0.5, -0.5, -0.5], [10, 10, 10, 10]),     # below the listed optimum reaches every target
    ([], [INF, INF, INF, INF]),
])
def test_first_hits(gaps, expected):
    evaluations = [10, 20, 30, 40][: len(gaps)]
    hits = metrics.first_hits(evaluations, gaps, [10, 1, 0.5, 1e-3])
    assert hits.tolist() == expected


def test_average_runtime_counts_failed_runs_at_their_own_budget():
    # Three runs, two targets. Run 3 fails target 1 after 500 evaluations;
    # nobody reaches target 2.
    hits = [[100, INF], [300, INF], [INF, INF]]
    used = [400, 350, 500]
    art = metrics.average_runtime(hits, used)
    assert art[0] == pytest.approx((100 + 300 + 500) / 2)
    assert art[1] == INF
    assert metrics.success_rate(hits).tolist() == [pytest.approx(2 / 3), 0.0]


def test_average_runtime_of_all_successes_is_the_mean_hit():
    assert metrics.average_runtime([[10], [20], [60]], [100, 100, 100]).tolist() == [30.0]


def test_ecdf_counts_pairs_with_ties_at_the_budget_included():
    hits = np.array([[10, 20], [20, INF]])   # four pairs, one never reached
    budgets = [5, 10, 19, 20, 1e9]
    assert metrics.ecdf(hits, budgets).tolist() == [0.0, 0.25, 0.25, 0.75, 0.75]


def test_ecdf_area_on_a_log_axis():
    # Budgets 1 to 100 (two decades). A pair hit at 10 covers the second
    # decade: 1/2; one hit at 1 covers both: 1; one never hit: 0.
    assert metrics.ecdf_area([10, 1, INF], 1, 100) == pytest.approx((0.5 + 1 + 0) / 3)


def test_quantiles_ignore_nan_and_interpolate():
    q = metrics.quantiles([4.0, float("nan"), 1.0, 2.0, 3.0])
    assert q.tolist() == [1.75, 2.5, 3.25]
    assert np.isnan(metrics.quantiles([float("nan")])).all()


def test_fixed_budget_holds_the_last_line_and_the_final_value_after_the_end():
    table = metrics.fixed_budget([[10, 20, 30], [20, 40]], [[5.0, 3.0, 4.0], [9.0, 1.0]], [5, 10, 25, 100])
    assert np.isnan(table[0, 0]) and np.isnan(table[1, 0]) and np.isnan(table[1, 1])
    assert table[0, 1:].tolist() == [5.0, 3.0, 3.0]
    assert table[1, 2:].tolist() == [9.0, 1.0]


def test_simulated_restarts_add_failed_repeats_until_a_success_and_average_to_the_art():
    rng = np.random.default_rng(7)
    hits, used = [10, INF, INF, 40], [50, 100, 100, 60]
    draws = metrics.simulated_runtimes(hits, used, 20000, rng)
    # Every draw is some failures of 100 evaluations plus a success of 10 or 40.
    assert set(np.unique(draws % 100)) == {10, 40}
    assert draws.mean() == pytest.approx(metrics.average_runtime(np.array(hits)[:, None], used)[0], rel=0.03)
    assert metrics.simulated_runtimes([INF], [100], 10, rng).size == 0
    assert metrics.simulated_runtimes([30, 30], [30, 30], 5, rng).tolist() == [30] * 5


def test_art_interval_is_reproducible_and_brackets_the_art():
    hits, used = [10, INF, 30, INF, 20], [10, 90, 30, 90, 20]
    first = metrics.art_interval(hits, used, 2000, np.random.default_rng(1))
    again = metrics.art_interval(hits, used, 2000, np.random.default_rng(1))
    assert first.tolist() == again.tolist()
    art = metrics.average_runtime(np.array(hits)[:, None], used)[0]
    assert first[0] < art < first[1]
    assert metrics.art_interval([INF], [5], 10, np.random.default_rng(1)).tolist() == [INF, INF]


@pytest.mark.parametrize("best, start, log, expected", [
    (1e-3, 1e1, True, [1e1, 1e0, 1e-1, 1e-2, 1e-3]),
    (0.0, 1e2, True, None),          # a gap of 0: held above it, still descending on the log axis
    (-5.0, 5.0, False, [5.0, 2.5, 0.0, -2.5, -5.0]),
    (3.0, 3.0, True, [3.0]),         # nothing between best and start
])
def test_scale_targets_run_from_the_median_start_to_the_best_reached(best, start, log, expected):
    targets = metrics.scale_targets(best, start, 5, log)
    if expected is None:
        assert targets[0] == start and 0 < targets[-1] < 1e-10 and np.all(np.diff(targets) < 0)
    else:
        assert targets.tolist() == pytest.approx(expected)


def test_value_at_budgets_takes_the_latest_value_not_the_best():
    evaluations = [np.array([20, 30, 40]), np.array([20, 30])]
    spreads = [np.array([0.5, 0.1, 0.3]), np.array([0.2, 0.4])]
    table = metrics.value_at_budgets(evaluations, spreads, [10, 20, 35, 100])
    assert np.isnan(table[:, 0]).all()
    np.testing.assert_array_equal(table[:, 1:], [[0.5, 0.1, 0.3], [0.2, 0.4, 0.4]])
