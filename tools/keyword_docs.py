#!/usr/bin/env python3
"""Writes the script keywords' documentation from the programs' own keyword
table, so that it is written once: the rows of the README's keyword tables
and the manual pages man/lockstep_pso.1 and man/freerun_pso.1, both made
from man/pso_program.1.in.

The table (name, type letter, whether a run needs it, the value --template
writes and its one-line meaning) is read from each built program's
--catalogue. Run it after changing a keyword's text:

    cmake --build build --target keyword_docs
    python3 tools/keyword_docs.py [--lockstep PATH] [--freerun PATH] [--check]

Without paths the programs are PSO_LOCKSTEP and PSO_FREERUN, else build/ of
the source tree. --check writes nothing and exits 1 when a file is not what
this script writes.

README.md: the rows between
    <!-- keyword table: SELECTION; ... -->
and
    <!-- end of keyword table -->
are written anew, SELECTION being keyword names or "rest" (every keyword no
other table of the file names).

man/pso_program.1.in: roff, with these lines of its own:
    @# ...             a note for the template's reader, left out
    @if PROGRAM / @else / @end
                       lines for one program only
    @keywords NAME...  a .TP entry per keyword ("rest" as above)
and @PROGRAM@, @PROGRAM_TITLE@, @OTHER_PROGRAM@, @VERSION@,
@MAX_DIMENSIONS@, @REQUIRED_COUNT@ replaced in every line.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import os
import re
import subprocess
import sys
from pathlib import Path

SOURCE_TREE = Path(__file__).resolve().parent.parent
PROGRAMS = ("lockstep_pso", "freerun_pso")
ENVIRONMENT = {"lockstep_pso": "PSO_LOCKSTEP", "freerun_pso": "PSO_FREERUN"}
README = Path("README.md")
MANUAL_SOURCE = Path("man") / "pso_program.1.in"
REGENERATE = "cmake --build build --target keyword_docs (or: python3 tools/keyword_docs.py)"

TYPE_WORDS = {"i": "integer", "f": "real", "s": "string"}
README_HEADER = ["| Keyword | Type | Meaning | Example |", "|---|---|---|---|"]
TABLE_BEGIN = re.compile(r"^<!-- keyword table: ([^;]*?)\s*(;.*)?-->\s*$")
TABLE_END = "<!-- end of keyword table -->"
REST = "rest"


class DocError(Exception):
    """A template, a README or a catalogue the documentation cannot be made from."""


@dataclasses.dataclass(frozen=True)
class Keyword:
    name: str
    type: str
    required: bool
    example: str
    meaning: str

    def shown_value(self):
        """The value as --template writes it: a string with a blank quoted."""
        return f'"{self.example}"' if self.type == "s" and " " in self.example else self.example


def keywords_of(catalogue):
    """The catalogue's keywords, in the table's order."""
    found = []
    for entry in catalogue.get("keywords", []):
        if not entry.get("meaning") or "example" not in entry:
            raise DocError(f"{catalogue.get('program', 'the program')} --catalogue gives no meaning or example for "
                           f"'{entry.get('name')}': a program older than this script, or an entry without its texts")
        if entry["type"] not in TYPE_WORDS:
            raise DocError(f"'{entry['name']}' has the type letter '{entry['type']}', which this script cannot name")
        found.append(Keyword(entry["name"], entry["type"], bool(entry["required"]), entry["example"],
                             entry["meaning"]))
    if not found:
        raise DocError(f"{catalogue.get('program', 'the program')} --catalogue lists no keywords")
    return found


def place(selections, keywords, where):
    """Splits the keywords over the selections (each a list of names, or
    [REST]); every keyword lands in exactly one."""
    by_name = {k.name: k for k in keywords}
    named = set()
    for selection in selections:
        if REST in selection and selection != [REST]:
            raise DocError(f"{where}: '{REST}' stands alone in its selection")
        for name in selection:
            if name == REST:
                continue
            if name not in by_name:
                raise DocError(f"{where}: '{name}' is no keyword of the programs")
            if name in named:
                raise DocError(f"{where}: '{name}' is listed twice")
            named.add(name)
    rest = [k for k in keywords if k.name not in named]
    rests = sum(selection == [REST] for selection in selections)
    if rests > 1:
        raise DocError(f"{where}: more than one selection takes the rest")
    if rest and not rests:
        raise DocError(f"{where}: no place for {', '.join(k.name for k in rest)}: add each to a selection")
    return [rest if selection == [REST] else [by_name[n] for n in selection] for selection in selections]


def keyword_pattern(keywords):
    """The names a meaning shows as code: the programs' and the keywords'.
    Only keywords with an underscore: "tolerance" or "topology" in a meaning
    are as often plain words as the keyword."""
    names = [k.name for k in keywords if "_" in k.name] + list(PROGRAMS)
    names = sorted(set(names), key=len, reverse=True)
    return re.compile(r"\b(" + "|".join(map(re.escape, names)) + r")\b")


# README.md

def markdown_text(text, pattern):
    text = text.replace("|", "\\|")
    return pattern.sub(r"`\1`", text)


def readme_row(k, pattern):
    meaning = ("optional: " if not k.required else "") + markdown_text(k.meaning, pattern)
    return f"| `{k.name}` | {k.type} | {meaning} | `{k.shown_value()}` |"


def render_readme(text, keywords):
    lines = text.split("\n")
    tables, i = [], 0  # (begin line, end line, selection)
    while i < len(lines):
        match = TABLE_BEGIN.match(lines[i])
        if match:
            end = next((j for j in range(i + 1, len(lines)) if lines[j].strip() == TABLE_END), None)
            if end is None:
                raise DocError(f"{README}:{i + 1}: a keyword table without '{TABLE_END}'")
            tables.append((i, end, match.group(1).split()))
            i = end
        i += 1
    if not tables:
        raise DocError(f"{README}: no '<!-- keyword table: ... -->' line")
    placed = place([selection for _, _, selection in tables], keywords, README)
    pattern = keyword_pattern(keywords)
    for (begin, end, _), chosen in reversed(list(zip(tables, placed))):
        # Blank lines about the table keep the markers apart from it in every Markdown reader.
        lines[begin + 1:end] = [""] + README_HEADER + [readme_row(k, pattern) for k in chosen] + [""]
    return "\n".join(lines)


# The manual pages

def roff_text(text, pattern=None):
    """Plain text as roff body text: backslashes escaped, a hyphen between
    letters kept, every other one (a minus, an option's dashes) a minus."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"(?<![A-Za-z])-|-(?![A-Za-z])", r"\\-", text)
    if pattern:
        text = pattern.sub(r"\\fB\\%\1\\fR", text)  # \% keeps a name from being hyphenated
    if text[:1] in (".", "'"):
        text = "\\&" + text
    return text


def manual_entry(k, pattern):
    kind = TYPE_WORDS[k.type] + ("" if k.required else ", optional")
    return [".TP", f"\\fB\\%{k.name}\\fR = {roff_text(k.shown_value())}", f"({kind}) {roff_text(k.meaning, pattern)}"]


def program_lines(template, program, where):
    """The template's lines for one program: @if blocks resolved, @# notes dropped."""
    kept, state = [], None  # state: None outside a block, else whether lines are kept
    for number, line in enumerate(template.split("\n"), 1):
        words = line.split()
        if line.startswith("@#"):
            continue
        if words[:1] == ["@if"]:
            if state is not None or len(words) != 2 or words[1] not in PROGRAMS:
                raise DocError(f"{where}:{number}: '@if' takes one program name and does not nest")
            state = words[1] == program
        elif words == ["@else"] and state is not None:
            state = not state
        elif words == ["@end"] and state is not None:
            state = None
        elif line.startswith("@") and not line.startswith("@keywords "):
            raise DocError(f"{where}:{number}: unknown line '{line}'")
        elif state is not False:
            kept.append((number, line))
    if state is not None:
        raise DocError(f"{where}: an '@if' without its '@end'")
    return kept


def render_manual(template, catalogue, where=MANUAL_SOURCE):
    program = catalogue["program"]
    if program not in PROGRAMS:
        raise DocError(f"the catalogue is of '{program}', not of {' or '.join(PROGRAMS)}")
    keywords = keywords_of(catalogue)
    values = {"PROGRAM": program, "PROGRAM_TITLE": program.upper(),
              "OTHER_PROGRAM": next(p for p in PROGRAMS if p != program),
              "VERSION": str(catalogue["version"]), "MAX_DIMENSIONS": str(catalogue["max_dimensions"]),
              "REQUIRED_COUNT": str(sum(k.required for k in keywords))}
    lines = program_lines(template, program, where)
    selections = [line.split()[1:] for _, line in lines if line.startswith("@keywords ")]
    placed = iter(place(selections, keywords, f"{where} ({program})"))
    pattern = keyword_pattern(keywords)
    out = []
    for number, line in lines:
        if line.startswith("@keywords "):
            for k in next(placed):
                out += manual_entry(k, pattern)
            continue

        def value(match, number=number):
            if match.group(1) not in values:
                raise DocError(f"{where}:{number}: unknown name @{match.group(1)}@")
            return values[match.group(1)]

        out.append(re.sub(r"@([A-Z_]+)@", value, line))
    return "\n".join(out)


# The files

def load_catalogue(path):
    try:
        done = subprocess.run([str(path), "--catalogue"], capture_output=True, text=True, timeout=60)
    except OSError as error:
        raise DocError(f"cannot run {path}: {error.strerror}") from None
    if done.returncode != 0:
        raise DocError(f"{path} --catalogue ended with status {done.returncode}")
    try:
        return json.loads(done.stdout)
    except json.JSONDecodeError as error:
        raise DocError(f"{path} --catalogue is not JSON: {error}") from None


def generated_files(catalogues, tree=SOURCE_TREE):
    """{path in the tree: the text it should hold}, from the two programs' catalogues."""
    keywords = {name: keywords_of(catalogues[name]) for name in PROGRAMS}
    if keywords[PROGRAMS[0]] != keywords[PROGRAMS[1]]:
        raise DocError("the two programs' keyword tables differ, and the README has one table for both")
    files = {README: render_readme((tree / README).read_text(), keywords[PROGRAMS[0]])}
    template = (tree / MANUAL_SOURCE).read_text()
    for name in PROGRAMS:
        files[Path("man") / f"{name}.1"] = render_manual(template, catalogues[name])
    return files


def stale_files(files, tree=SOURCE_TREE):
    return [path for path, text in files.items()
            if not (tree / path).is_file() or (tree / path).read_text() != text]


def program_path(name, given):
    return given or os.environ.get(ENVIRONMENT[name]) or str(SOURCE_TREE / "build" / name)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Write the keyword documentation from the programs' keyword table.")
    parser.add_argument("--lockstep", help="the lockstep_pso program (default: PSO_LOCKSTEP, else build/)")
    parser.add_argument("--freerun", help="the freerun_pso program (default: PSO_FREERUN, else build/)")
    parser.add_argument("--check", action="store_true", help="write nothing; exit 1 when a file is out of date")
    args = parser.parse_args(argv)
    given = {"lockstep_pso": args.lockstep, "freerun_pso": args.freerun}
    try:
        files = generated_files({name: load_catalogue(program_path(name, given[name])) for name in PROGRAMS})
    except (DocError, OSError) as error:
        print(f"keyword_docs: {error}", file=sys.stderr)
        return 1
    stale = stale_files(files)
    for path in stale:
        if args.check:
            print(f"keyword_docs: {path} is out of date; write it with {REGENERATE}", file=sys.stderr)
        else:
            (SOURCE_TREE / path).write_text(files[path])
            print(f"keyword_docs: wrote {path}", file=sys.stderr)
    return 1 if args.check and stale else 0


if __name__ == "__main__":
    sys.exit(main())
