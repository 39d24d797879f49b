"""The comparison statistics on fixed samples, against hand values and the
published tables."""

import math

import numpy as np
import pytest

from pso_study import stats


def test_rank_sum_test_counts_pairs_and_matches_the_exact_two_sided_p():
    x, y = [1.0, 2.0, 4.0], [3.0, 5.0, 6.0, 7.0]
    u, p = stats.rank_sum_test(x, y)
    # Pairs with x > y: only (4, 3). Exact null: of the 35 splits of 7 ranks
    # into 3 and 4, those with U <= 1 or U >= 11 are 2 + 2.
    assert u == 1.0
    assert p == pytest.approx(4 / 35)
    assert stats.rank_sum_test([2.0, 2.0], [2.0, 2.0, 2.0]) == (3.0, 1.0)
    assert all(math.isnan(v) for v in stats.rank_sum_test([], [1.0]))


@pytest.mark.parametrize("x, y, expected", [
    ([1, 2], [3, 4], 1.0),
    ([3, 4], [1, 2], 0.0),
    ([1, 2, 3], [1, 2, 3], 0.5),
    ([1, 3], [2, 3], (1 + 0 + 1 + 0.5) / 4),  # 1<2, 1<3, 3>2, 3=3
])
def test_a12_is_probability_of_smaller_with_ties_half(x, y, expected):
    assert stats.a12(x, y) == pytest.approx(expected)


def test_holm_steps_down_stays_monotone_caps_at_one_and_skips_nan():
    adjusted = stats.holm([0.01, 0.04, 0.03, 0.5, math.nan])
    # Sorted 0.01, 0.03, 0.04, 0.5 times 4, 3, 2, 1: 0.04, 0.09, 0.08 -> 0.09 (monotone), 0.5.
    np.testing.assert_allclose(adjusted[:4], [0.04, 0.09, 0.09, 0.5])
    assert math.isnan(adjusted[4])
    assert stats.holm([0.6, 0.7])[0] == 1.0


def test_mean_ranks_and_friedman_on_a_table_of_demsar_style():
    # Four problems, three configurations; the middle one always best.
    table = [[0.3, 0.1, 0.2], [0.5, 0.2, 0.4], [0.2, 0.1, 0.2], [0.9, 0.3, 0.6]]
    np.testing.assert_allclose(stats.mean_ranks(table), [(3 + 3 + 2.5 + 3) / 4, 1.0, (2 + 2 + 2.5 + 2) / 4])
    chi2, p = stats.friedman(table)
    from scipy.stats import friedmanchisquare
    want = friedmanchisquare(*np.asarray(table).T)
    assert (chi2, p) == pytest.approx((want.statistic, want.pvalue))
    assert p < 0.05
    with pytest.raises(ValueError):
        stats.friedman([[1, 2], [2, 1]])


@pytest.mark.parametrize("k, q", [(2, 1.960), (3, 2.343), (4, 2.569), (5, 2.728), (10, 3.164)])
def test_critical_difference_uses_the_nemenyi_quantiles(k, q):
    # q_0.05 from Demsar (2006), table 5(a).
    n = 7
    assert stats.critical_difference(k, n) == pytest.approx(q * math.sqrt(k * (k + 1) / (6 * n)), abs=2e-3)


@pytest.mark.parametrize("ranks, cd, groups", [
    ([1.5, 2.12, 2.38], 1.66, [(0, 2)]),  # one bar, not one per growing run
    ([1, 2, 3, 4], 1.5, [(0, 1), (1, 2), (2, 3)]),
    ([1, 1.5, 3, 3.2], 1, [(0, 1), (2, 3)]),
    ([1, 3, 5], 1, []),
])
def test_critical_difference_bars_join_the_maximal_groups_only(ranks, cd, groups):
    from pso_study.campaign.plots import untold_groups
    assert untold_groups(ranks, cd) == groups


def test_runtime_order_ranks_successes_by_runtime_before_failures_by_final_gap():
    # X reaches the target more often but ends with larger gaps inside the band.
    x_runtimes, x_finals = [100, 200, 300, math.inf], [1e-8, 1e-8, 1e-8, 0.5]
    y_runtimes, y_finals = [150, math.inf, math.inf, math.inf], [1e-10, 0.2, 0.3, 0.4]
    x, y = stats.runtime_order(x_runtimes, x_finals, y_runtimes, y_finals)
    assert x.tolist() == [99, 199, 299, 304] and y.tolist() == [149, 301, 302, 303]
    assert stats.a12(x, y) > 0.5   # on the final gap alone X would look worse
    # In steps of the swarm, freerun's first record (N + 1) ties lockstep's (N).
    x, y = stats.runtime_order([20, 40], [0, 0], [21, 41], [0, 0], resolution=20)
    assert x.tolist() == y.tolist()


def test_one_sided_rank_sums_point_the_way_of_the_difference():
    better, worse = stats.one_sided_rank_sums([1, 2, 3, 4, 5], [6, 7, 8, 9, 10])
    assert better == pytest.approx(1 / 252) and worse == pytest.approx(1.0)
    assert stats.one_sided_rank_sums([2, 2], [2, 2]) == (1.0, 1.0)
    assert all(math.isnan(p) for p in stats.one_sided_rank_sums([], [1]))
