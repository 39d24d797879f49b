"""Readers of a run's files: the solution file (repeat blocks, statistics,
"Solution not found", the script copy at its end), the history file (read
streaming), which program made the run, the evaluations behind each history
line, and the bench's own converged flag of every repeat.

API:
  read_solution(path) -> SolutionFile
      .sections: [Section] in file order; .script_text (None when the copy is
      missing: an interrupted run); .partial; .settings -> Settings
  Section: number, repeats_declared, stopping_method, header_band, repeats
      [RepeatBlock], statistics (Statistics or None), not_found, line
  RepeatBlock: repeat, evaluations, position, fitness, infeasibility, line
  Statistics: the block after a problem's repeats (averages, ratio, best repeat)
  parse_script(text) -> {keyword: raw value}; Settings.from_script(text)
  iter_history(path, progress=None) -> HistoryBlock... (problem, repeat,
      values ndarray, line, complete); streaming, a block at a time
  identify_program(solution, block_lengths, dump_present) -> name or None
  line_evaluations(program, particles, n_lines, final_evaluations) -> ndarray
  tolerance_band(tolerance, tolerance_method, optimum) -> float
  converged_flags(section, settings, program, finals, threshold) -> [bool]
  RunFileError(path, line, message): bad input, printed as "path:line: message"
"""

from __future__ import annotations

import dataclasses
import math
import os
import re
import warnings

import numpy as np

LOCKSTEP, FREERUN = "lockstep_pso", "freerun_pso"

SCRIPT_START = "\n\n--------------- Start script file --------------\n"
SCRIPT_END = "\n\n---------------- End script file ---------------\n"


class RunFileError(Exception):
    """A run file that does not read as the programs write it."""

    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}" if line else f"{path}: {message}")
        self.path, self.line, self.message = path, line, message


# ---------------------------------------------------------------- the script

def parse_script(text: str) -> dict:
    """Keyword entries of a script as the programs' reader takes them: the key
    before the first "=", white space around the "=" dropped, the value kept
    with its trailing spaces, the last entry of a keyword winning."""
    entries = {}
    for line in text.split("\n"):
        if not line.strip():
            continue
        key, equals, value = line.lstrip().partition("=")
        if not equals:
            continue
        entries[key.rstrip()] = value.lstrip()
    return entries


_INT_PREFIX = re.compile(r"\s*([+-]?\d+)")
_FLOAT_PREFIX = re.compile(r"\s*([+-]?(?:inf(?:inity)?|nan|(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))", re.I)


def script_int(value: str | None, default: int = 0) -> int:
    """The C library's atoi: leading digits, 0 without them."""
    if value is None:
        return default
    match = _INT_PREFIX.match(value)
    return int(match.group(1)) if match else 0


def script_float(value: str | None, default: float = 0.0) -> float:
    """The C library's atof: the longest number at the start, 0 without one."""
    if value is None:
        return default
    match = _FLOAT_PREFIX.match(value)
    return float(match.group(1)) if match else 0.0


def script_string(value: str | None) -> str | None:
    if value is None or not value.startswith('"'):
        return value
    return value[1:].split('"', 1)[0]


@dataclasses.dataclass
class Settings:
    """The settings of a run that its report needs, from the script copy."""
    entries: dict
    first_problem: int
    last_problem: int
    problem_repeats: int
    amount_of_particles: int
    stopping_method: int
    tolerance: float
    tolerance_method: int
    max_function_evaluations: int
    random_seed: int
    history_output: int
    split_history_output: int
    output_prefix: str | None

    @classmethod
    def from_script(cls, text: str) -> "Settings":
        e = parse_script(text)
        return cls(
            entries=e,
            first_problem=script_int(e.get("first_problem")),
            last_problem=script_int(e.get("last_problem")),
            problem_repeats=script_int(e.get("problem_repeats")),
            amount_of_particles=script_int(e.get("amount_of_particles")),
            stopping_method=script_int(e.get("stopping_method")),
            tolerance=script_float(e.get("tolerance")),
            tolerance_method=script_int(e.get("tolerance_method")),
            max_function_evaluations=script_int(e.get("max_function_evaluations")),
            random_seed=script_int(e.get("random_seed")),
            history_output=script_int(e.get("history_output")),
            split_history_output=script_int(e.get("split_history_output")),
            output_prefix=script_string(e.get("output_prefix")),
        )


# ---------------------------------------------------------- the solution file

@dataclasses.dataclass
class RepeatBlock:
    repeat: int
    evaluations: int
    position: list
    fitness: float
    infeasibility: float
    line: int


@dataclasses.dataclass
class Statistics:
    problem_number: int
    random_seed: int
    average_value: float
    standard_deviation: float
    average_evaluations: float
    converged_runs: int
    repeats: int
    best_value: float
    best_position: list
    best_evaluations: int
    best_infeasibility: float
    wall_clock_time: int
    best_result_number: int
    coordinates_in_exponent_form: bool
    line: int


@dataclasses.dataclass
class Section:
    """One problem of the run as the solution file shows it."""
    number: int
    repeats_declared: int
    stopping_method: int | None
    header_band: float | None  # the band printed by the absolute stopping method
    method_lines: list
    repeats: list
    statistics: Statistics | None = None
    not_found: bool = False
    not_found_wall_clock: bool | None = None  # lockstep_pso adds the line, freerun_pso not
    line: int = 0

    @property
    def finished(self) -> bool:
        return self.statistics is not None or self.not_found

    @property
    def dimensions(self) -> int:
        return len(self.repeats[0].position) if self.repeats else 0


@dataclasses.dataclass
class SolutionFile:
    path: str
    sections: list
    script_text: str | None

    @property
    def partial(self) -> bool:
        return self.script_text is None

    @property
    def settings(self) -> Settings | None:
        return None if self.script_text is None else Settings.from_script(self.script_text)


_STOPPING_LINES = (
    (re.compile(r"Absolute stopping method to tolerance = (\S+)$"), 1),
    (re.compile(r"Inertia stopping method at inertia = \S+$"), 2),
    (re.compile(r"No improvement within -?\d+ steps at a tolerance of \S+$"), 3),
    (re.compile(r"velocity stopping method$"), 4),
)
_HEADER_OTHER_LINES = re.compile(
    r"(No bounds method|Respawn bounds method|Bouncing bounds method|Linearly decreasing bounds method"
    r"|Standard method|Linear inertia reduction method|Constriction factor method"
    r"|Reduce inertia on no improvement after -?\d+ iterations"
    r"|Reduce inertia and velocity in no improvment after -?\d+ iterations)$")
_STAT_FIELDS = (
    ("problem_number", "Problem number                = ", int),
    ("random_seed", "Random seed                   = ", int),
    ("average_value", "Average converged value       = ", float),
    ("standard_deviation", "Standard Deviation            = ", float),
    ("average_evaluations", "Average function evaluations  = ", float),
)
_RATIO = re.compile(r"Convergence ratio             = *(-?\d+)/ *(-?\d+)$")
_STAT_X = re.compile(r"x\[(\d+)\]                          = (.+)$")
_STARS = "*" * 68
_WALL_CLOCK = "Wall clock time                          = "


def _number(text, kind, path, line):
    try:
        return kind(text.strip())
    except ValueError:
        raise RunFileError(path, line, f"expected a number, found {text.strip()!r}") from None


class _Lines:
    """The solution file's lines with their numbers, for a reader that looks ahead."""

    def __init__(self, lines, path):
        self.lines, self.path, self.index = lines, path, 0

    def peek(self):
        return self.lines[self.index] if self.index < len(self.lines) else None

    def take(self):
        line = self.peek()
        self.index += 1
        return line

    @property
    def number(self):  # 1-based number of the line peek() shows
        return self.index + 1

    def skip_blank(self):
        while self.peek() == "":
            self.index += 1

    def expect(self, prefix, kind=str):
        line = self.peek()
        if line is None or not line.startswith(prefix):
            found = "the end of the file" if line is None else repr(line[:60])
            raise RunFileError(self.path, self.number, f"expected {prefix.strip()!r}, found {found}")
        self.index += 1
        rest = line[len(prefix):]
        return rest if kind is str else _number(rest, kind, self.path, self.index)


def _read_repeat_block(lines: _Lines) -> RepeatBlock:
    start = lines.number
    repeat = lines.expect("Problem iteration      \t       = ", int)
    evaluations = lines.expect("Amount of function evaluations = ", int)
    lines.expect("Converged point coordinates")
    position = []
    while (lines.peek() or "").startswith("Solution x["):
        text = lines.take()
        head, _, value = text.partition("] coordinate = ")
        if head != f"Solution x[{len(position)}":
            raise RunFileError(lines.path, lines.index, f"coordinate line out of order: {text!r}")
        position.append(_number(value, float, lines.path, lines.index))
    fitness = lines.expect("Swarm best value = ", float)
    infeasibility = lines.expect("Normalized infeasability  = ", float)
    return RepeatBlock(repeat, evaluations, position, fitness, infeasibility, start)


def _read_statistics(lines: _Lines) -> Statistics:
    start = lines.number
    lines.expect(_STARS)
    values = {name: lines.expect(prefix, kind) for name, prefix, kind in _STAT_FIELDS}
    match = _RATIO.match(lines.peek() or "")
    if not match:
        lines.expect("Convergence ratio")
    lines.take()
    lines.expect("Best results")
    best_value = lines.expect("Best result found             = ", float)
    position, exponent = [], False
    while (match_x := _STAT_X.match(lines.peek() or "")):
        lines.take()
        exponent = exponent or "e" in match_x.group(2)
        position.append(_number(match_x.group(2), float, lines.path, lines.index))
    best_evaluations = lines.expect("Best function evaluations     = ", int)
    best_infeasibility = lines.expect("Best normalized infeasability = ", float)
    wall = lines.expect(_WALL_CLOCK, int)
    lines.expect(_STARS)
    best_number = lines.expect("Best result number            = ", int)
    return Statistics(converged_runs=int(match.group(1)), repeats=int(match.group(2)),
                      best_value=best_value, best_position=position, best_evaluations=best_evaluations,
                      best_infeasibility=best_infeasibility, wall_clock_time=wall,
                      best_result_number=best_number, coordinates_in_exponent_form=exponent,
                      line=start, **values)


def _read_header(lines: _Lines) -> Section:
    start = lines.number
    number = lines.expect("Problem number      \t  = ", int)
    repeats = lines.expect("Amount of problem repeats = ", int)
    method, band, others = None, None, []
    # The header's method lines; "Solution not found" follows at once when no repeat ran.
    while (text := lines.peek()) not in (None, "", "Solution not found"):
        for pattern, code in _STOPPING_LINES:
            match = pattern.match(text)
            if match and method is None:
                method = code
                if code == 1:
                    band = _number(match.group(1), float, lines.path, lines.number)
                break
        else:
            if not _HEADER_OTHER_LINES.match(text):
                raise RunFileError(lines.path, lines.number, f"not a line of a problem header: {text[:60]!r}")
            others.append(text)
        lines.take()
    return Section(number, repeats, method, band, others, [], line=start)


def _read_sections(lines: _Lines, partial: bool) -> list:
    sections = []
    while True:
        lines.skip_blank()
        text = lines.peek()
        if text is None:
            return sections
        if text.startswith("Problem number      \t  = "):
            mark = lines.index
            try:
                sections.append(_read_header(lines))
            except RunFileError:
                # A run killed while its buffer held half a header: no repeat of that problem ended.
                if partial and _only_tail_left(lines, mark):
                    return sections
                raise
            continue
        if not sections:
            raise RunFileError(lines.path, lines.number, f"expected a problem header, found {text[:60]!r}")
        section = sections[-1]
        if section.finished:
            raise RunFileError(lines.path, lines.number,
                               f"expected the next problem header, found {text[:60]!r}")
        mark = lines.index
        try:
            if text.startswith("Problem iteration"):
                block = _read_repeat_block(lines)
                if block.repeat != len(section.repeats) + 1:
                    raise RunFileError(lines.path, block.line,
                                       f"repeat {block.repeat} where repeat {len(section.repeats) + 1} was due")
                if section.repeats and len(block.position) != section.dimensions:
                    raise RunFileError(lines.path, block.line, "the repeats of a problem differ in dimensions")
                section.repeats.append(block)
            elif text == _STARS:
                section.statistics = _read_statistics(lines)
            elif text == "Solution not found":
                lines.take()
                section.not_found = True
                following = lines.peek()
                if following is not None and following.startswith(_WALL_CLOCK):
                    lines.take()
                    section.not_found_wall_clock = True
                elif following is not None or not partial:
                    section.not_found_wall_clock = False
            else:
                raise RunFileError(lines.path, lines.number, f"not a line of a solution file: {text[:60]!r}")
        except RunFileError:
            # An interrupted run may stop in the middle of its last block: what
            # ended before it still counts.
            if partial and _only_tail_left(lines, mark):
                lines.index = len(lines.lines)
                return sections
            raise


def _only_tail_left(lines: _Lines, mark: int) -> bool:
    rest = lines.lines[mark:]
    return not any(line.startswith("Problem number      \t  = ") for line in rest[1:])


def read_solution(path: str) -> SolutionFile:
    """Read a solution file. A file without the script copy at its end is an
    interrupted run: it is read as far as its repeats ended."""
    try:
        with open(path, "r", encoding="utf-8", errors="surrogateescape", newline="") as stream:
            text = stream.read()
    except OSError as fault:
        raise RunFileError(path, 0, f"cannot read it ({fault.strerror})") from None
    start = text.find(SCRIPT_START)
    script_text = None
    if start >= 0:
        tail = text[start + len(SCRIPT_START):]
        if tail.endswith(SCRIPT_END):
            script_text = tail[: -len(SCRIPT_END)]
        text = text[:start]  # a copy cut short still ends the repeats
    if script_text is None and not text.endswith("\n"):
        text = text[: text.rfind("\n") + 1]  # a last line a kill cut short says nothing whole
    lines = _Lines(text.split("\n"), path)
    sections = _read_sections(lines, partial=script_text is None)
    if script_text is not None and not sections and not parse_script(script_text):
        raise RunFileError(path, 1, "not a solution file of lockstep_pso or freerun_pso")
    if script_text is None and not sections:
        raise RunFileError(path, 1, "not a solution file of lockstep_pso or freerun_pso "
                                    "(no problem header and no script copy)")
    return SolutionFile(path, sections, script_text)


# ------------------------------------------------------------ the history file

@dataclasses.dataclass
class HistoryBlock:
    problem: int
    repeat: int
    values: np.ndarray
    line: int  # line of the start marker
    complete: bool  # False for a block an interrupted run left without its end marker


_START = re.compile(r"#start#(-?\d+)&(-?\d+)$")
_END = re.compile(r"#end#(-?\d+)&(-?\d+)$")
CHUNK_BYTES = 8 << 20


def _parse_values(piece: str, path: str, first_line: int) -> np.ndarray:
    """The value lines of `piece` (whole lines only) as floats."""
    expected = piece.count("\n")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        values = np.fromstring(piece, sep=" ") if expected else np.empty(0)
    if values.size == expected:
        return values
    for offset, text in enumerate(piece.split("\n")[:expected]):
        try:
            float(text)
        except ValueError:
            raise RunFileError(path, first_line + offset, f"not a history value line: {text[:60]!r}") from None
    raise RunFileError(path, first_line, "history value lines that do not hold one value each")


def iter_history(path: str, progress=None):
    """Yield the history file's blocks one at a time, reading it in chunks, so
    that a large history never sits in memory whole. `progress(done, total)`
    is called with byte counts as the file is read. A last block without its
    end marker (an interrupted run) comes with complete False."""
    try:
        stream = open(path, "rb")
    except OSError as fault:
        raise RunFileError(path, 0, f"cannot read it ({fault.strerror})") from None
    with stream:
        total = os.fstat(stream.fileno()).st_size
        done, line, carry = 0, 1, b""
        label, start_line, pieces = None, 0, []
        while True:
            chunk = stream.read(CHUNK_BYTES)
            done += len(chunk)
            if not chunk:
                # A last line without its newline was cut short by an interrupt:
                # only a whole end marker counts, a cut value or marker does not.
                if _END.match(carry.decode("ascii", errors="replace").strip()):
                    chunk, carry = carry.strip() + b"\n", b""
                else:
                    break
            else:
                chunk, cut, carry = (carry + chunk).rpartition(b"\n")
                if not cut:
                    continue
                chunk += b"\n"
            text = chunk.decode("ascii", errors="replace")
            position = 0
            while True:
                mark = text.find("#", position)
                piece = text[position:] if mark < 0 else text[position:mark]
                if piece:
                    if piece[-1] != "\n" and mark >= 0:
                        raise RunFileError(path, line + piece.count("\n"), "a marker in the middle of a line")
                    if label is None:
                        if piece.strip():
                            raise RunFileError(path, line, "value lines outside a #start#/#end# block")
                    else:
                        pieces.append(_parse_values(piece, path, line))
                    line += piece.count("\n")
                if mark < 0:
                    break
                stop = text.find("\n", mark)
                marker = text[mark:stop]
                position = stop + 1
                started, ended = _START.match(marker), _END.match(marker)
                if started:
                    if label is not None:
                        raise RunFileError(path, line, f"{marker} while block #start#{label[0]}&{label[1]} "
                                                       f"of line {start_line} has no end marker")
                    label, start_line, pieces = (int(started.group(1)), int(started.group(2))), line, []
                elif ended:
                    if label != (int(ended.group(1)), int(ended.group(2))):
                        raise RunFileError(path, line, f"{marker} does not close the open block")
                    values = np.concatenate(pieces) if pieces else np.empty(0)
                    block, label, pieces = HistoryBlock(label[0], label[1], values, start_line, True), None, []
                    yield block
                    del block, values
                else:
                    raise RunFileError(path, line, f"not a history marker: {marker[:60]!r}")
                line += 1
            if progress:
                progress(done, total)
        if label is not None:
            values = np.concatenate(pieces) if pieces else np.empty(0)
            yield HistoryBlock(label[0], label[1], values, start_line, False)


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


def identify_program(solution: SolutionFile, block_lengths=None, dump_present: bool = False,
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


def converged_flags(section: Section, stopping_method: int, budget: int, program: str,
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
    from itertools import combinations
    from math import comb
    if comb(len(candidates), need) > 20000:
        return None
    base = sum(finals[i] for i in settled)
    count = len(settled) + need
    best, best_error = None, math.inf
    for chosen in combinations(candidates, need):
        error = abs((base + sum(finals[i] for i in chosen)) / count - stats.average_value)
        if error < best_error:
            best, best_error = set(chosen), error
    return best
