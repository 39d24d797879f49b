"""The table columns the report and the campaign share: repeats.csv and
curves.csv of a report, and the repeat cells of the campaign's results.csv,
with the text each number takes in them.

API:
  REPEAT_COLUMNS, CURVE_COLUMNS: the CSV headers
  repeat_cells(problem, row) -> cells in the order of REPEAT_COLUMNS
  target_label(target, band) -> "1e-4", or "own tolerance 0.001" for the band
"""

from __future__ import annotations

import math

from . import runs

TARGET_LABELS = {1e1: "1e1", 1e-1: "1e-1", 1e-4: "1e-4", 1e-8: "1e-8"}


REPEAT_COLUMNS = ["program", "problem", "name", "dimensions", "repeat", "seed", "evaluations", "final_value",
                  "gap", "converged", "evaluations_to_1e1", "evaluations_to_1e-1", "evaluations_to_1e-4",
                  "evaluations_to_1e-8", "suite", "function_id", "instance"]


CURVE_COLUMNS = ["problem", "repeat", "evaluations", "best_value"]


def plain(value) -> str:
    """A number for the CSV: the shortest text that reads back the same."""
    if value is None or (isinstance(value, float) and not math.isfinite(value) and math.isnan(value)):
        return "" if value is None else "nan"
    return repr(float(value)) if isinstance(value, float) else str(value)


def gap_text(gap) -> str:
    if gap is None:
        return ""
    # The values carry at most 12 decimals; the subtraction adds noise below them.
    return plain(round(gap, 12)) if math.isfinite(gap) else plain(gap)


def hit_text(hit) -> str:
    return "" if hit is None or not math.isfinite(hit) else str(int(hit))


def target_label(target, band):
    label = TARGET_LABELS.get(target)
    return label if label and target != band else f"own tolerance {target:g}"


def repeat_cells(problem: runs.ProblemRun, row) -> list:
    """One repeat's cells in the order of REPEAT_COLUMNS (pso_campaign's
    results.csv holds the same cells after its configuration columns)."""
    hits = problem.target_hits.get(row.repeat - 1)
    hit_cells = [hit_text(hits[j]) if hits is not None else "" for j in range(4)]
    return [row.program, row.problem, row.name, row.dimensions, row.repeat,
            "" if row.seed is None else row.seed, row.evaluations, plain(row.final_value),
            gap_text(row.gap), 1 if row.converged else 0] + hit_cells + [
            problem.suite, row.problem,
            "" if problem.instance is None else problem.instance]
