"""What a comparison can show: the least p a rank-sum test gives samples of
a size, the least Holm-corrected p of a family of tests, and the repeats a
campaign would need for a verdict."""

import math

import pytest
from conftest import STUDY  # noqa: F401  (puts the package on the path)

from pso_study.campaign import compare


@pytest.mark.parametrize("n_x, n_y, one_sided, expected", [
    (5, 5, True, 1 / math.comb(10, 5)),     # every repeat ahead: the exact test's smallest p
    (5, 5, False, 2 / math.comb(10, 5)),
    (3, 4, True, 1 / math.comb(7, 3)),
    (1, 1, True, 0.5),
])
def test_least_p_of_a_rank_sum_test(n_x, n_y, one_sided, expected):
    assert compare.least_p(n_x, n_y, one_sided) == pytest.approx(expected)


def test_least_holm_p_and_the_repeats_needed():
    order = compare.Comparison((1, 5), ("a", "p"), 0.0, 0.5, 0.5, target=1e-8, repeats=(5, 5))
    final = compare.Comparison(3, ("a", "p"), 0.0, 0.5, 0.5, repeats=(5, 5))
    # 48 comparisons: 48 final-gap tests, 96 one-sided runtime-order tests.
    sizes = (48, 96)
    assert compare.least_holm(order, sizes) == pytest.approx(96 / math.comb(10, 5))
    assert compare.least_holm(final, sizes) == pytest.approx(min(1.0, 48 * 2 / math.comb(10, 5)))
    # 96 / C(14, 7) = 0.028 < 0.05, while 96 / C(12, 6) = 0.10: seven repeats are needed.
    assert compare.repeats_needed(sizes, True) == 7
    assert compare.least_holm(compare.Comparison(1, ("a", "p"), 0.0, 0.5, 0.5, repeats=(7, 7)), (1, 0)) < 0.05
