"""The measures pso_report and pso_campaign show, computed from the tidy
tables of a run (runs.repeat_table, runs.step_table) and from published data
sets: one place for each, so that a run's page and a campaign's page give the
same number for the same repeats. Drawing and writing are elsewhere.

API:
  BBOB_TARGETS: COCO's 51 targets 10^2 ... 10^-8;  BBOB_GROUPS: its five groups of the 24 functions
  step_runtimes(steps, shifts, targets) -> (repeats x targets) runtimes from
      improvement steps [(evaluations, values)], each on the gap to its shift
  published_runtimes(runs, targets) -> (hits, used) of a published data set's runs
  published_finals(runs) -> the final gap of each published run
  target_figures(hits, used) -> (successes, success rates, aRTs) per target
  standard_ecdf(hits, dimension, grid) -> ECDF of runtimes at the 51 targets
      against evaluations / dimension
  aggregate_ecdf(curves) -> the curves averaged, each function weighing the same
  ecdf_grid(ends) -> COCO's grid of evaluations / dimension up to the largest budget
  pooled_grid(hits, ends) -> the grid of an ECDF pooled over problems
  is_bbob(suite, optimum, number) -> whether a problem is exported as a BBOB function
  ioh_run(record, steps, bbob, from_final) -> ioh.IohRun of a runs.RepeatRecord
  ioh_problem(function_id, name, dimension, runs, bbob) -> ioh.IohProblem
"""

from __future__ import annotations

import math

import numpy as np

from . import ioh, metrics

BBOB_TARGETS = metrics.standard_targets()
BBOB_GROUPS = (("all functions", range(1, 25)),
               ("f1-f5 separable", range(1, 6)),
               ("f6-f9 moderate conditioning", range(6, 10)),
               ("f10-f14 high conditioning", range(10, 15)),
               ("f15-f19 multimodal", range(15, 20)),
               ("f20-f24 weakly structured multimodal", range(20, 25)))


# ------------------------------------------------------------ runtimes

def step_runtimes(steps, shifts, targets) -> np.ndarray:
    """(repeats x targets) first hits of each repeat's improvement steps
    (evaluations, values) on the gap to its SHIFT (its optimum, or 0 for
    raw values); inf where a repeat never reached a target."""
    table = np.full((len(steps), len(targets)), np.inf)
    for r, ((evaluations, values), shift) in enumerate(zip(steps, shifts)):
        if len(values):
            table[r] = metrics.first_hits(evaluations, np.asarray(values, dtype=float) - shift, targets)
    return table


def published_runtimes(runs, targets):
    """(runs x targets) first hits and the evaluations each published run is
    charged (archive.ReferenceRun.evaluations: the largest count its files record)."""
    return metrics.runtimes([(r.curve_evaluations, r.best_gaps, r.evaluations) for r in runs], targets)


def published_finals(runs) -> np.ndarray:
    return np.array([float(r.best_gaps[-1]) if len(r.best_gaps) else math.nan for r in runs])


def target_figures(hits, used):
    """Per target (a column of HITS, repeats x targets): the repeats that
    reached it, the success rate and the aRT, every repeat charged its
    evaluations USED where it failed."""
    hits = np.atleast_2d(np.asarray(hits, dtype=float))
    return ([int(v) for v in np.isfinite(hits).sum(axis=0)], list(metrics.success_rate(hits)),
            list(metrics.average_runtime(hits, used)))


# ------------------------------------------------------------ ECDFs

def standard_ecdf(hits, dimension, grid):
    """The fraction of (run, target) pairs of HITS (runs x the 51 targets,
    in evaluations) reached within each of GRID's evaluations / DIMENSION."""
    return metrics.ecdf(np.asarray(hits, dtype=float) / max(dimension, 1), grid)


def aggregate_ecdf(curves):
    """The functions' ECDFs averaged, each function weighing the same (as
    COCO aggregates them); None without any."""
    curves = [c for c in curves if c is not None]
    return np.mean(curves, axis=0) if curves else None


def ecdf_grid(ends):
    """Evaluations / dimension from 1 to the largest budget: 300 points on a log axis."""
    high = max(max(ends), 2.0) * 1.05
    return np.geomspace(0.5, high, 300)


def pooled_grid(hits, ends):
    """400 points on a log axis for an ECDF pooled over problems: from half
    the least of the first runtime and the repeats' ENDS (both in the ECDF's
    unit) to a little past the largest end; HITS is the runtimes pooled."""
    finite = np.asarray(hits, dtype=float)
    finite = finite[np.isfinite(finite)]
    low = max(min(finite.min() if finite.size else 1.0, min(ends)) / 2, 1e-3)
    return np.geomspace(low, max(max(ends), low * 2) * 1.05, 400)


# ------------------------------------------------------------ IOHprofiler export

def is_bbob(suite, optimum, number) -> bool:
    """BBOB data sets hold precisions f - f_opt under IOHanalyzer's naming:
    a BBOB function of known optimum is exported so."""
    return suite == 1 and optimum is not None and isinstance(number, int) and 1 <= number <= len(ioh.BBOB_NAMES)


def ioh_run(record, steps, bbob: bool, from_final: bool = True):
    """The IOHprofiler run of one repeat (a runs.RepeatRecord): a row where
    its best improved (STEPS: (evaluations, values), or None without
    history: with FROM_FINAL one row at its last evaluation), values as
    precisions on a BBOB function."""
    row = record.row
    if steps is not None:
        rows = list(zip(np.asarray(steps[0]).astype(np.int64).tolist(), np.asarray(steps[1], dtype=float).tolist()))
    elif from_final and not math.isnan(row.final_value):
        rows = [(row.evaluations, row.final_value)]
    else:
        rows = []
    improving = [e for e, v in rows if v == row.final_value]
    best_evals = improving[0] if improving else row.evaluations
    shift = record.shift if bbob else 0.0
    if bbob:
        rows = [(e, v - shift) for e, v in rows]
    return ioh.IohRun(row.evaluations, best_evals, row.final_value - shift, list(record.position), rows,
                      record.problem.instance if bbob else 1)


def ioh_problem(function_id, name, dimension, runs, bbob: bool):
    return ioh.bbob_problem(function_id, dimension, runs) if bbob else \
        ioh.IohProblem(function_id, name, dimension, list(runs))
