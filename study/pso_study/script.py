"""The script reader: a script2's keyword entries as the programs read them,
and the settings a report needs from them.

API:
  parse_script(text) -> {keyword: raw value}
  script_int(value, default=0), script_float(value, default=0.0): C's atoi and atof
  script_string(value) -> text between the quotes of a quoted value
  Settings.from_script(text) -> Settings
"""

from __future__ import annotations

import dataclasses
import re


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
    problem_suite: int = 0  # 0 the catalogue, 1 the BBOB functions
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
