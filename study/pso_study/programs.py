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
  Catalogue.bbob: BBOB function id -> name
  Catalogue.suites: problem_suite code -> Suite (number, name, title,
      first_problem, last_problem, script_dimensions); Catalogue.suite_name(code)
  suite_name(code, catalogue=None) -> the suite's name ("catalogue", "bbob")
      or None; suite_code(name, catalogue=None) -> its problem_suite code
  suite_optima(path, script_text) -> {function id: optimum} of a BBOB script
      (runs ``path --check`` on it in an empty folder)
  CATALOGUE, BBOB: the two suites' names; the study decides on these names,
      never on problem_suite's numbers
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
CATALOGUE, BBOB = "catalogue", "bbob"
# The suites by problem_suite code as this version's programs list them:
# for a listing that names none (an older program) and where no program is
# at hand.
KNOWN_SUITES = {0: CATALOGUE, 1: BBOB}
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
class Suite:
    """A suite as --catalogue lists it, under its problem_suite code."""
    number: int
    name: str
    title: str = ""
    first_problem: int = 1
    last_problem: int = 0
    script_dimensions: bool = False  # its problems take the script's dimensions and instance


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
    suites: dict = dataclasses.field(default_factory=dict)  # problem_suite code -> Suite

    def problem(self, number: int) -> Problem | None:
        return self.problems.get(number)

    def suite_name(self, code: int) -> str | None:
        return suite_name(code, self)


def suite_name(code: int, catalogue: Catalogue | None = None) -> str | None:
    """The name of the suite that problem_suite = `code` chooses, as the
    catalogue lists it (the known suites when it lists none); None for a
    code no suite has."""
    if catalogue is not None and catalogue.suites:
        suite = catalogue.suites.get(code)
        return suite.name if suite else None
    return KNOWN_SUITES.get(code)


def suite_code(name: str, catalogue: Catalogue | None = None) -> int | None:
    """The problem_suite code of the suite named `name`, or None."""
    table = {c: s.name for c, s in catalogue.suites.items()} if catalogue is not None and catalogue.suites \
        else KNOWN_SUITES
    return next((code for code, known in table.items() if known == name), None)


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
        suites = {int(s["number"]): Suite(int(s["number"]), str(s["name"]), str(s.get("title", "")),
                                          int(s.get("first_problem", 1)), int(s.get("last_problem", 0)),
                                          bool(s.get("script_dimensions", False)))
                  for s in data.get("suites", [])}
        return Catalogue(str(data.get("program", "")), str(data.get("version", "")),
                         str(data.get("revision", "")), problems, limits, keywords, bbob, methods, suites)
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
