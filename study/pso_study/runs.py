"""A run folder read whole: the solution file, the history streamed once, the
catalogue's problem data, and per repeat the figures a report or a campaign
tabulates (final value, gap, the bench's converged flag, runtimes to targets).

API:
  find_prefix(folder, prefix=None) -> prefix (RunFileError when none or several)
  load_run(folder, prefix=None, program=None, optimum=None, catalogue=None,
           progress=None, curve_sink=None, programs_dir=None, problem_name=None,
           seed=None) -> Run
      optimum, problem_name: for problems the catalogue knows no optimum of
      (problem 21); seed: the run's seed where its files do not tell it
      catalogue: a programs.Catalogue, else read from the program found
      (in programs_dir when given);
      curve_sink(problem_run, repeat_row, evaluations, values) sees every
      history block as it is read (all its lines), e.g. to write curves.csv.
  Run: folder, prefix, program, catalogue, solution, settings, problems
       [ProblemRun], history_path (None without history), notes [str], partial
  ProblemRun: number, name, dimensions, optimum, band, section, rows,
       optimum_source ("exact", "catalogue", "suite", "given" or None): gaps
       and targets measure against the exact optimum where the catalogue has
       one, suite (its name: "catalogue", or "bbob": number is the function id) and instance,
       [RepeatRow], curves [(evaluations, values)] thinned for drawing or None,
       standard_hits (repeats x 51) or None, targets, finished
       summary [readers.RepeatLine] or None: the repeat summary's lines, which
       give the converged flags and evaluations where the run wrote them
  RepeatRow: program, problem, name, dimensions, repeat, seed, evaluations,
       final_value, gap, converged, hits {target: evaluations or inf} or None,
       value_source ("history" or "solution")
  repeat_table(run) -> [RepeatRecord]: the tidy table of repeats (problem, row,
       best position, optimum shift, runtimes at the problem's and the 51 targets)
  step_table(run) -> [StepRecord]: the tidy table of improvement steps, a
       block per repeat with history (problem, repeat, evaluations, values)
  problem_repeats(problem), problem_steps(problem): the same of one problem
  identify_program(solution, block_lengths, dump_present, particles) -> name or None
  line_evaluations(program, particles, n_lines, final_evaluations) -> ndarray
  evaluations_agree(...), infer_particles(program, pairs)
  tolerance_band(tolerance, tolerance_method, optimum) -> float
  converged_flags(section, stopping_method, budget, program, finals, threshold) -> [bool]
"""

from __future__ import annotations

import dataclasses
import glob
import itertools
import math
import os

import numpy as np

from . import metrics, programs, readers, script
from .programs import FREERUN, LOCKSTEP
from .readers import RunFileError

UNKNOWN_PROGRAM = "unknown"

# Points kept for drawing, per repeat and per problem; the tables use every line.
DRAWN_POINTS = 4000
DRAWN_POINTS_PER_PROBLEM = 100_000


@dataclasses.dataclass
class RepeatRow:
    program: str
    problem: int
    name: str
    dimensions: int
    repeat: int
    seed: int | None
    evaluations: int
    final_value: float
    gap: float | None
    converged: bool
    hits: dict | None
    value_source: str


@dataclasses.dataclass
class ProblemRun:
    index: int
    number: int
    name: str
    dimensions: int
    optimum: float | None
    band: float | None
    section: readers.Section
    rows: list = dataclasses.field(default_factory=list)
    curves: list | None = None
    standard_hits: np.ndarray | None = None
    targets: list = dataclasses.field(default_factory=list)
    target_hits: dict = dataclasses.field(default_factory=dict)  # repeat index -> hits at `targets`
    bench_threshold: float | None = None  # best values at or below it are within the bench's band
    optimum_source: str | None = None  # "exact", "catalogue" or "given"
    catalogue_optimum: float | None = None  # the optimum as the catalogue lists it (the bench's own)
    below_optimum: float | None = None  # the lowest final gap, when below the optimum beyond rounding
    suite: str = programs.CATALOGUE  # the name of the script's suite: "catalogue", or "bbob" (number = function id)
    instance: int | None = None  # the BBOB instance
    diversity: list | None = None  # [readers.DiversityRepeat] when the run has a diversity trace
    summary: list | None = None  # [readers.RepeatLine] of its repeats, when the run wrote PREFIX.repeats
    # repeat index -> (evaluations, values): the improvement steps of each repeat read from the history
    steps: dict = dataclasses.field(default_factory=dict)

    @property
    def finished(self) -> bool:
        return self.section.finished


@dataclasses.dataclass
class Run:
    folder: str
    prefix: str
    program: str
    catalogue: programs.Catalogue
    solution: readers.SolutionFile
    settings: script.Settings | None
    problems: list
    history_path: str | None
    notes: list

    @property
    def partial(self) -> bool:
        return self.solution.partial


@dataclasses.dataclass
class RepeatRecord:
    """A row of the table of repeats: one ended repeat with the facts of its
    problem, so that every measure can be computed from the rows alone."""
    problem: ProblemRun
    row: RepeatRow
    position: list            # the repeat's best position
    shift: float              # the optimum its gaps measure against (0.0 where none is known)
    target_hits: np.ndarray | None    # runtimes at problem.targets (None without history)
    standard_hits: np.ndarray | None  # runtimes at the 51 standard targets (None without history)


@dataclasses.dataclass
class StepRecord:
    """A block of the table of improvement steps: one repeat's best value
    where it improved, from its history (values, not gaps)."""
    problem: ProblemRun
    repeat: int               # the repeat's number, as RepeatRow.repeat
    evaluations: np.ndarray   # int64
    values: np.ndarray


def repeat_table(run: Run) -> list:
    """[RepeatRecord]: every ended repeat of the run, problem by problem."""
    return [record for problem in run.problems for record in problem_repeats(problem)]


def step_table(run: Run) -> list:
    """[StepRecord]: the improvement steps of every repeat the history holds,
    in the order of repeat_table (none without history)."""
    return [step for problem in run.problems for step in problem_steps(problem)]


def problem_repeats(problem: ProblemRun) -> list:
    """The rows of repeat_table of one problem."""
    standard = problem.standard_hits
    return [RepeatRecord(problem, row, list(problem.section.repeats[index].position),
                         problem.optimum if problem.optimum is not None else 0.0, problem.target_hits.get(index),
                         standard[index] if standard is not None and index < len(standard) else None)
            for index, row in enumerate(problem.rows)]


def problem_steps(problem: ProblemRun) -> list:
    """The blocks of step_table of one problem."""
    return [StepRecord(problem, row.repeat, *problem.steps[index])
            for index, row in enumerate(problem.rows) if index in problem.steps]


def find_prefix(folder: str, prefix: str | None = None) -> str:
    if not os.path.isdir(folder):
        raise RunFileError(folder, 0, "no such folder")
    if prefix is not None:
        if not os.path.isfile(os.path.join(folder, prefix + ".solution")):
            raise RunFileError(os.path.join(folder, prefix + ".solution"), 0, "no such solution file")
        return prefix
    found = sorted(os.path.basename(p)[: -len(".solution")] for p in glob.glob(os.path.join(glob.escape(folder), "*.solution")))
    if not found:
        raise RunFileError(folder, 0, "not a run folder: it holds no *.solution file")
    if len(found) > 1:
        raise RunFileError(folder, 0, "several runs (" + ", ".join(found) + "): choose one with --prefix")
    return found[0]


def _thin(evaluations: np.ndarray, values: np.ndarray, limit: int = DRAWN_POINTS):
    """The lines where the best value changes, the first and the last: the
    whole step curve. Beyond `limit` points, an even pick on the log axis."""
    if values.size == 0:
        return evaluations, values
    change = np.ones(values.size, dtype=bool)
    change[1:] = values[1:] != values[:-1]
    change[-1] = True
    keep = np.flatnonzero(change)
    if keep.size > limit:
        logs = np.log10(np.maximum(evaluations[keep], 1))
        picks = np.searchsorted(logs, np.linspace(logs[0], logs[-1], limit))
        keep = np.unique(np.concatenate([keep[np.minimum(picks, keep.size - 1)], keep[[0, -1]]]))
    return evaluations[keep].copy(), values[keep].copy()


def _block_lengths(path, solution):
    """(section, repeat, lines) of every ended history block, for telling the
    program and the swarm size when the solution file alone does not."""
    expected = [(s, r) for s, section in enumerate(solution.sections) for r in range(len(section.repeats))]
    lengths = []
    for index, block in enumerate(readers.iter_history(path)):
        if index >= len(expected) or not block.complete:
            break
        lengths.append((*expected[index], block.values.size))
    return lengths


def load_run(folder: str, prefix: str | None = None, program: str | None = None, optimum: float | None = None,
             catalogue: programs.Catalogue | None = None, progress=None, curve_sink=None,
             programs_dir: str | None = None, problem_name: str | None = None, seed: int | None = None) -> Run:
    prefix = find_prefix(folder, prefix)
    base = os.path.join(folder, prefix)
    # The header's method lines are the programs' own (both share them).
    solution = readers.read_solution(base + ".solution",
                                     header_labels(catalogue or _catalogue_for(program or LOCKSTEP, programs_dir)))
    settings = solution.settings
    notes = []

    history_path = base + ".history"
    if not os.path.isfile(history_path):
        history_path = None
    elif settings is not None and settings.history_output != 1:
        notes.append(f"{prefix}.history is left out: the script says history_output = "
                     f"{settings.entries.get('history_output', '?').strip()}, so it is not this run's.")
        history_path = None
    elif os.path.getsize(history_path) == 0 and any(s.repeats for s in solution.sections):
        raise RunFileError(history_path, 0, "empty, while the solution file lists ended repeats")

    particles = settings.amount_of_particles if settings else None
    dump_present = os.path.isfile(os.path.join(folder, "pso_init_positions"))
    summary = _read_summary(base + ".repeats", solution, settings, notes)
    if program is None and summary and summary[0].program in programs.PROGRAMS:
        program = summary[0].program  # the run says which program made it
    if program is None:
        program = identify_program(solution, None, False, particles)
    if (program is None or particles is None) and history_path:
        lengths = _block_lengths(history_path, solution)
        program = program or identify_program(solution, lengths, dump_present, particles)
        if particles is None and program:
            particles = infer_particles(program, [(n, solution.sections[s].repeats[r].evaluations)
                                                          for s, r, n in lengths])
    if program is None:
        program = identify_program(solution, None, dump_present, particles)
    if program is None and not any(s.repeats or s.finished for s in solution.sections):
        program = UNKNOWN_PROGRAM  # no problem ran: nothing depends on the program
    if program is None:
        raise RunFileError(base + ".solution", 0, "the files do not tell which program made the run: "
                                                  "give --program lockstep_pso or --program freerun_pso")
    if catalogue is None:
        catalogue = _catalogue_for(program, programs_dir)
    suite_optima = None
    if settings is not None and catalogue.suite_name(settings.problem_suite) == programs.BBOB:
        suite_optima = _suite_optima_for(program, programs_dir, solution.script_text)

    problems = [_problem_run(i, section, settings, catalogue, program, optimum, problem_name, suite_optima)
                for i, section in enumerate(solution.sections)]
    if optimum is not None:
        known = sorted({p.number for p in problems if (e := catalogue.problem(p.number)) and e.optimum is not None})
        if known and suite_optima is None:
            notes.append(f"--optimum {optimum:g} applies to problems without a known optimum only; problems "
                         + ", ".join(map(str, known)) + " keep the catalogue's.")
    if history_path:
        if particles is None:
            raise RunFileError(history_path, 0, "the swarm size cannot be told from the files")
        _read_history(history_path, problems, program, particles, solution.partial, progress, curve_sink)
    _attach_diversity(base + ".diversity", problems, settings, notes)
    _attach_summary(summary, problems)
    # Without the script the budget is unknown: the largest count of the run
    # stands for it (the convergence ratio of each finished problem corrects it).
    counts = [b.evaluations for s in solution.sections for b in s.repeats]
    run_budget = max(counts) if counts else 0
    # One seed serves the whole run: a problem the interrupt cut short has no
    # statistics of its own, but the finished ones name it.
    if settings is not None:
        seed = settings.random_seed
    elif seed is None:
        seed = next((s.statistics.random_seed for s in solution.sections if s.statistics), None)
    for problem in problems:
        _finish_problem(problem, program, settings, history_path is not None, run_budget, seed)
        if problem.below_optimum is not None:
            notes.append(f"Problem {problem.number}: a final value lies {-problem.below_optimum:.3g} below the "
                         f"{'exact ' if problem.optimum_source == 'exact' else ''}optimum {problem.optimum!r}, "
                         "more than rounding explains: check the optimum the gaps are measured against.")
    return Run(folder, prefix, program, catalogue, solution, settings, problems, history_path, notes)


def header_labels(catalogue: programs.Catalogue) -> readers.HeaderLabels:
    if not catalogue.methods:
        raise programs.ProgramError(f"{catalogue.program} {catalogue.version} --catalogue lists no method codes: "
                                    "the solution file's headers need a program of this version")
    return readers.HeaderLabels.from_methods(catalogue.methods)


def _read_summary(path, solution, settings, notes):
    """The repeat summary's lines when the run wrote one and they are this
    run's: one per ended repeat of the solution file, in its order (an
    interrupted run may have ended fewer). None otherwise."""
    if not os.path.isfile(path):
        return None
    name = os.path.basename(path)
    if settings is not None and settings.entries.get("repeats_output", "0").strip() != "1":
        notes.append(f"{name} is left out: the script does not ask for repeats_output = 1, so it is not this run's.")
        return None
    lines = readers.read_repeats(path)
    ended = [(section.number, block.repeat) for section in solution.sections for block in section.repeats]
    if [(line.problem, line.repeat) for line in lines] != ended[:len(lines)] or \
            (len(lines) < len(ended) and not solution.partial):
        notes.append(f"{name} is left out: its repeats are not those of the solution file.")
        return None
    return lines


def _attach_summary(summary, problems):
    """Each problem's lines of the summary, for the problems it covers whole."""
    if not summary:
        return
    start = 0
    for problem in problems:
        count = len(problem.section.repeats)
        if start + count <= len(summary):
            problem.summary = summary[start:start + count]
        start += count


def _attach_diversity(path, problems, settings, notes):
    """The diversity trace's repeats, handed out to the problems in run
    order by the count of repeats each one ended."""
    if not os.path.isfile(path):
        return
    if settings is not None and settings.entries.get("diversity_output", "0").strip() != "1":
        notes.append(f"{os.path.basename(path)} is left out: the script does not ask for diversity_output = 1, "
                     "so it is not this run's.")
        return
    repeats = readers.read_diversity(path)
    start = 0
    for problem in problems:
        count = len(problem.section.repeats)
        problem.diversity = repeats[start:start + count]
        start += count


def _catalogue_for(program: str, directory: str | None = None) -> programs.Catalogue:
    tried = []
    names = (program,) if program in programs.PROGRAMS else ()
    for name in names + tuple(p for p in programs.PROGRAMS if p != program):
        path = programs.find_program(name, directory=directory)
        if path:
            try:
                return programs.load_catalogue(path)
            except programs.ProgramError as fault:
                tried.append(str(fault))
    where = f"in {directory}" if directory else "beside the command, in build/ or on PATH"
    detail = "; ".join(tried) if tried else f"neither lockstep_pso nor freerun_pso was found {where}"
    raise programs.ProgramError(f"the problem catalogue is needed from the programs: {detail}")


BBOB_FUNCTIONS = 24
# The optima of every BBOB function by (program, dimension, instance): a
# campaign reads hundreds of runs of one function each, and one check of the
# whole suite serves all the runs of a dimension and instance.
_SUITE_OPTIMA = {}


def _whole_suite(script_text: str) -> str:
    """The script with its problem range widened to every BBOB function."""
    out = []
    for line in script.script_lines(script_text):
        if line.kind == script.ENTRY and line.keyword in ("first_problem", "last_problem"):
            value = "1" if line.keyword == "first_problem" else str(BBOB_FUNCTIONS)
            out.append(line.text[:line.value_start] + value + line.text[line.value_end:] + line.newline)
        else:
            out.append(line.text + line.newline)
    return "".join(out)


def _suite_optima_for(program: str, directory: str | None, script_text: str) -> dict:
    """The BBOB functions' optima of the run's script, from a program's check."""
    names = (program,) if program in programs.PROGRAMS else ()
    values = script.parse_script(script_text)
    for name in names + tuple(p for p in programs.PROGRAMS if p != program):
        path = programs.find_program(name, directory=directory)
        if path:
            key = (path, values.get("problem_dimensions"), values.get("problem_instance"))
            if key not in _SUITE_OPTIMA:
                whole = programs.suite_optima(path, _whole_suite(script_text))
                if not whole:
                    return programs.suite_optima(path, script_text)
                _SUITE_OPTIMA[key] = whole
            return _SUITE_OPTIMA[key]
    raise programs.ProgramError("the BBOB optima are needed from the programs: neither lockstep_pso nor "
                                "freerun_pso was found")


def _suite_problem_run(index, section, settings, catalogue, optimum_given, suite_optima) -> ProblemRun:
    """A BBOB function: the script's dimension, tolerance and method; the
    instance's optimum as the program lists it."""
    name = catalogue.bbob.get(section.number) or f"bbob f{section.number} (not in the suite)"
    dimensions = section.dimensions or settings.problem_dimensions
    optimum = (suite_optima or {}).get(section.number)
    source = "suite" if optimum is not None else None
    if optimum is None and optimum_given is not None:
        optimum, source = optimum_given, "given"
    band = None
    if optimum is not None or settings.tolerance_method != 2:
        band = tolerance_band(settings.tolerance, settings.tolerance_method, optimum or 0.0)
    if section.header_band is not None and (band is None or f"{band:f}" != f"{section.header_band:f}"):
        band = section.header_band
    problem = ProblemRun(index, section.number, name, dimensions, optimum, band, section)
    problem.optimum_source, problem.catalogue_optimum = source, optimum
    problem.suite, problem.instance = programs.BBOB, settings.problem_instance
    problem.targets = metrics.report_targets(band) if optimum is not None else []
    if source == "suite" and band is not None:
        problem.bench_threshold = optimum + band
    return problem


def _problem_run(index, section, settings, catalogue, program, optimum_given, name_given=None,
                 suite_optima=None) -> ProblemRun:
    if settings is not None and catalogue.suite_name(settings.problem_suite) == programs.BBOB:
        return _suite_problem_run(index, section, settings, catalogue, optimum_given, suite_optima)
    entry = catalogue.problem(section.number)
    name = entry.name if entry else f"problem {section.number} (not in the catalogue)"
    if name_given and (entry is None or entry.optimum is None):
        name = name_given  # the user's own problem, named as the study calls it
    dimensions = section.dimensions or (entry.dimensions if entry else 0)
    listed = entry.optimum if entry else None
    # Gaps and targets measure against the true minimum; the catalogue's
    # figure is rounded on several problems (Branin's 0.398).
    optimum, source = listed, "catalogue" if listed is not None else None
    if entry is not None and entry.exact_optimum is not None:
        optimum, source = entry.exact_optimum, "exact"
    if optimum is None and optimum_given is not None:
        optimum, source = optimum_given, "given"
    tolerance = entry.tolerance if entry else (settings.tolerance if settings else None)
    method = (entry.tolerance_method if entry else None) or (settings.tolerance_method if settings else 1)
    band = None
    if tolerance is not None and (optimum is not None or method != 2):
        # The bench's own band: a relative one is taken of the catalogue's optimum.
        band = tolerance_band(tolerance, method, listed if listed is not None else (optimum or 0.0))
    if section.header_band is not None and (band is None or f"{band:f}" != f"{section.header_band:f}"):
        band = section.header_band  # the band the bench printed for its absolute stopping method
    problem = ProblemRun(index, section.number, name, dimensions, optimum, band, section)
    problem.optimum_source, problem.catalogue_optimum = source, listed
    problem.targets = metrics.report_targets(band) if optimum is not None else []
    # The bench's own rule measures against the catalogue's optimum, never one given on the command line.
    if entry is not None and entry.optimum is not None and band is not None:
        problem.bench_threshold = entry.optimum + band
    return problem


def _read_history(path, problems, program, particles, partial, progress, curve_sink):
    due = [(p, r) for p in problems for r in range(len(p.section.repeats))]
    for p in problems:
        p.curves = []
        p.standard_hits = np.full((len(p.section.repeats), 51), np.inf)
    index = 0
    standard = metrics.standard_targets()
    for block in readers.iter_history(path, progress):
        if not block.complete:
            if partial:
                break  # a repeat the interrupt cut short
            raise RunFileError(path, block.line, f"#start#{block.problem}&{block.repeat} has no end marker")
        if index >= len(due):
            if partial:
                break
            raise RunFileError(path, block.line, f"block #start#{block.problem}&{block.repeat} has no repeat "
                                                 "in the solution file")
        problem, r = due[index]
        repeat = problem.section.repeats[r]
        if (block.problem, block.repeat) != (problem.number, repeat.repeat):
            raise RunFileError(path, block.line, f"block #start#{block.problem}&{block.repeat} where the solution "
                                                 f"file has problem {problem.number} repeat {repeat.repeat}")
        if not evaluations_agree(program, particles, block.values.size, repeat.evaluations):
            raise RunFileError(path, block.line, f"{block.values.size} value lines do not fit the "
                                                 f"{repeat.evaluations} evaluations of problem {problem.number} "
                                                 f"repeat {repeat.repeat} ({program}, {particles} particles)")
        evaluations = line_evaluations(program, particles, block.values.size, repeat.evaluations)
        values = block.values
        limit = max(100, min(DRAWN_POINTS, DRAWN_POINTS_PER_PROBLEM // max(len(problem.section.repeats), 1)))
        problem.curves.append(_thin(evaluations, values, limit))
        if curve_sink:
            curve_sink(problem, repeat, evaluations, values)
        last = repeat.evaluations if repeat.evaluations > 0 else int(evaluations[-1]) if evaluations.size else 0
        problem.steps[r] = metrics.improvement_steps(evaluations, values, last)
        if problem.optimum is not None:
            # The block's values are not needed after this: they become the gaps.
            values -= problem.optimum
            hits = metrics.first_hits(evaluations, values, np.concatenate([standard, problem.targets]),
                                      overwrite=True)
            problem.standard_hits[r], problem.target_hits[r] = hits[: standard.size], hits[standard.size:]
        del block, values, evaluations
        index += 1
    if index < len(due) and not partial:
        problem, r = due[index]
        raise RunFileError(path, 0, f"the history ends before problem {problem.number} repeat "
                                    f"{problem.section.repeats[r].repeat} of the solution file")
    for problem, r in due[index:]:
        problem.standard_hits = problem.standard_hits[: len(problem.curves)]


def _finish_problem(problem: ProblemRun, program, settings, with_history, run_budget, seed):
    section = problem.section
    read = len(problem.curves) if problem.curves is not None else len(section.repeats)
    if with_history and read < len(section.repeats):
        # Repeats of an interrupted run whose history block never ended are left out.
        section.repeats = section.repeats[:read]
    finals = []
    for r, block in enumerate(section.repeats):
        finals.append(float(problem.curves[r][1][-1]) if with_history and problem.curves[r][1].size
                      else block.fitness)
    stopping = section.stopping_method or (settings.stopping_method if settings else 0)
    budget = settings.max_function_evaluations if settings else run_budget
    summary = problem.summary[:len(section.repeats)] if problem.summary else None
    if summary:
        flags = [line.converged for line in summary]  # the program's own flags: nothing to work out
    else:
        flags = converged_flags(section, stopping, budget, program, finals, problem.bench_threshold)
    for r, block in enumerate(section.repeats):
        value = finals[r]
        gap = value - problem.optimum if problem.optimum is not None else None
        hits = dict(zip(problem.targets, problem.target_hits[r].tolist())) if r in problem.target_hits else None
        evaluations = block.evaluations
        if summary:
            evaluations = summary[r].evaluations
        elif evaluations == 0 and with_history and problem.curves[r][0].size:
            evaluations = int(problem.curves[r][0][-1])  # a record older freerun_pso cleared
        problem.rows.append(RepeatRow(program, problem.number, problem.name, problem.dimensions, block.repeat, seed,
                                      evaluations, value, gap, bool(flags[r]), hits,
                                      "history" if with_history else "solution"))
    problem.below_optimum = lowest_gap_below(problem.optimum, [row.final_value for row in problem.rows])


def lowest_gap_below(optimum, finals, relative=1e-12):
    """The lowest gap of `finals` when it lies below `optimum` by more than
    `relative` of it (double arithmetic may land a few ulps lower near a
    minimiser), else None."""
    if optimum is None or not finals:
        return None
    lowest = min(finals) - optimum
    return lowest if lowest < -relative * max(1.0, abs(optimum)) else None


# ------------------------------------------------- program, evaluations, flags

def line_evaluations(program: str, particles: int, n_lines: int, final_evaluations: int) -> np.ndarray:
    """Evaluations behind each history line of a repeat. lockstep_pso writes
    the start state's line after N evaluations and one line per iteration of N;
    freerun_pso writes one line per particle step of one evaluation after the
    N start evaluations. The last line stands at the repeat's own count in the
    solution file when that is lower (a budget that ends a repeat early)."""
    steps = np.arange(1, n_lines + 1, dtype=np.int64)
    evals = steps * particles if program == LOCKSTEP else steps + particles
    if n_lines and 0 < final_evaluations < evals[-1]:
        evals[-1] = final_evaluations
    return evals


def evaluations_agree(program: str, particles: int, n_lines: int, final_evaluations: int) -> bool:
    """Whether a history block of n_lines fits a repeat with this count (a
    record that freerun_pso's older versions cleared to 0 fits any block)."""
    if n_lines == 0:
        return False
    last = n_lines * particles if program == LOCKSTEP else n_lines + particles
    before = last - (particles if program == LOCKSTEP else 1)
    if program == FREERUN and final_evaluations == 0:
        return True
    return final_evaluations == last or before < final_evaluations < last


def infer_particles(program: str, pairs) -> int | None:
    """The swarm size that makes every (history lines, evaluations) pair fit
    `program`, or None; for runs whose script copy is missing."""
    candidates = set()
    for n_lines, evaluations in pairs:
        if n_lines <= 0 or evaluations <= 0:
            continue
        if program == LOCKSTEP:
            if evaluations % n_lines:
                return None
            candidates.add(evaluations // n_lines)
        else:
            candidates.add(evaluations - n_lines)
    if len(candidates) != 1:
        return None
    particles = candidates.pop()
    return particles if particles >= 1 else None


def identify_program(solution: readers.SolutionFile, block_lengths=None, dump_present: bool = False,
                     particles: int | None = None) -> str | None:
    """The program that made the run, from what only one of them writes: the
    statistics coordinates ("%+3.5f" or "%12e"), the wall-clock line after
    "Solution not found", and the history lines per evaluation. `block_lengths`
    lists (section index, repeat index, lines) of the history. None when the
    files do not tell or contradict each other."""
    votes = set()
    for section in solution.sections:
        if section.statistics is not None:
            votes.add(FREERUN if section.statistics.coordinates_in_exponent_form else LOCKSTEP)
        if section.not_found_wall_clock is not None:
            votes.add(LOCKSTEP if section.not_found_wall_clock else FREERUN)
    if block_lengths:
        fits = []
        for program in (LOCKSTEP, FREERUN):
            pairs = [(n, solution.sections[s].repeats[r].evaluations) for s, r, n in block_lengths]
            size = particles or infer_particles(program, pairs)
            if size and all(evaluations_agree(program, size, n, e) for n, e in pairs):
                fits.append(program)
        if len(fits) == 1:
            votes.add(fits[0])
    if len(votes) == 1:
        return votes.pop()
    if not votes and dump_present:
        return LOCKSTEP  # only lockstep_pso writes pso_init_positions
    return None


def tolerance_band(tolerance: float, tolerance_method: int, optimum: float) -> float:
    """The absolute band around the optimum within which the bench counts a
    repeat as converged: the tolerance itself, or that percentage of the optimum."""
    if tolerance_method == 2:
        return abs((tolerance / 100) * optimum)
    return tolerance


def converged_flags(section: readers.Section, stopping_method: int, budget: int, program: str,
                    finals, threshold: float | None) -> list:
    """The converged flag of each ended repeat, by the bench's own rule: under
    stopping methods 1 to 3 a repeat converged when its rule ended it and not
    when the budget did (under method 1: when its best is within the band);
    under method 4 when its best is within the band
    (`threshold` = optimum + band) at the budget. `finals` are the repeats'
    final values at the best precision at hand. Where the files leave a repeat
    open (a rule and the budget met at the same step, a value at the edge of
    the band in rounded digits), the problem's convergence ratio settles it."""
    n = len(section.repeats)
    flags, open_rank = [False] * n, {}

    def within(value):
        return threshold is not None and not math.isnan(value) and value <= threshold

    for i, block in enumerate(section.repeats):
        value = finals[i]
        if program == FREERUN and block.evaluations == 0 and stopping_method != 4:
            continue  # a record that older freerun_pso cleared at the budget: listed as not converged
        if stopping_method == 4:
            flags[i] = within(value)
            open_rank[i] = value if not math.isnan(value) else math.inf
        elif stopping_method == 1:
            # Its rule is the band itself, and the budget ends only repeats outside it.
            flags[i] = within(value)
            open_rank[i] = value if not math.isnan(value) else math.inf
        elif stopping_method in (2, 3):
            flags[i] = block.evaluations < budget
            if not flags[i]:
                open_rank[i] = 0.0
    stats = section.statistics
    wanted = 0 if section.not_found else (stats.converged_runs if stats else None)
    if wanted is None or sum(flags) == wanted:
        return flags
    # Older freerun_pso cleared such records after counting them in the ratio.
    wanted = max(0, wanted - sum(1 for b in section.repeats if program == FREERUN and b.evaluations == 0))
    settled = [i for i in range(n) if flags[i] and i not in open_rank]
    need = wanted - len(settled)
    candidates = sorted(open_rank, key=lambda i: (open_rank[i], i))
    if need < 0 or need > len(candidates):
        return flags  # the ratio does not fit these repeats; keep the rule's answer
    chosen = _choose_by_average(section, settled, candidates, need, finals) or candidates[:need]
    for i in open_rank:
        flags[i] = i in chosen
    return flags


def _choose_by_average(section, settled, candidates, need, finals):
    """Among repeats the files leave open, the set of `need` whose values give
    the statistics' average converged value; None when that does not decide."""
    stats = section.statistics
    if stats is None or need == 0 or need == len(candidates) or math.isnan(stats.average_value):
        return None
    if math.comb(len(candidates), need) > 20000:
        return None
    base = sum(finals[i] for i in settled)
    count = len(settled) + need
    best, best_error = None, math.inf
    for chosen in itertools.combinations(candidates, need):
        error = abs((base + sum(finals[i] for i in chosen)) / count - stats.average_value)
        if error < best_error:
            best, best_error = set(chosen), error
    return best
