"""pso_campaign report, the computing: every finished run read with
pso_report's run reader into cells of repeats (a configuration, and its
program, on one problem), the rows of results.csv, and the comparisons.

Configurations are compared per problem on the final gap of every repeat
(the final value where the problem has no known optimum): each against the
reference, the campaign's first configuration, by the Mann-Whitney U test,
Holm-corrected over all comparisons of the campaign, with the A12 effect
size."""
import math
import os
from dataclasses import dataclass, field

import numpy as np

from .. import programs, runs, stats
from ..columns import REPEAT_COLUMNS, repeat_cells
from ..readers import RunFileError
from . import store
from .file import CampaignError

ALPHA = 0.05


@dataclass
class Cell:
    """The repeats of one configuration (and program) on one problem."""
    rows: list = field(default_factory=list)
    target_hits: list = field(default_factory=list)
    standard_hits: list = field(default_factory=list)
    targets: list = field(default_factory=list)
    band: float = None
    optimum: float = None
    name: str = ""
    dimensions: int = 0
    suite: int = 0  # 1: a BBOB function (the problem number is its id)
    optimum_source: str = None  # which optimum the gaps use: "exact", "catalogue", "suite" or "given"
    below_optimum: float = None  # the lowest final gap, where it lies below the optimum beyond rounding
    diversity: list = field(default_factory=list)  # [readers.DiversityRepeat] of the runs that wrote the trace

    def finals(self):
        return np.array([r.gap if r.gap is not None else r.final_value for r in self.rows], dtype=float)


def pooled(configuration):
    """(name, label, dimension) a configuration is compared under: a BBOB
    campaign's instances of one dimension pool into one line, as COCO pools
    them ("D5-i3" -> "D5"); other configurations stand as they are
    (dimension None)."""
    settings = configuration["settings"]
    if settings.get("problem_suite") != "1" or "problem_instance" not in settings:
        return configuration["name"], configuration["label"], None
    tag = "-i" + settings["problem_instance"]
    name = configuration["name"][:-len(tag)] if configuration["name"].endswith(tag) else configuration["name"]
    words = [w for w in configuration["label"].split(" ") if w != "instance=" + settings["problem_instance"]]
    return name, " ".join(words), int(settings.get("problem_dimensions", "0") or 0)


def compared_lines(plan):
    """(key, label) per compared line: a configuration (a BBOB campaign's
    instances pooled), with its program when the campaign runs both."""
    both = len(plan["programs"]) > 1
    lines = []
    for c in plan["configurations"]:
        name, label, _ = pooled(c)
        for p in plan["programs"]:
            line = ((name, p), "%s / %s" % (label, p) if both else label)
            if line not in lines:
                lines.append(line)
    return lines


def reference_lines(plan):
    """{key: the key it is compared with}: the first line, or in a BBOB
    campaign the first line of the same dimension."""
    both = compared_lines(plan)
    dimension = {}
    for c in plan["configurations"]:
        name, _, d = pooled(c)
        for p in plan["programs"]:
            dimension[(name, p)] = d
    first = {}
    for key, _ in both:
        first.setdefault(dimension.get(key), key)
    return {key: first[dimension.get(key)] for key, _ in both}


def label_of(algorithms, key):
    return next(label for k, label in algorithms if k == key)


def collect(folder, plan):
    """Read every finished run. Returns (cells {(algorithm, problem): Cell},
    csv rows, not finished count, {program: versions the runs were planned with})."""
    catalogues = {}
    cells, table, missing = {}, [], 0
    versions = {}
    configurations = {c["name"]: c for c in plan["configurations"]}
    for identifier, run_folder, manifest, state in store.run_states(folder, plan):
        if state != store.FINISHED:
            missing += 1
            continue
        program = manifest["program"]
        versions.setdefault(program, set()).add(manifest.get("version") or "version unknown")
        if program not in catalogues:
            path = (manifest.get("command") or [None])[0]
            path = path if path and os.access(path, os.X_OK) else programs.find_program(program)
            if path is None:
                raise CampaignError("%s is needed for its problem catalogue and was not found" % program)
            try:
                catalogues[program] = programs.load_catalogue(path)
            except programs.ProgramError as error:
                raise CampaignError(str(error))
        try:
            run = runs.load_run(run_folder, program=program, catalogue=catalogues[program])
        except RunFileError as error:
            raise CampaignError(str(error))
        configuration = configurations[manifest["configuration"]]
        line = pooled(configuration)[0]
        for problem in run.problems:
            cell = cells.setdefault(((line, program), problem.number), Cell())
            cell.targets, cell.band, cell.optimum = problem.targets, problem.band, problem.optimum
            cell.name, cell.dimensions, cell.suite = problem.name, problem.dimensions, problem.suite
            cell.optimum_source = problem.optimum_source
            if problem.below_optimum is not None:
                cell.below_optimum = min(problem.below_optimum, cell.below_optimum or 0.0)
            cell.diversity.extend(r for r in problem.diversity or () if r.evaluations.size)
            for index, row in enumerate(problem.rows):
                cell.rows.append(row)
                hits = problem.target_hits.get(index)
                cell.target_hits.append(hits)
                if problem.standard_hits is not None and index < len(problem.standard_hits):
                    cell.standard_hits.append(problem.standard_hits[index])
                table.append([configuration["label"]] + [configuration["varied"].get(k, "")
                                                         for k in plan["varied_keywords"]]
                             + repeat_cells(problem, row) + [identifier])
    return cells, table, missing, versions


def results_header(plan):
    return ["configuration"] + list(plan["varied_keywords"]) + REPEAT_COLUMNS + ["run"]


@dataclass
class Comparison:
    problem: int
    algorithm: tuple
    u: float
    p: float
    a12: float
    p_holm: float = math.nan

    def verdict(self):
        if math.isnan(self.p_holm) or self.p_holm >= ALPHA:
            return "no significant difference"
        return "better" if self.a12 > 0.5 else "worse"


def compare(cells, algorithms, problems, references=None):
    """Each algorithm against its reference (the first, unless `references`
    maps it to another) on every problem, Holm over all."""
    references = references or {key: algorithms[0][0] for key, _ in algorithms}
    comparisons = []
    for problem in problems:
        for key, _ in algorithms:
            reference = references[key]
            base = cells.get((reference, problem))
            if base is None or key == reference:
                continue
            cell = cells.get((key, problem))
            if cell is None:
                continue
            x, y = cell.finals(), base.finals()
            x, y = x[~np.isnan(x)], y[~np.isnan(y)]
            u, p = stats.rank_sum_test(x, y)
            comparisons.append(Comparison(problem, key, u, p, stats.a12(x, y)))
    adjusted = stats.holm([c.p for c in comparisons])
    for comparison, p in zip(comparisons, adjusted):
        comparison.p_holm = float(p)
    return comparisons


def finite_median(values):
    values = values[~np.isnan(values)]
    return float(np.median(values)) if values.size else math.nan
