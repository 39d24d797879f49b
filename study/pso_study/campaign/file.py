"""The campaign file: a TOML description of a grid of runs, read with tomllib,
checked against the programs' own keyword list, expanded into configurations,
and the script2 of every run written from the base script."""
import difflib
import itertools
import math
import os
import re
import tomllib
from dataclasses import dataclass, field

from ..programs import BBOB, CATALOGUE, suite_code, suite_name
from ..script import parse_script, script_int, script_lines
from . import expressions

PROGRAM_NAMES = ("lockstep_pso", "freerun_pso")
TOP_LEVEL_KEYS = ("base", "programs", "problems", "seeds", "set", "vary", "configuration", "problem",
                  "dimensions", "instances", "budget_per_dimension")
# The programs keep at most this many characters of a text value; a longer
# path reaches a run through a link in its folder.
STRING_LIMIT = 79
PROBLEM_KEYS = ("name", "executable_filename", "bounds", "optimum", "problem_dimensions")
# A BBOB campaign names functions as "bbob:1-24" (or "bbob:15"); each runs in
# every one of 'dimensions' and 'instances'.
BBOB_PROBLEMS = re.compile(r"\s*bbob\s*:\s*(\d+)\s*(?:-\s*(\d+))?\s*$")
BBOB_FUNCTIONS = range(1, 25)
# Set by a BBOB campaign for every run.
BBOB_KEYWORDS = {
    "problem_suite": "a 'bbob:' problem list sets it",
    "problem_dimensions": "each run's dimension comes from 'dimensions'",
    "problem_instance": "each run's instance comes from 'instances'",
}
# Set by the campaign for every run; a campaign file may not choose them.
RUN_KEYWORDS = {
    "random_seed": "each run's seed comes from 'seeds'",
    "first_problem": "each run's problem comes from 'problems'",
    "last_problem": "each run's problem comes from 'problems'",
    "history_output": "every run writes its history",
}
INT32 = (-2**31, 2**31 - 1)
NAME_PATTERN = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*")
LONGEST_FOLDER_NAME = 120
# Runs a campaign may plan unless --max-runs says more: each run costs a
# folder, a script and a manifest, and the plan holds all their texts at once.
MAX_RUNS = 200_000


class CampaignError(Exception):
    """Bad input: one message, exit status 2, nothing created."""


@dataclass
class Configuration:
    name: str              # folder name under runs/
    label: str             # what the report calls it
    settings: dict         # keyword -> script text, [set] and this configuration's own
    varied: dict           # varied keyword -> script text (the report's columns)


@dataclass
class Campaign:
    path: str              # the campaign file
    folder: str            # the campaign folder beside it
    base_path: str
    base_text: str
    programs: list
    problems: list
    seeds: list
    configurations: list
    varied_keywords: list = field(default_factory=list)
    named_problems: list = field(default_factory=list)
    suite: str = CATALOGUE  # BBOB: the problems are BBOB function ids


@dataclass
class NamedProblem:
    """An evaluator of the user's as a problem of its own: runs of problem 21
    with its command, bounds and dimensions, compared under its name."""
    name: str
    command: str                # executable_filename, a path resolved from the campaign file
    bounds: str = None          # the bounds file, resolved likewise
    optimum: float = None
    dimensions: int = None

    def links(self):
        """(link name in the run folder, target) for paths too long for a text value."""
        out = []
        if len(self.command) > STRING_LIMIT:
            out.append(("evaluator", self.command))
        if self.bounds and len(self.bounds) > STRING_LIMIT:
            out.append(("bounds.txt", self.bounds))
        return out

    def settings(self):
        values = {"executable_filename": "./evaluator" if len(self.command) > STRING_LIMIT else self.command}
        if self.bounds:
            values["use_external_bounds_file"] = "1"
            values["bounds_filename"] = "bounds.txt" if len(self.bounds) > STRING_LIMIT else self.bounds
        if self.dimensions is not None:
            values["problem_dimensions"] = str(self.dimensions)
        # So that the run's logs hold f - optimum, as on the other problems.
        if self.optimum is not None:
            values["problem_21_optimum"] = repr(float(self.optimum))
        return values


def _line_of(text, key, after=0):
    """Line number (1-based) of the first entry of KEY at or after line AFTER."""
    pattern = re.compile(r'\s*(?:"%s"|\'%s\'|%s)\s*=' % ((re.escape(key),) * 3))
    for number, line in enumerate(text.splitlines(), 1):
        if number >= after and pattern.match(line):
            return number
    return None


def _header_lines(text, header):
    pattern = re.compile(r"\s*%s\s*(#.*)?$" % re.escape(header))
    return [n for n, line in enumerate(text.splitlines(), 1) if pattern.match(line)]


def _where(path, line):
    return "%s:%d" % (path, line) if line else path


class ScaledValue(str):
    """A numeric keyword's value given as an expression of budget and D: its
    text in the campaign's records, evaluated for each run's script."""

    def __new__(cls, text, keyword, kind, where):
        value = super().__new__(cls, text)
        value.keyword, value.kind, value.where = keyword, kind, where
        value.expression = expressions.parse(text)
        return value

    def script_text(self, budget, dimension):
        """The run's value: an integer for an integer keyword (rounded), else a number."""
        try:
            value = self.expression.evaluate(budget=budget, D=dimension)
        except ValueError as error:
            raise CampaignError("%s: '%s' = \"%s\": %s" % (self.where, self.keyword, self, error))
        if self.kind == "i":
            whole = math.floor(value + 0.5)
            if not INT32[0] <= whole <= INT32[1]:
                raise CampaignError("%s: '%s' = \"%s\" gives %d, which does not fit a 32-bit integer"
                                    % (self.where, self.keyword, self, whole))
            return str(whole)
        return repr(value)


# The budget and the dimension, which the other expressions are of.
BUDGET_KEYWORD = "max_function_evaluations"
DIMENSION_KEYWORD = "problem_dimensions"


def script_value(keyword, kind, value, where):
    """The script text of a TOML value for a keyword of type letter KIND; a
    text for a numeric keyword is an expression of budget and D."""
    if kind in ("i", "f", "e") and isinstance(value, str):
        try:
            scaled = ScaledValue(value, keyword, kind, where)
        except ValueError as error:
            raise CampaignError("%s: '%s' takes %s or an expression of budget and D, not \"%s\": %s"
                                % (where, keyword, "an integer" if kind == "i" else "a number", value, error))
        if keyword == BUDGET_KEYWORD and "budget" in scaled.expression.names:
            raise CampaignError("%s: '%s' is the budget: its expression may use D only" % (where, keyword))
        if keyword == DIMENSION_KEYWORD and scaled.expression.names:
            raise CampaignError("%s: '%s' is the dimension: its expression may use numbers only" % (where, keyword))
        return scaled
    if kind == "i":
        if isinstance(value, bool) or not isinstance(value, int):
            raise CampaignError("%s: '%s' takes an integer, not %r" % (where, keyword, value))
        if not INT32[0] <= value <= INT32[1]:
            raise CampaignError("%s: '%s' = %d does not fit a 32-bit integer" % (where, keyword, value))
        return str(value)
    if kind in ("f", "e"):
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise CampaignError("%s: '%s' takes a number, not %r" % (where, keyword, value))
        return repr(value) if isinstance(value, float) else str(value)
    if not isinstance(value, str):
        raise CampaignError("%s: '%s' takes a text value, not %r" % (where, keyword, value))
    for character in value:
        if ord(character) < 0x20 or ord(character) == 0x7F:
            # A newline would add entries of its own to the script.
            raise CampaignError("%s: the value of '%s' holds the control character %r"
                                % (where, keyword, character))
        if ord(character) > 0xFF:
            # The programs read the script byte by byte; its copy is written as Latin-1.
            raise CampaignError("%s: the value of '%s' holds '%s', which a script cannot hold: "
                                "a script2 is Latin-1 text" % (where, keyword, character))
    if value == "":
        raise CampaignError("%s: '%s' has an empty value" % (where, keyword))
    return value


def check_keyword(keyword, keywords, where):
    if keyword in RUN_KEYWORDS:
        raise CampaignError("%s: '%s' is set by the campaign (%s)" % (where, keyword, RUN_KEYWORDS[keyword]))
    if keyword not in keywords:
        near = difflib.get_close_matches(keyword, list(keywords), n=1, cutoff=0.6)
        hint = " (did you mean '%s'?)" % near[0] if near else ""
        raise CampaignError("%s: unknown keyword '%s'%s" % (where, keyword, hint))


def _folder_text(text):
    return re.sub(r"[^A-Za-z0-9._+-]", "_", text)


def _list_of_ints(data, key, path, text, lowest=None):
    value = data.get(key)
    where = _where(path, _line_of(text, key))
    if value is None:
        raise CampaignError("%s: '%s' is missing" % (path, key))
    if not isinstance(value, list) or not value:
        raise CampaignError("%s: '%s' must be a non-empty list" % (where, key))
    seen = set()
    for item in value:
        if isinstance(item, bool) or not isinstance(item, int):
            raise CampaignError("%s: '%s' holds %r, not an integer" % (where, key, item))
        if not INT32[0] <= item <= INT32[1] or (lowest is not None and item < lowest):
            raise CampaignError("%s: '%s' holds %d, out of range" % (where, key, item))
        if item in seen:
            raise CampaignError("%s: '%s' holds %d twice" % (where, key, item))
        seen.add(item)
    return list(value)


def read_campaign(path, keywords, problem_numbers, max_runs=MAX_RUNS):
    """Read and check the campaign file. KEYWORDS maps each script keyword to
    its type letter; PROBLEM_NUMBERS are the catalogue's problems. A campaign
    of more than MAX_RUNS runs is refused before its grid is expanded."""
    try:
        with open(path, "rb") as stream:
            raw = stream.read()
    except OSError as error:
        raise CampaignError("%s: cannot read the campaign file: %s" % (path, error.strerror))
    text = raw.decode("utf-8", errors="replace")
    try:
        data = tomllib.loads(raw.decode("utf-8"))
    except UnicodeDecodeError:
        raise CampaignError("%s: the campaign file is not UTF-8 text" % path)
    except tomllib.TOMLDecodeError as error:
        message = str(error)
        match = re.search(r"\(at line (\d+), column \d+\)$", message)
        if match:
            message = message[:match.start()].strip()
            raise CampaignError("%s:%s: %s" % (path, match.group(1), message))
        raise CampaignError("%s: %s" % (path, message))

    for key in data:
        if key not in TOP_LEVEL_KEYS:
            near = difflib.get_close_matches(key, TOP_LEVEL_KEYS, n=1, cutoff=0.6)
            if not near and key in keywords:
                hint = " (script keywords belong under [set], [vary] or [[configuration]])"
            else:
                hint = " (did you mean '%s'?)" % near[0] if near else ""
            raise CampaignError("%s: unknown entry '%s'%s" % (_where(path, _line_of(text, key)), key, hint))

    base = data.get("base")
    if not isinstance(base, str) or not base:
        raise CampaignError("%s: 'base' (the path of a complete script2) is missing" % path)
    base_path = os.path.join(os.path.dirname(os.path.abspath(path)), base)
    try:
        with open(base_path, "rb") as stream:
            base_text = stream.read().decode("latin-1")
    except OSError as error:
        raise CampaignError("%s: base script %s cannot be read: %s"
                            % (_where(path, _line_of(text, "base")), base, error.strerror))

    programs = data.get("programs")
    where = _where(path, _line_of(text, "programs"))
    if not isinstance(programs, list) or not programs:
        raise CampaignError("%s: 'programs' must list lockstep_pso, freerun_pso or both" % where)
    for program in programs:
        if program not in PROGRAM_NAMES:
            near = difflib.get_close_matches(str(program), PROGRAM_NAMES, n=1, cutoff=0.5)
            hint = " (did you mean '%s'?)" % near[0] if near else ""
            raise CampaignError("%s: unknown program %r%s" % (where, program, hint))
    if len(set(programs)) != len(programs):
        raise CampaignError("%s: 'programs' names a program twice" % where)

    named = _named_problems(data.get("problem"), path, text)
    suite, bbob = _bbob_settings(data, path, text)
    if suite == BBOB:
        problems = bbob["functions"]
    else:
        problems = _list_of_ints(data, "problems", path, text) if "problems" in data or not named else []
        for number in problems:
            if number not in problem_numbers:
                raise CampaignError("%s: there is no problem %d (the problems are %d to %d)"
                                    % (_where(path, _line_of(text, "problems")), number,
                                       min(problem_numbers), max(problem_numbers)))
    seeds = _list_of_ints(data, "seeds", path, text)

    fixed = {}
    set_table = data.get("set", {})
    set_line = (_header_lines(text, "[set]") or [0])[0]
    if not isinstance(set_table, dict):
        raise CampaignError("%s: 'set' must be a table" % _where(path, _line_of(text, "set")))
    for keyword, value in set_table.items():
        where = _where(path, _line_of(text, keyword, set_line))
        check_keyword(keyword, keywords, where)
        fixed[keyword] = script_value(keyword, keywords[keyword], value, where)
    if suite == BBOB:
        for table in [set_table, data.get("vary", {})] + list(data.get("configuration", []) or []):
            for keyword in table if isinstance(table, dict) else ():
                taken = BBOB_KEYWORDS.get(keyword)
                if keyword == "max_function_evaluations" and bbob["budget"] is not None:
                    taken = "'budget_per_dimension' sets it"
                if taken:
                    raise CampaignError("%s: '%s' is set by the campaign (%s)"
                                        % (_where(path, _line_of(text, keyword)), keyword, taken))

    if "vary" in data and "configuration" in data:
        raise CampaignError("%s: give either [vary] or [[configuration]] tables, not both" % path)
    def count(configurations):
        runs = configurations * len(programs) * (len(problems) + len(named)) * len(seeds)
        if runs > max_runs:
            raise CampaignError("%s: the campaign has %d runs (%d configurations x %d programs x %d problems "
                                "x %d seeds), more than %d; --max-runs N plans more"
                                % (path, runs, configurations, len(programs), len(problems) + len(named),
                                   len(seeds), max_runs))

    if "configuration" in data:
        if isinstance(data["configuration"], list):
            count(len(data["configuration"]))
        configurations, varied = _named_configurations(data["configuration"], fixed, keywords, path, text)
    else:
        configurations, varied = _grid(data.get("vary", {}), fixed, keywords, path, text, count)
    if suite == BBOB:
        count(len(configurations) * len(bbob["dimensions"]) * len(bbob["instances"]))
        configurations, varied = _bbob_configurations(configurations, varied, bbob)

    name = os.path.basename(path)
    if name.endswith(".toml"):
        name = name[:-len(".toml")]
    folder = os.path.join(os.path.dirname(os.path.abspath(path)), name)
    if os.path.abspath(folder) == os.path.abspath(path):
        raise CampaignError("%s: the campaign file's name must end in .toml" % path)
    campaign = Campaign(path, folder, base_path, base_text, programs, problems, seeds, configurations, varied,
                        named_problems=named, suite=suite)
    _fill_varied_from_base(campaign)
    return campaign


def _resolved(path, value):
    """A path of the campaign file, from the campaign file's folder."""
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(path)), value))


def _named_problems(tables, path, text):
    if tables is None:
        return []
    headers = _header_lines(text, "[[problem]]")
    if not isinstance(tables, list) or not tables:
        raise CampaignError("%s: [[problem]] must be a list of tables" % path)
    named = []
    for index, table in enumerate(tables):
        start = headers[index] if index < len(headers) else 0
        where = _where(path, start)
        for key in table:
            if key not in PROBLEM_KEYS:
                near = difflib.get_close_matches(key, PROBLEM_KEYS, n=1, cutoff=0.6)
                hint = " (did you mean '%s'?)" % near[0] if near else ""
                raise CampaignError("%s: unknown entry '%s' in [[problem]]%s" % (_where(path, _line_of(text, key, start)),
                                                                               key, hint))
        name = table.get("name")
        if not isinstance(name, str) or not NAME_PATTERN.fullmatch(name) or name.isdigit() \
                or len(name) > LONGEST_FOLDER_NAME:
            raise CampaignError("%s: each [[problem]] needs a 'name' of letters, digits and . _ + -, "
                                "not a number alone" % where)
        if any(p.name == name for p in named):
            raise CampaignError("%s: problem name '%s' is used twice" % (where, name))
        command = table.get("executable_filename")
        if not isinstance(command, str) or not command.strip():
            raise CampaignError("%s: problem '%s' needs 'executable_filename', the evaluator to run" % (where, name))
        script_value("executable_filename", "s", command, where)
        # A path is taken from the campaign file's folder; a bare name is left to the shell's PATH.
        if "/" in command or os.path.exists(_resolved(path, command)):
            command = _resolved(path, command)
            if not os.access(command, os.X_OK):
                raise CampaignError("%s: problem '%s': %s is not an executable file" % (where, name, command))
        bounds = table.get("bounds")
        if bounds is not None:
            if not isinstance(bounds, str) or not bounds:
                raise CampaignError("%s: problem '%s': 'bounds' names a bounds file" % (where, name))
            bounds = _resolved(path, bounds)
            if not os.path.isfile(bounds):
                raise CampaignError("%s: problem '%s': no bounds file %s" % (where, name, bounds))
        optimum = table.get("optimum")
        if optimum is not None and (isinstance(optimum, bool) or not isinstance(optimum, (int, float))
                                    or optimum != optimum or abs(optimum) == float("inf")):
            raise CampaignError("%s: problem '%s': 'optimum' must be a finite number" % (where, name))
        dimensions = table.get("problem_dimensions")
        if dimensions is not None and (isinstance(dimensions, bool) or not isinstance(dimensions, int)
                                       or dimensions < 1):
            raise CampaignError("%s: problem '%s': 'problem_dimensions' must be a whole number from 1" % (where, name))
        named.append(NamedProblem(name, command, bounds, None if optimum is None else float(optimum), dimensions))
    return named


def _bbob_settings(data, path, text):
    """(BBOB, {functions, dimensions, instances, budget}) for a campaign whose
    problems are "bbob:A-B" texts, else (CATALOGUE, None); the BBOB entries
    belong to such a campaign only."""
    value = data.get("problems")
    texts = [value] if isinstance(value, str) else value if isinstance(value, list) else None
    where = _where(path, _line_of(text, "problems"))
    if not texts or not all(isinstance(t, str) for t in texts):
        for key in ("dimensions", "instances", "budget_per_dimension"):
            if key in data:
                raise CampaignError("%s: '%s' applies to BBOB problems (problems = \"bbob:1-24\") only"
                                    % (_where(path, _line_of(text, key)), key))
        return CATALOGUE, None
    functions = []
    for item in texts:
        match = BBOB_PROBLEMS.match(item)
        if not match:
            raise CampaignError("%s: '%s' is not a BBOB range like \"bbob:1-24\" or \"bbob:15\"" % (where, item))
        low = int(match.group(1))
        high = int(match.group(2) or low)
        if low > high or low not in BBOB_FUNCTIONS or high not in BBOB_FUNCTIONS:
            raise CampaignError("%s: '%s': the BBOB functions are 1 to 24" % (where, item))
        for number in range(low, high + 1):
            if number in functions:
                raise CampaignError("%s: '%s' names function %d twice" % (where, item, number))
            functions.append(number)
    dimensions = _list_of_ints(data, "dimensions", path, text, lowest=2)
    instances = _list_of_ints(data, "instances", path, text, lowest=1)
    budget = data.get("budget_per_dimension")
    if budget is not None and (isinstance(budget, bool) or not isinstance(budget, int) or budget < 1
                               or budget * max(dimensions) > INT32[1]):
        raise CampaignError("%s: 'budget_per_dimension' takes a positive integer (evaluations per dimension)"
                            % _where(path, _line_of(text, "budget_per_dimension")))
    return BBOB, {"functions": functions, "dimensions": dimensions, "instances": instances, "budget": budget}


def _bbob_configurations(configurations, varied, bbob):
    """Each configuration once per dimension and instance: the suite, the
    dimension, the instance and the budget (a multiple of the dimension, as
    COCO gives it) are its own settings."""
    expanded = []
    for configuration in configurations:
        for dimension in bbob["dimensions"]:
            for instance in bbob["instances"]:
                own = {"problem_suite": str(suite_code(BBOB)), "problem_dimensions": str(dimension),
                       "problem_instance": str(instance)}
                if bbob["budget"] is not None:
                    own["max_function_evaluations"] = str(bbob["budget"] * dimension)
                settings = dict(configuration.settings)
                settings.update(own)
                shown = dict(configuration.varied)
                shown.update(problem_dimensions=own["problem_dimensions"], problem_instance=own["problem_instance"])
                tag = "D%d-i%d" % (dimension, instance)
                name = tag if configuration.name == "base" else "%s,%s" % (configuration.name, tag)
                label = "D=%d instance=%d" % (dimension, instance)
                label = label if configuration.label == "base" else "%s %s" % (configuration.label, label)
                expanded.append(Configuration(name, label, settings, shown))
    return expanded, list(varied) + ["problem_dimensions", "problem_instance"]


def _grid(vary, fixed, keywords, path, text, count):
    if not isinstance(vary, dict):
        raise CampaignError("%s: 'vary' must be a table" % _where(path, _line_of(text, "vary")))
    vary_line = (_header_lines(text, "[vary]") or [0])[0]
    axes = []
    for keyword, values in vary.items():
        where = _where(path, _line_of(text, keyword, vary_line))
        check_keyword(keyword, keywords, where)
        if keyword in fixed:
            raise CampaignError("%s: '%s' is both in [set] and in [vary]" % (where, keyword))
        if not isinstance(values, list) or not values:
            raise CampaignError("%s: '%s' in [vary] must be a non-empty list of values" % (where, keyword))
        texts = [script_value(keyword, keywords[keyword], value, where) for value in values]
        if len(set(texts)) != len(texts):
            raise CampaignError("%s: '%s' in [vary] holds a value twice" % (where, keyword))
        axes.append((keyword, texts))
    combinations = 1
    for _, texts in axes:
        combinations *= len(texts)
    count(combinations)
    configurations = []
    if not axes:
        configurations.append(Configuration("base", "base", dict(fixed), {}))
        return configurations, []
    for combination in itertools.product(*(texts for _, texts in axes)):
        varied = {keyword: value for (keyword, _), value in zip(axes, combination)}
        label = " ".join("%s=%s" % item for item in varied.items())
        folder = ",".join("%s=%s" % (keyword, _folder_text(value)) for keyword, value in varied.items())
        if len(folder) > LONGEST_FOLDER_NAME:
            folder = "c%d" % (len(configurations) + 1)
        settings = dict(fixed)
        settings.update(varied)
        configurations.append(Configuration(folder, label, settings, varied))
    names = [c.name for c in configurations]
    if len(set(names)) != len(names):
        raise CampaignError("%s: two varied values give the same folder name; use [[configuration]] tables" % path)
    return configurations, [keyword for keyword, _ in axes]


def _named_configurations(tables, fixed, keywords, path, text):
    headers = _header_lines(text, "[[configuration]]")
    if not isinstance(tables, list) or not tables:
        raise CampaignError("%s: [[configuration]] must be a list of tables" % path)
    configurations, varied_keywords = [], []
    for index, table in enumerate(tables):
        start = headers[index] if index < len(headers) else 0
        where = _where(path, start)
        name = table.get("name")
        if not isinstance(name, str) or not NAME_PATTERN.fullmatch(name) or len(name) > LONGEST_FOLDER_NAME:
            raise CampaignError("%s: each [[configuration]] needs a 'name' of letters, digits and . _ + -" % where)
        if any(c.name == name for c in configurations):
            raise CampaignError("%s: configuration name '%s' is used twice" % (where, name))
        settings = dict(fixed)
        own = {}
        for keyword, value in table.items():
            if keyword == "name":
                continue
            at = _where(path, _line_of(text, keyword, start))
            check_keyword(keyword, keywords, at)
            own[keyword] = script_value(keyword, keywords[keyword], value, at)
            if keyword not in varied_keywords:
                varied_keywords.append(keyword)
        settings.update(own)
        configurations.append(Configuration(name, name, settings, own))
    return configurations, varied_keywords


def script_entries(text):
    """Per line of a script: (keyword or None, text up to the value, value, line end),
    the keyword and value as the programs' reader takes them (script.py)."""
    entries = []
    for line in script_lines(text):
        if line.value is None:
            entries.append((None, line.text + line.newline, "", ""))
        else:
            entries.append((line.keyword, line.text[:line.value_start], line.value,
                            line.text[line.value_end:] + line.newline))
    return entries


def base_values(text):
    """Keyword -> value text of a script, the last entry winning."""
    return parse_script(text)


def _fill_varied_from_base(campaign):
    """Named configurations that leave a varied keyword alone show the value
    they run with: the [set] one or the base script's."""
    base = base_values(campaign.base_text)
    for configuration in campaign.configurations:
        for keyword in campaign.varied_keywords:
            if keyword not in configuration.varied:
                configuration.varied[keyword] = configuration.settings.get(keyword, base.get(keyword, ""))
        configuration.varied = {k: configuration.varied[k] for k in campaign.varied_keywords}


# The user's evaluator, and the journal each of its runs keeps.
EXTERNAL_PROBLEM = 21
JOURNAL_KEYWORD = "evaluation_journal"
RUN_JOURNAL = "run.journal"
# Every run writes its data for cocopp and IOHanalyzer as it goes, unless the
# base script or a setting says otherwise; pso_campaign export merges them.
# The last one, the repeat summary, gives the reports each repeat's converged
# flag and evaluations as the program counted them.
FIELD_LOG_KEYWORDS = ("coco_output", "ioh_output", "repeats_output")


class ScriptTemplate:
    """The base script with a configuration's settings applied, ready to take
    each run's problem and seed. Entries of a changed keyword are rewritten in
    place (all of them, so no duplicate remains); keywords the base lacks are
    appended."""

    def __init__(self, base_text, settings, dimensions=None):
        """DIMENSIONS: the catalogue's dimension of each problem, for values
        that are expressions of D (a BBOB function's and the evaluator's is
        the script's problem_dimensions)."""
        self.settings = dict(settings)
        self.dimensions = dimensions or {}
        self.base = parse_script(base_text)
        self.entries = script_entries(base_text)
        self.present = {entry[0] for entry in self.entries if entry[0]}
        self.line_end = "\r\n" if "\r\n" in base_text else "\n"
        self.ends_open = bool(base_text) and not base_text.endswith("\n")

    def text(self, problem, seed, last_problem=None):
        values = dict(self.settings)
        values.update(history_output="1", first_problem=str(problem),
                      last_problem=str(problem if last_problem is None else last_problem),
                      random_seed=str(seed))
        # A run of the user's evaluator keeps a journal in its folder, so that
        # an interrupted or killed campaign resumes it without evaluating
        # again what it had evaluated.
        if problem == EXTERNAL_PROBLEM and last_problem is None and JOURNAL_KEYWORD not in self.present \
                and JOURNAL_KEYWORD not in values:
            values[JOURNAL_KEYWORD] = RUN_JOURNAL
        if last_problem is None:
            for keyword in FIELD_LOG_KEYWORDS:
                if keyword not in self.present and keyword not in values:
                    values[keyword] = "1"
        if any(isinstance(v, ScaledValue) for v in values.values()):
            self._evaluate(values, problem)
        parts = []
        for keyword, prefix, value, end in self.entries:
            parts.append(prefix + values.get(keyword, value) + end if keyword else prefix)
        missing = [k for k in values if k not in self.present]
        if missing and self.ends_open:
            parts.append(self.line_end)
        for keyword in missing:
            parts.append("%s = %s%s" % (keyword, values[keyword], self.line_end))
        return "".join(parts)

    def run_values(self, problem):
        """The budget and the dimension of a run of PROBLEM, as its script gives them."""
        values = dict(self.settings)
        self._evaluate(values, problem)
        return self.budget_and_dimension(values, problem)

    def budget_and_dimension(self, values, problem):
        def value(keyword):
            return values.get(keyword, self.base.get(keyword))
        suite = suite_name(script_int(value("problem_suite"))) == BBOB
        if not suite and problem != EXTERNAL_PROBLEM and problem in self.dimensions:
            dimension = self.dimensions[problem]
        else:
            dimension = script_int(value(DIMENSION_KEYWORD))
        return script_int(value(BUDGET_KEYWORD)), dimension

    def _evaluate(self, values, problem):
        """Each expression's value for this run: the dimension and the budget
        first, which the others are of."""
        for keyword in (DIMENSION_KEYWORD, BUDGET_KEYWORD):
            if isinstance(values.get(keyword), ScaledValue):
                budget, dimension = self.budget_and_dimension(values, problem)
                values[keyword] = values[keyword].script_text(None, dimension)
        budget, dimension = self.budget_and_dimension(values, problem)
        for keyword, text in values.items():
            if isinstance(text, ScaledValue):
                values[keyword] = text.script_text(budget, dimension)
