"""Readers of a run's files, parsing only: the solution file (repeat blocks,
statistics, "Solution not found", the script copy at its end) and the history
file (read streaming). What the figures mean (which program wrote them, the
evaluations behind each history line, the converged flags) is runs.py's.

API:
  HeaderLabels.from_methods(catalogue.methods): the header lines the programs write
  read_solution(path, labels) -> SolutionFile
      .sections: [Section] in file order; .script_text (None when the copy is
      missing: an interrupted run); .partial; .settings -> script.Settings
  Section: number, repeats_declared, stopping_method, header_band, repeats
      [RepeatBlock], statistics (Statistics or None), not_found, line
  RepeatBlock: repeat, evaluations, position, fitness, infeasibility, line
  Statistics: the block after a problem's repeats (averages, ratio, best repeat)
  iter_history(path, progress=None) -> HistoryBlock... (problem, repeat,
      values ndarray, line, complete); streaming, a block at a time
  read_diversity(path) -> [DiversityRepeat] (repeat, evaluations, position,
      velocity ndarrays, ended) in file order
  read_repeats(path) -> [RepeatLine] (program, version, problem, repeat,
      evaluations, best_value, converged, ended_by) in file order
  RunFileError(path, line, message): bad input, printed as "path:line: message"
"""

from __future__ import annotations

import dataclasses
import os
import re
import warnings

import numpy as np

from .script import Settings, parse_script

SCRIPT_START = "\n\n--------------- Start script file --------------\n"
SCRIPT_END = "\n\n---------------- End script file ---------------\n"


class RunFileError(Exception):
    """A run file that does not read as the programs write it."""

    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}" if line else f"{path}: {message}")
        self.path, self.line, self.message = path, line, message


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


# The header's method lines come from the programs' own tables (--catalogue):
# each label is a C format, its %i and %f the values the run printed.
_CONVERSIONS = {"%i": r"(-?\d+)", "%f": r"(\S+)"}


def _label_pattern(label: str):
    parts = re.split(r"(%i|%f)", label)
    return re.compile("".join(_CONVERSIONS.get(p, re.escape(p)) for p in parts) + "$")


@dataclasses.dataclass(frozen=True)
class HeaderLabels:
    """The method lines a problem header may hold, from a catalogue's
    method tables (programs.Catalogue.methods)."""
    stopping: tuple  # (pattern, code)
    others: tuple  # patterns of the bounds and modification lines

    @classmethod
    def from_methods(cls, methods: dict) -> "HeaderLabels":
        stopping = tuple((_label_pattern(m.label), m.code) for m in methods.get("stopping_methods", ()))
        others = tuple(_label_pattern(m.label) for family in ("bounds_methods", "modifications")
                       for m in methods.get(family, ()))
        return cls(stopping, others)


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


def _read_header(lines: _Lines, labels: HeaderLabels) -> Section:
    start = lines.number
    number = lines.expect("Problem number      \t  = ", int)
    repeats = lines.expect("Amount of problem repeats = ", int)
    method, band, others = None, None, []
    # The header's method lines; "Solution not found" follows at once when no repeat ran.
    while (text := lines.peek()) not in (None, "", "Solution not found"):
        for pattern, code in labels.stopping:
            match = pattern.match(text)
            if match and method is None:
                method = code
                if code == 1:  # the absolute tolerance prints its band
                    band = _number(match.group(1), float, lines.path, lines.number)
                break
        else:
            if not any(pattern.match(text) for pattern in labels.others):
                raise RunFileError(lines.path, lines.number, f"not a line of a problem header: {text[:60]!r}")
            others.append(text)
        lines.take()
    return Section(number, repeats, method, band, others, [], line=start)


def _read_sections(lines: _Lines, partial: bool, labels: HeaderLabels) -> list:
    sections = []
    while True:
        lines.skip_blank()
        text = lines.peek()
        if text is None:
            return sections
        if text.startswith("Problem number      \t  = "):
            mark = lines.index
            try:
                sections.append(_read_header(lines, labels))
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


def read_solution(path: str, labels: HeaderLabels) -> SolutionFile:
    """Read a solution file, its problem headers by `labels`. A file without
    the script copy at its end is an interrupted run: it is read as far as its
    repeats ended."""
    try:
        with open(path, "rb") as stream:
            raw = stream.read()
    except OSError as fault:
        raise RunFileError(path, 0, f"cannot read it ({fault.strerror})") from None
    # The programs write the script copy byte for byte: UTF-8 where the script
    # was written so, else Latin-1 (a "# durée" of an older editor), which
    # reads every byte as one character.
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("latin-1")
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
    sections = _read_sections(lines, partial=script_text is None, labels=labels)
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
# A history line holds one value printed with %f (a double at most some 320
# characters) or a marker: a longer one ends the reading before it fills memory.
LONGEST_HISTORY_LINE = 4096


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
                if len(carry) > LONGEST_HISTORY_LINE:
                    where = line + chunk.count(b"\n") + 1 if cut else line
                    raise RunFileError(path, where, f"a line longer than {LONGEST_HISTORY_LINE} characters: "
                                                    "not a history line")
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


# ---------------------------------------------------------- the diversity trace

@dataclasses.dataclass
class DiversityRepeat:
    """One repeat of PREFIX.diversity: a line per iteration or sweep."""
    repeat: int
    evaluations: np.ndarray
    position: np.ndarray   # mean distance to the centroid / bounds diagonal
    velocity: np.ndarray   # mean velocity length / bounds diagonal
    ended: bool


def read_diversity(path: str) -> list:
    """The repeats of a diversity trace in file order; a last repeat without
    its end line (an interrupted run) is kept as far as it goes."""
    repeats, rows = [], []
    with open(path, encoding="ascii", errors="replace") as stream:
        for number, line in enumerate(stream, 1):
            text = line.rstrip("\n")
            if text.startswith("end of repeat "):
                try:
                    repeat = int(text[len("end of repeat "):])
                except ValueError:
                    raise RunFileError(path, number, "the repeat number is not an integer") from None
                repeats.append(_diversity_repeat(repeat, rows, True))
                rows = []
                continue
            fields = text.split(" ")
            try:
                if len(fields) != 3:
                    raise ValueError
                rows.append((int(fields[0]), float(fields[1]), float(fields[2])))
            except ValueError:
                raise RunFileError(path, number, "not 'evaluations position velocity' nor 'end of repeat N'") from None
    if rows:
        repeats.append(_diversity_repeat(repeats[-1].repeat + 1 if repeats else 1, rows, False))
    return repeats


def _diversity_repeat(repeat, rows, ended):
    table = np.array(rows, dtype=float).reshape(-1, 3)
    return DiversityRepeat(repeat, table[:, 0], table[:, 1], table[:, 2], ended)


# ------------------------------------------------------- the repeat summary

@dataclasses.dataclass
class RepeatLine:
    """One line of PREFIX.repeats: what a repeat achieved, as the program saw it."""
    program: str
    version: str
    problem: int
    repeat: int
    evaluations: int
    best_value: float
    converged: bool
    ended_by: str  # the stopping rule: absolute_tolerance, inertia_limit, no_improvement_limit, evaluation_budget


def read_repeats(path: str) -> list:
    """The lines of a repeat summary in file order. A last line without its
    newline (a file cut off by a full disk) is left out."""
    out = []
    with open(path, encoding="ascii", errors="replace", newline="") as stream:
        for number, line in enumerate(stream, 1):
            if not line.endswith("\n"):
                break
            fields = line[:-1].split(" ")
            try:
                if len(fields) != 8 or fields[6] not in ("0", "1"):
                    raise ValueError
                out.append(RepeatLine(fields[0], fields[1], int(fields[2]), int(fields[3]), int(fields[4]),
                                      float(fields[5]), fields[6] == "1", fields[7]))
            except ValueError:
                raise RunFileError(path, number, "not 'program version problem repeat evaluations best_value "
                                                 "converged rule'") from None
    return out
