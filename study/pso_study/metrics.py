"""Measures of optimizer runs, as the field defines them (COCO, IOHanalyzer):
pure functions of plain arrays, with no knowledge of the bench's files.

Conventions: a gap is f - f_opt; a run reaches target t at the first
evaluation whose best-so-far gap is <= t; a runtime that was never reached is
numpy.inf.

API:
  standard_targets() -> 51 targets 10^2, 10^1.8, ..., 10^-8 (descending)
  SINGLE_TARGETS = (1e1, 1e-1, 1e-4, 1e-8)
  report_targets(own_tolerance) -> the single targets plus the run's own band
  first_hits(evaluations, gaps, targets) -> runtime per target (inf: never)
  average_runtime(hits, used) -> aRT per target (inf when no run reached it)
  runtimes(curves, targets) -> (hits, used) of runs given as (evaluations,
      best gaps, evaluations spent): the inputs of average_runtime and ecdf
  success_rate(hits) -> fraction of runs that reached each target
  ecdf(hits, budgets) -> fraction of (run, target) pairs reached within each budget
  ecdf_area(hits, low, high) -> normalized area under the ECDF on a log10 axis
  quantiles(values, qs=(0.25, 0.5, 0.75)) -> quantiles ignoring NaN
  column_quantiles(table, qs) -> (len(qs) x columns) quantiles of each column ignoring NaN
  best_so_far(values) -> running minimum, NaN-safe
  improvement_steps(evaluations, values, last_evaluation) -> (evaluations, values)
      a repeat's first line, every line that improves its best, and its last evaluation
  fixed_budget(evaluations_per_run, values_per_run, budgets) -> (runs x budgets)
      best-so-far at each budget; NaN before a run's first line
  scale_targets(best, start, count, log) -> targets from START down to BEST
  simulated_runtimes(hits, used, draws, rng) -> COCO's simulated restarts at one target
  art_interval(hits, used, draws, rng, qs) -> bootstrap percentiles of aRT at one target
  value_at_budgets(evaluations_per_run, values_per_run, budgets) -> (runs x budgets)
      each run's latest value at each budget (not its best); NaN before its
      first line
"""

from __future__ import annotations

import numpy as np

SINGLE_TARGETS = (1e1, 1e-1, 1e-4, 1e-8)


def standard_targets() -> np.ndarray:
    """The 51 standard precision targets, 5 per decade from 10^2 down to 10^-8."""
    return 10.0 ** (2.0 - np.arange(51) / 5.0)


def report_targets(own_tolerance: float | None) -> list:
    """The single-target views: 1e1, 1e-1, 1e-4, 1e-8 and the run's own band."""
    targets = list(SINGLE_TARGETS)
    if own_tolerance is not None:
        targets.append(float(own_tolerance))
    return targets


def best_so_far(values) -> np.ndarray:
    """Running minimum of a sequence; a NaN counts as no value at all (NaN
    until the first number)."""
    values = np.asarray(values, dtype=float)
    nan = np.isnan(values)
    if not nan.any():
        return np.minimum.accumulate(values) if values.size else values.copy()
    running = np.minimum.accumulate(np.where(nan, np.inf, values))
    running[np.cumsum(~nan) == 0] = np.nan
    return running


def improvement_steps(evaluations, values, last_evaluation: int):
    """The steps of one repeat's best value: its first line, every line that
    improves the best value, and the repeat's last evaluation (at the best
    value), as two arrays (evaluations as int64). NaN lines hold no value.
    Runtimes to any target, fixed-budget values and IOHprofiler's rows all
    follow from these steps as they do from every line."""
    values = np.asarray(values, dtype=float)
    evaluations = np.asarray(evaluations)
    known = ~np.isnan(values)
    if not known.all():
        values, evaluations = values[known], evaluations[known]
    if values.size == 0:
        return np.empty(0, dtype=np.int64), np.empty(0)
    running = np.minimum.accumulate(values)
    improves = np.ones(values.size, dtype=bool)
    improves[1:] = running[1:] < running[:-1]
    steps, bests = evaluations[improves].astype(np.int64), values[improves]
    if steps[-1] != last_evaluation:
        steps = np.append(steps, np.int64(last_evaluation))
        bests = np.append(bests, running[-1])
    return steps, bests


def first_hits(evaluations, gaps, targets, overwrite: bool = False) -> np.ndarray:
    """For each target t, the first evaluation count whose best-so-far gap is
    at or below t; inf for a target the run never reached. With `overwrite`
    the gaps array (float64) is used as working space, for long runs."""
    targets = np.asarray(targets, dtype=float)
    hits = np.full(targets.shape, np.inf)
    if overwrite and isinstance(gaps, np.ndarray) and gaps.dtype == np.float64 and not np.isnan(gaps).any():
        running = np.minimum.accumulate(gaps, out=gaps)
    else:
        running = best_so_far(gaps)
    if running.size == 0:
        return hits
    # The running minimum falls, so its negation rises: the first index at or
    # below t is a left search of -t in it (NaN, before any value, as -inf).
    np.negative(running, out=running)
    running[np.isnan(running)] = -np.inf
    index = np.searchsorted(running, -targets, side="left")
    reached = index < running.size
    hits[reached] = np.asarray(evaluations)[index[reached]]
    return hits


def average_runtime(hits, used) -> np.ndarray:
    """aRT per target over runs: the evaluations to the target where a run
    reached it, else all the run's evaluations, summed over all runs and
    divided by the number of runs that reached it; inf when none did.
    `hits` is (runs x targets), `used` the evaluations of each run."""
    hits = np.atleast_2d(np.asarray(hits, dtype=float))
    used = np.asarray(used, dtype=float).reshape(-1, 1)
    reached = np.isfinite(hits)
    spent = np.where(reached, hits, used).sum(axis=0)
    successes = reached.sum(axis=0)
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(successes > 0, spent / np.maximum(successes, 1), np.inf)


def runtimes(curves, targets):
    """(runs x targets) first hits and the evaluations each run spent, of
    runs given as (evaluations, best gaps, spent) triples."""
    targets = np.asarray(targets, dtype=float)
    hits = np.array([first_hits(e, g, targets) for e, g, _ in curves]).reshape(len(curves), targets.size)
    used = np.array([spent for _, _, spent in curves], dtype=float)
    return hits, used


def success_rate(hits) -> np.ndarray:
    """Fraction of runs (rows) that reached each target (column)."""
    hits = np.atleast_2d(np.asarray(hits, dtype=float))
    if hits.shape[0] == 0:
        return np.full(hits.shape[1], np.nan)
    return np.isfinite(hits).mean(axis=0)


def ecdf(hits, budgets) -> np.ndarray:
    """Fraction of all (run, target) pairs in `hits` (any shape; pool several
    problems by concatenating) reached within each budget."""
    pairs = np.sort(np.asarray(hits, dtype=float).ravel())
    budgets = np.asarray(budgets, dtype=float)
    if pairs.size == 0:
        return np.full(budgets.shape, np.nan)
    return np.searchsorted(pairs, budgets, side="right") / pairs.size


def ecdf_area(hits, low: float, high: float) -> float:
    """Area under the ECDF over log10(budget) from `low` to `high`, divided by
    the width of that range: 1 when every pair is reached by `low`."""
    pairs = np.asarray(hits, dtype=float).ravel()
    if pairs.size == 0 or high <= low:
        return float("nan")
    a, b = np.log10(low), np.log10(high)
    logs = np.full(pairs.shape, np.inf)
    finite = np.isfinite(pairs)
    logs[finite] = np.log10(np.maximum(pairs[finite], low))
    # Each pair contributes the part of [a, b] after its hit.
    return float(np.clip(b - logs, 0.0, b - a).sum() / (pairs.size * (b - a)))


def quantiles(values, qs=(0.25, 0.5, 0.75)) -> np.ndarray:
    """Quantiles (linear interpolation) of the values that are not NaN."""
    values = np.asarray(values, dtype=float)
    values = values[~np.isnan(values)]
    if values.size == 0:
        return np.full(len(qs), np.nan)
    return np.quantile(values, qs)


def column_quantiles(table, qs=(0.25, 0.5, 0.75)) -> np.ndarray:
    """The quantiles (linear interpolation, as numpy's) of each column of
    TABLE over its values that are not NaN; NaN for a column of none. One
    sort of the whole table, not a pass per column."""
    table = np.asarray(table, dtype=float)
    if table.ndim != 2 or table.shape[0] == 0:
        return np.full((len(qs),) + table.shape[1:], np.nan)
    ordered = np.sort(table, axis=0)  # NaN last
    counts = (~np.isnan(table)).sum(axis=0)
    columns = np.arange(table.shape[1])
    out = np.full((len(qs), table.shape[1]), np.nan)
    usable = counts > 0
    for k, q in enumerate(qs):
        position = q * (np.maximum(counts, 1) - 1)
        low = np.floor(position).astype(int)
        high = np.minimum(low + 1, np.maximum(counts - 1, 0))
        a, b = ordered[low, columns], ordered[high, columns]
        t = position - low
        # numpy's own interpolation, from the nearer neighbour.
        with np.errstate(invalid="ignore"):
            step = b - a
            value = np.where(t >= 0.5, b - step * (1 - t), a + step * t)
        # Equal neighbours (infinities among them) need no interpolation.
        value = np.where(a == b, a, value)
        out[k, usable] = value[usable]
    return out


def fixed_budget(evaluations_per_run, values_per_run, budgets) -> np.ndarray:
    """Best-so-far value of each run at each budget: the value of the run's
    last line at or before the budget (its final value after it ended), NaN
    before its first line."""
    return value_at_budgets(evaluations_per_run, [best_so_far(values) for values in values_per_run], budgets)


def scale_targets(best: float, start: float, count: int = 21, log: bool = True) -> np.ndarray:
    """Targets on a problem's own scale, descending from START (the median
    first recorded gap or value) to BEST (the best any compared repeat
    reached): evenly spaced on a log axis for gaps (BEST held above 0), on a
    linear one for raw values. One target when the two meet."""
    if not (np.isfinite(best) and np.isfinite(start)) or start <= best:
        return np.array([best], dtype=float)
    if log:
        best = max(best, start * 1e-15, np.finfo(float).tiny)
        return np.geomspace(start, best, count)
    return np.linspace(start, best, count)


def simulated_runtimes(hits, used, draws: int, rng) -> np.ndarray:
    """COCO's simulated restarts at one target: repeats drawn with replacement,
    the whole evaluations of each failed draw added up until a successful one
    adds its runtime. `hits` holds each repeat's runtime (inf: failed), `used`
    its evaluations. Empty when no repeat succeeded; the mean of many draws
    is the aRT."""
    hits = np.asarray(hits, dtype=float).ravel()
    used = np.asarray(used, dtype=float).ravel()
    success = np.isfinite(hits)
    if not success.any():
        return np.empty(0)
    failed_used = used[~success]
    # The failed draws before the first success: geometric in the success rate.
    failures = rng.geometric(success.mean(), size=draws) - 1
    totals = rng.choice(hits[success], size=draws)
    if failed_used.size and failures.sum():
        picks = failed_used[rng.integers(failed_used.size, size=int(failures.sum()))]
        owner = np.repeat(np.arange(draws), failures)
        totals += np.bincount(owner, weights=picks, minlength=draws)
    return totals


def art_interval(hits, used, draws: int, rng, qs=(0.1, 0.9)) -> np.ndarray:
    """Bootstrap percentiles of the aRT at one target: the repeats resampled
    with replacement DRAWS times (inf where a resample holds no success)."""
    hits = np.asarray(hits, dtype=float).ravel()
    used = np.asarray(used, dtype=float).ravel()
    if hits.size == 0 or not np.isfinite(hits).any():
        return np.full(len(qs), np.inf)
    picks = rng.integers(hits.size, size=(draws, hits.size))
    spent = np.where(np.isfinite(hits), hits, used)[picks].sum(axis=1)
    successes = np.isfinite(hits)[picks].sum(axis=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        arts = np.where(successes > 0, spent / np.maximum(successes, 1), np.inf)
    return np.quantile(arts, qs, method="inverted_cdf")


def value_at_budgets(evaluations_per_run, values_per_run, budgets) -> np.ndarray:
    """The latest value of each run at each budget: that of its last line at
    or before the budget (its last value after it ended), NaN before its
    first line. For measures that rise and fall, such as the swarm's spread."""
    budgets = np.asarray(budgets, dtype=float)
    table = np.full((len(values_per_run), budgets.size), np.nan)
    for row, (evaluations, values) in enumerate(zip(evaluations_per_run, values_per_run)):
        values = np.asarray(values, dtype=float)
        if values.size == 0:
            continue
        index = np.searchsorted(np.asarray(evaluations, dtype=float), budgets, side="right") - 1
        known = index >= 0
        table[row, known] = values[index[known]]
    return table

