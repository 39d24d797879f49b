"""The run in IOHprofiler's data format, which IOHanalyzer loads as it is:

  <root>/<algorithm>/IOHprofiler_f<fid>_<name>.json
  <root>/<algorithm>/data_f<fid>_<name>/IOHprofiler_f<fid>_DIM<d>.dat

One JSON per problem (function), its runs in the order of the run blocks of
the .dat; every run is instance 1, except on the BBOB functions: those take
IOHanalyzer's BBOB naming (suite "BBOB", the function's IOH name, the run's
instance), and their values are precisions f - f_opt as BBOB data sets hold,
so that they sit beside the public ones. The .dat has per run the header line
"evaluations raw_y", a row whenever the best value improves and always one at
the run's last evaluation, fields separated by single spaces, values "%.10e".

API:
  file_name(text) -> text usable in the format's file names
  write_ioh(root, algorithm, info, problems, attributes=None) -> [paths written]
      problems: [IohProblem]
  IohProblem(function_id, function_name, dimension, runs [IohRun])
  IohRun(evals, best_evals, best_y, best_x, rows, instance=1)
  bbob_problem(function_id, dimension, runs) -> IohProblem with BBOB naming
"""

from __future__ import annotations

import dataclasses
import json
import math
import os
import re


VERSION = "0.3.23"
SUITE = "pso_testbench"
FROM_FINAL_NOTE = ("final values only (--ioh-from-final): one row per repeat at its last evaluation, "
                   "not at the evaluation that found the value")
BBOB_SUITE = "BBOB"
# IOHexperimenter's names of the 24 BBOB functions, by function id.
BBOB_NAMES = ("Sphere", "Ellipsoid", "Rastrigin", "BuecheRastrigin", "LinearSlope", "AttractiveSector",
              "StepEllipsoid", "Rosenbrock", "RosenbrockRotated", "EllipsoidRotated", "Discus", "BentCigar",
              "SharpRidge", "DifferentPowers", "RastriginRotated", "Weierstrass", "Schaffers10", "Schaffers1000",
              "GriewankRosenBrock", "Schwefel", "Gallagher101", "Gallagher21", "Katsuura", "LunacekBiRastrigin")


@dataclasses.dataclass
class IohRun:
    evals: int
    best_evals: int
    best_y: float
    best_x: list
    rows: list  # (evaluations, raw_y)
    instance: int = 1


@dataclasses.dataclass
class IohProblem:
    function_id: int
    function_name: str
    dimension: int
    runs: list
    suite: str = SUITE


def file_name(text: str) -> str:
    """Letters, digits, '-' and '_' only, so that names are safe in paths."""
    return re.sub(r"[^A-Za-z0-9_-]+", "_", text).strip("_") or "unnamed"


def _number(value):
    """JSON has no NaN or infinity: such values are written as null."""
    return value if value is not None and math.isfinite(value) else None


def write_ioh(root: str, algorithm: str, info: str, problems, attributes: dict | None = None) -> list:
    """One data set: a folder named after ALGORITHM under ROOT. ATTRIBUTES
    (text to text) become the documents' experiment attributes."""
    folder = os.path.join(root, file_name(algorithm))
    os.makedirs(folder, exist_ok=True)
    written = []
    merged = {}
    for problem in problems:  # a problem run twice in one run is one function with more runs
        key = (problem.function_id, problem.dimension)
        if key in merged:
            merged[key].runs.extend(problem.runs)
        else:
            merged[key] = IohProblem(problem.function_id, problem.function_name, problem.dimension,
                                     list(problem.runs), problem.suite)
    # One JSON per function, a scenario per dimension (a BBOB function runs in several).
    functions = {}
    for (fid, dimension), problem in sorted(merged.items()):
        functions.setdefault(fid, []).append((dimension, problem))
    for fid, scenarios in functions.items():
        first = scenarios[0][1]
        name = file_name(first.function_name)
        data_folder = f"data_f{fid}_{name}"
        os.makedirs(os.path.join(folder, data_folder), exist_ok=True)
        listed = []
        for dimension, problem in scenarios:
            dat_path = f"{data_folder}/IOHprofiler_f{fid}_DIM{dimension}.dat"
            with open(os.path.join(folder, dat_path), "w", encoding="ascii") as dat:
                for run in problem.runs:
                    dat.write("evaluations raw_y\n")
                    for evaluations, value in run.rows:
                        dat.write(f"{evaluations} {value:.10e}\n")
            listed.append({
                "dimension": dimension,
                "path": dat_path,
                "runs": [{"instance": run.instance, "evals": run.evals,
                          "best": {"evals": run.best_evals, "y": _number(run.best_y),
                                   "x": [_number(x) for x in run.best_x]}}
                         for run in problem.runs],
            })
            written.append(os.path.join(folder, dat_path))
        document = {
            "version": VERSION,
            "suite": first.suite,
            "function_id": fid,
            "function_name": first.function_name,
            "maximization": False,
            "algorithm": {"name": algorithm, "info": info},
            "attributes": ["evaluations", "raw_y"],
            **({"experiment_attributes": [{k: v} for k, v in attributes.items()]} if attributes else {}),
            "scenarios": listed,
        }
        json_path = os.path.join(folder, f"IOHprofiler_f{fid}_{name}.json")
        with open(json_path, "w", encoding="utf-8") as stream:
            json.dump(document, stream, indent=1, allow_nan=False)
            stream.write("\n")
        written.insert(len(written) - len(scenarios), json_path)
    return written


def bbob_problem(function_id: int, dimension: int, runs) -> IohProblem:
    """A BBOB function under IOHanalyzer's naming; `runs` hold precisions."""
    return IohProblem(function_id, BBOB_NAMES[function_id - 1], dimension, list(runs), BBOB_SUITE)
