"""The script reader: a script2's keyword entries as the programs read them,
and the settings a report needs from them.

The one reader of scripts on the Python side; it follows the programs'
own: lines split at newlines only, blank lines and lines whose first
visible character is '#' skipped, the keyword before the first '=' without
the C locale's white space around it, the value after that white space
without a CR at its end, the last entry of a keyword winning.

API:
  script_lines(text) -> [ScriptLine]   every line with its kind (ENTRY, BLANK, COMMENT, malformed ones)
  parse_script(text) -> {keyword: raw value}
  script_int(value, default=0), script_float(value, default=0.0): C's atoi and atof
  script_string(value) -> text between the quotes of a quoted value
  Settings.from_script(text) -> Settings
"""

from __future__ import annotations

import dataclasses
import re


# The programs' longest script line; a longer one is malformed to them.
LINE_LIMIT = 9998
# The white space of the C locale, which the programs' reader skips.
SPACE = " \t\n\v\f\r"

ENTRY, BLANK, COMMENT = "entry", "blank", "comment"
# Lines that make the programs refuse the script.
NUL_BYTE, OVERLONG, NO_EQUALS, NO_NEWLINE, NO_VALUE = "nul_byte", "overlong", "no_equals", "no_newline", "no_value"


@dataclasses.dataclass
class ScriptLine:
    """One line of a script (split at newlines only) as the programs' reader
    takes it. For an entry, text[value_start:value_end] is its value: after
    the '=' and the white space behind it, without a CR at the end."""
    number: int
    kind: str
    text: str             # the line without its newline
    newline: str          # "\n", or "" for a last line without one
    keyword: str | None = None
    value: str | None = None
    value_start: int = 0
    value_end: int = 0


def script_lines(text: str) -> list:
    """Every line of TEXT, in order, with its kind: an entry, a blank line, a
    comment (first visible character '#'), or one of the malformed kinds."""
    lines = []
    pieces = text.split("\n")
    for number, line in enumerate(pieces, 1):
        newline = "\n" if number < len(pieces) else ""
        if not newline and not line:
            break  # the text ended with its newline
        seen = line.split("\0", 1)[0]
        visible = seen.lstrip(SPACE)
        item = ScriptLine(number, ENTRY, line, newline)
        if not visible:
            item.kind = BLANK
        elif visible.startswith("#"):
            item.kind = COMMENT
        elif len(seen) < len(line):
            item.kind = NUL_BYTE
        elif len(line) + len(newline) > LINE_LIMIT + 1:
            item.kind = OVERLONG
        elif "=" not in visible:
            item.kind = NO_EQUALS
        else:
            keyword, _, rest = visible.partition("=")
            item.keyword = keyword.rstrip(SPACE)
            value = rest.lstrip(SPACE)
            if not value:
                item.kind = NO_VALUE if newline else NO_NEWLINE
            else:
                # A last line without its newline keeps its value, for a
                # writer that completes the line.
                item.kind = ENTRY if newline else NO_NEWLINE
                item.value_start = len(line) - len(value)
                if value.endswith("\r"):
                    value = value[:-1]  # a script saved with CR LF line ends
                item.value, item.value_end = value, item.value_start + len(value)
        lines.append(item)
    return lines


def parse_script(text: str) -> dict:
    """Keyword entries of a script as the programs' reader takes them, the
    last entry of a keyword winning; malformed lines hold none."""
    return {line.keyword: line.value for line in script_lines(text) if line.kind == ENTRY}


_INT_PREFIX = re.compile(r"[ \t\n\v\f\r]*([+-]?[0-9]+)")
_FLOAT_PREFIX = re.compile(r"[ \t\n\v\f\r]*([+-]?(?:inf(?:inity)?|nan|(?:[0-9]+\.?[0-9]*|\.[0-9]+)"
                           r"(?:[eE][+-]?[0-9]+)?))", re.I)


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
    problem_suite: int = 0  # the code; the programs' listing names its suite (programs.suite_name)
    problem_instance: int = 1
    problem_dimensions: int = 0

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
            problem_suite=script_int(e.get("problem_suite"), 0),
            problem_instance=script_int(e.get("problem_instance"), 1),
            problem_dimensions=script_int(e.get("problem_dimensions")),
        )
