"""Statistics of a comparison of configurations, as pure functions of plain
arrays. Smaller values are better throughout (final gaps to the optimum).

  rank_sum_test(x, y) -> (U, p)      Mann-Whitney U, two-sided
  a12(x, y) -> float                 Vargha-Delaney: P(X < Y) + 0.5 P(X = Y)
  holm(p_values) -> adjusted         Holm's step-down correction
  mean_ranks(table) -> per column    rows are problems, columns configurations
  friedman(table) -> (chi2, p)       Friedman test over the rows
  critical_difference(k, n, alpha)   Nemenyi's CD for k configurations on n problems
  runtime_order(...) -> (x keys, y keys)   COCO's order: runtimes first, then final gaps
  one_sided_rank_sums(x, y) -> (p X smaller, p X larger)
"""
import math

import numpy as np
from scipy import stats


def rank_sum_test(x, y):
    """Mann-Whitney U of X against Y (two-sided). U counts the pairs in which
    X is the larger, ties as a half. p is NaN when there is nothing to compare
    or every value is the same."""
    x, y = np.asarray(x, dtype=float), np.asarray(y, dtype=float)
    if x.size == 0 or y.size == 0:
        return math.nan, math.nan
    if np.all(np.concatenate([x, y]) == x[0]):
        return x.size * y.size / 2.0, 1.0
    result = stats.mannwhitneyu(x, y, alternative="two-sided")
    return float(result.statistic), float(result.pvalue)


def a12(x, y):
    """Probability that a value of X is smaller than one of Y, ties counted
    half: 0.5 no effect; above 0.5 X tends to be smaller (better)."""
    x, y = np.asarray(x, dtype=float), np.asarray(y, dtype=float)
    if x.size == 0 or y.size == 0:
        return math.nan
    # From the ranks of the pooled sample, not pair by pair: a campaign's
    # cells hold tens of thousands of repeats.
    x_larger = stats.rankdata(np.concatenate([x, y]))[: x.size].sum() - x.size * (x.size + 1) / 2
    return float(1.0 - x_larger / (x.size * y.size))


def holm(p_values):
    """Holm-adjusted p-values, in the order given: the i-th smallest of m is
    multiplied by m - i + 1, kept monotone, capped at 1. NaN stays NaN and
    does not count as a comparison."""
    p = np.asarray(p_values, dtype=float)
    adjusted = np.full(p.shape, math.nan)
    valid = np.flatnonzero(~np.isnan(p))
    m = valid.size
    running = 0.0
    for position, index in enumerate(valid[np.argsort(p[valid], kind="stable")]):
        running = max(running, min(1.0, (m - position) * p[index]))
        adjusted[index] = running
    return adjusted


def mean_ranks(table):
    """Average rank of each column over the rows (rank 1 is the smallest
    value of a row; ties get the mean of their ranks)."""
    table = np.asarray(table, dtype=float)
    return np.mean([stats.rankdata(row) for row in table], axis=0)


def friedman(table):
    """Friedman's chi-square and p over the rows (problems) of TABLE, whose
    columns are at least three configurations."""
    table = np.asarray(table, dtype=float)
    if table.shape[1] < 3 or table.shape[0] < 2:
        raise ValueError("the Friedman test needs three or more configurations on two or more problems")
    if np.all(table == table[:, :1]):
        return 0.0, 1.0
    result = stats.friedmanchisquare(*table.T)
    return float(result.statistic), float(result.pvalue)


def critical_difference(k, n, alpha=0.05):
    """Nemenyi's critical difference of mean ranks: q_alpha sqrt(k (k + 1) / (6 n)),
    q_alpha the studentized range quantile over sqrt(2)."""
    q = stats.studentized_range.ppf(1.0 - alpha, k, np.inf) / math.sqrt(2.0)
    return float(q * math.sqrt(k * (k + 1) / (6.0 * n)))


def runtime_order(x_runtimes, x_finals, y_runtimes, y_finals, resolution=1):
    """COCO's order of two samples of repeats at one target, as numbers to
    rank: a repeat that reached the target ranks by its runtime, counted in
    recording steps of RESOLUTION evaluations (the swarm size for
    lockstep_pso, so freerun_pso's one-evaluation offset vanishes); one that
    did not ranks after every success, by its final gap."""
    runtimes = np.concatenate([np.asarray(x_runtimes, dtype=float), np.asarray(y_runtimes, dtype=float)])
    finals = np.concatenate([np.asarray(x_finals, dtype=float), np.asarray(y_finals, dtype=float)])
    reached = np.isfinite(runtimes)
    keys = np.empty(runtimes.size)
    keys[reached] = np.ceil((runtimes[reached] - 1) / max(resolution, 1))
    ceiling = keys[reached].max() + 1 if reached.any() else 0.0
    failed = ~reached
    if failed.any():
        # NaN finals (no value at all) rank last.
        keys[failed] = ceiling + stats.rankdata(np.where(np.isnan(finals[failed]), np.inf, finals[failed]))
    return keys[: len(x_runtimes)], keys[len(x_runtimes):]


def one_sided_rank_sums(x, y):
    """The two one-sided Mann-Whitney tests of X against Y: p that X tends to
    be smaller (better), p that it tends to be larger. NaN when either sample
    is empty; 1 when every value is the same."""
    x, y = np.asarray(x, dtype=float), np.asarray(y, dtype=float)
    if x.size == 0 or y.size == 0:
        return math.nan, math.nan
    if np.all(np.concatenate([x, y]) == x[0]):
        return 1.0, 1.0
    return (float(stats.mannwhitneyu(x, y, alternative="less").pvalue),
            float(stats.mannwhitneyu(x, y, alternative="greater").pvalue))
