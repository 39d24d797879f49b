"""The two bench programs as the study tools see them: where they are and what
their problem catalogue says.

The catalogue (names, dimensions, bounds, known optima, tolerances) lives in
the programs' C++ sources only; ``PROGRAM --catalogue`` prints it as JSON and
this module reads it from there, never from a table of its own.

API:
  PROGRAMS                       the two program names
  find_program(name, given=None, directory=None) -> path or None
  load_catalogue(path) -> Catalogue      (runs ``path --catalogue``)
  catalogue_from_json(text) -> Catalogue
  Catalogue.problem(number) -> Problem or None
  Catalogue.keywords: script keyword -> type letter
  Catalogue.methods: "stopping_methods", "bounds_methods", "modifications" -> (MethodCode, ...)
  MethodCode: code, name, label (the solution header's line, a C format), does, has_rule
  Problem: number, name, dimensions, lower, upper, optimum (None when unknown),
           optimum_position, tolerance, tolerance_method (None unless the
           catalogue lists one: the problem then fixes it), exact_optimum and
           exact_minimiser (the true minimum of the function as the programs
           compute it, where the catalogue's optimum is rounded; None when
           unknown or from a program that does not list them)
  Catalogue.bbob: BBOB function id -> name (problem_suite = 1)
  suite_optima(path, script_text) -> {function id: optimum} of a BBOB script
      (runs ``path --check`` on it in an empty folder)
  BBOB_SUITE = 1
  ProgramError: the program is missing or its answer is unusable
"""

from __future__ import annotations

import dataclasses
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

LOCKSTEP, FREERUN = "lockstep_pso", "freerun_pso"
BBOB_SUITE = 1
PROGRAMS = (LOCKSTEP, FREERUN)
ENVIRONMENT = {"lockstep_pso": "PSO_LOCKSTEP", "freerun_pso": "PSO_FREERUN"}


class ProgramError(Exception):
    """A program cannot be found or its catalogue cannot be read."""


@dataclasses.dataclass(frozen=True)
class Problem:
    number: int
    name: str
    dimensions: int
    lower: tuple
    upper: tuple
    optimum: float | None
    optimum_position: tuple | None
    tolerance: float
    tolerance_method: int | None = None  # set where the problem fixes it, whatever the script says
    exact_optimum: float | None = None
    exact_minimiser: tuple | None = None


@dataclasses.dataclass(frozen=True)
class MethodCode:
    """A stopping, bounds or modification code as the programs define it."""
    code: int
    name: str
    label: str  # the line the solution file's header writes for it: a C format (%i, %f)
    does: str
    has_rule: bool = True


METHOD_FAMILIES = ("stopping_methods", "bounds_methods", "modifications")


@dataclasses.dataclass(frozen=True)
class Catalogue:
    program: str
    version: str
    revision: str
    problems: dict  # number -> Problem
    limits: dict  # max_dimensions, max_particles, max_repeats
    keywords: dict = dataclasses.field(default_factory=dict)  # script keyword -> type letter
    bbob: dict = dataclasses.field(default_factory=dict)  # BBOB function id -> name
    methods: dict = dataclasses.field(default_factory=dict)  # family of METHOD_FAMILIES -> (MethodCode, ...)

    def problem(self, number: int) -> Problem | None:
        return self.problems.get(number)


def _candidates(name: str):
    env = os.environ.get(ENVIRONMENT[name])
    if env:
        yield env
    # Beside the command that runs (installed bin/), then the source tree's build/.
    here = os.path.dirname(os.path.realpath(sys.argv[0] or "."))
    yield os.path.join(here, name)
    tree = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    yield os.path.join(tree, "build", name)
    on_path = shutil.which(name)
    if on_path:
        yield on_path


def find_program(name: str, given: str | None = None, directory: str | None = None) -> str | None:
    """Path of program `name`: `given` when set, else `directory`/name when a
    directory is named, else $PSO_LOCKSTEP / $PSO_FREERUN, beside the running
    command, the source tree's build/, PATH."""
    if directory and not given:
        given = os.path.join(directory, name)
    if given:
        return given if os.path.isfile(given) and os.access(given, os.X_OK) else None
    for path in _candidates(name):
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def _tuple(values):
    return None if values is None else tuple(float(v) for v in values)


def catalogue_from_json(text: str) -> Catalogue:
    try:
        data = json.loads(text)
        problems = {}
        for entry in data["problems"]:
            optimum = entry.get("optimum")
            problem = Problem(
                number=int(entry["number"]),
                name=str(entry["name"]),
                dimensions=int(entry["dimensions"]),
                lower=_tuple(entry.get("lower")) or (),
                upper=_tuple(entry.get("upper")) or (),
                optimum=None if optimum is None else float(optimum),
                optimum_position=_tuple(entry.get("optimum_position")),
                tolerance=float(entry["tolerance"]),
                tolerance_method=None if entry.get("tolerance_method") is None else int(entry["tolerance_method"]),
                exact_optimum=None if entry.get("exact_optimum") is None else float(entry["exact_optimum"]),
                exact_minimiser=_tuple(entry.get("exact_minimiser")),
            )
            problems[problem.number] = problem
        limits = {k: int(data[k]) for k in ("max_dimensions", "max_particles", "max_repeats") if k in data}
        keywords = {str(k["name"]): str(k["type"]) for k in data.get("keywords", [])}
        bbob = {int(f["number"]): str(f["name"]) for f in (data.get("bbob") or {}).get("functions", [])}
        methods = {family: tuple(MethodCode(int(m["code"]), str(m["name"]), str(m["label"]), str(m.get("does", "")),
                                            bool(m.get("has_rule", True))) for m in data[family])
                   for family in METHOD_FAMILIES if family in data}
        return Catalogue(str(data.get("program", "")), str(data.get("version", "")),
                         str(data.get("revision", "")), problems, limits, keywords, bbob, methods)
    except (ValueError, KeyError, TypeError) as fault:
        raise ProgramError(f"the catalogue is not the expected JSON ({fault})") from None


def load_catalogue(path: str) -> Catalogue:
    """Run `path --catalogue` in an empty folder (an older program without the
    option would start a run in its working directory) and read its JSON."""
    with tempfile.TemporaryDirectory(prefix="pso_catalogue_") as empty:
        try:
            done = subprocess.run([path, "--catalogue"], cwd=empty, capture_output=True,
                                  text=True, timeout=60)
        except OSError as fault:
            raise ProgramError(f"{path}: cannot run it ({fault.strerror})") from None
        except subprocess.TimeoutExpired:
            raise ProgramError(f"{path} --catalogue: no answer within 60 s") from None
    if done.returncode != 0:
        raise ProgramError(f"{path} --catalogue: exit status {done.returncode}; "
                           "a program of this version lists its problems with --catalogue")
    return catalogue_from_json(done.stdout)


_SUITE_LINE = re.compile(r"^  (\d+)  .*, instance (\d+), (\d+) dimensions, optimum (\S+)$", re.M)


def suite_optima(path: str, script_text: str) -> dict:
    """The optimum of each BBOB function a script runs, as the program's
    --check lists it (the run's files do not hold it): {function id: value}."""
    with tempfile.TemporaryDirectory(prefix="pso_suite_") as folder:
        with open(os.path.join(folder, "script2"), "w") as stream:
            stream.write(script_text)
        try:
            done = subprocess.run([path, "--check"], cwd=folder, capture_output=True, text=True, timeout=120)
        except OSError as fault:
            raise ProgramError(f"{path}: cannot run it ({fault.strerror})") from None
        except subprocess.TimeoutExpired:
            raise ProgramError(f"{path} --check: no answer within 120 s") from None
    optima = {int(m.group(1)): float(m.group(4)) for m in _SUITE_LINE.finditer(done.stdout)}
    if not optima and done.returncode != 0:
        raise ProgramError(f"{path} --check: exit status {done.returncode}: {done.stderr.strip()[-300:]}")
    return optima
