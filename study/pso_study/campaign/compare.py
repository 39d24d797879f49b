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
    diversity: list = field(default_factory=list)  # [readers.DiversityRepeat] of the runs that wrote the trace

    def finals(self):
        return np.array([r.gap if r.gap is not None else r.final_value for r in self.rows], dtype=float)


def compared_lines(plan):
    """(key, label) per compared line: a configuration, with its program when
    the campaign runs both."""
    both = len(plan["programs"]) > 1
    return [((c["name"], p), "%s / %s" % (c["label"], p) if both else c["label"])
            for c in plan["configurations"] for p in plan["programs"]]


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
        for problem in run.problems:
            cell = cells.setdefault(((configuration["name"], program), problem.number), Cell())
            cell.targets, cell.band, cell.optimum = problem.targets, problem.band, problem.optimum
            cell.name, cell.dimensions = problem.name, problem.dimensions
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


def compare(cells, algorithms, problems):
    """Each algorithm against the first on every problem, Holm over all."""
    reference = algorithms[0][0]
    comparisons = []
    for problem in problems:
        base = cells.get((reference, problem))
        if base is None:
            continue
        for key, _ in algorithms[1:]:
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
