"""The keyword documentation against the programs' own keyword tables: the
README's keyword tables and each program's manual page name every keyword
the program reads and none it does not."""

import re

import pytest

from conftest import SOURCE_TREE, program_path
from pso_study import programs

README = SOURCE_TREE / "README.md"
MANUALS = {"lockstep_pso": SOURCE_TREE / "man" / "lockstep_pso.1",
           "freerun_pso": SOURCE_TREE / "man" / "freerun_pso.1"}
KEYWORD_TABLE_HEADER = re.compile(r"^\|\s*Keyword\s*\|\s*Type\s*\|")


@pytest.fixture(scope="module", params=sorted(MANUALS))
def program(request):
    """(name, the keywords its --catalogue lists)."""
    catalogue = programs.load_catalogue(program_path(request.param))
    assert catalogue.keywords, "the catalogue lists no keywords"
    return request.param, set(catalogue.keywords)


def readme_keywords(text):
    """The first column of every table headed "| Keyword | Type |"."""
    found, in_table = set(), False
    for line in text.splitlines():
        if KEYWORD_TABLE_HEADER.match(line):
            in_table = True
            continue
        if not line.startswith("|"):
            in_table = False
            continue
        cell = line.split("|")[1].strip()
        if in_table and not set(cell) <= {"-", ":", " "}:
            match = re.fullmatch(r"`([A-Za-z0-9_]+)`", cell)
            assert match, f"README: a keyword table row whose first cell is not a keyword: {line}"
            found.add(match.group(1))
    return found


def manual_keywords(text):
    """The bold words of the manual's keyword groups: the .TP paragraphs of
    THE SCRIPT from "The keywords, in groups:" to the next .PP."""
    section = text.split(".SH THE SCRIPT", 1)[1].split("\n.SH ", 1)[0]
    groups = section.split("The keywords, in groups:", 1)[1].split("\n.PP", 1)[0]
    found = set()
    lines = groups.splitlines()
    for i, line in enumerate(lines):
        if line == ".TP" or (i > 0 and lines[i - 1] == ".TP"):
            continue  # the group's own name
        words = re.findall(r'"[^"]*"|\S+', line)
        if not words:
            continue
        if words[0] == ".B":
            bold = words[1:]
        elif words[0] == ".BR":
            bold = words[1::2]  # .BR alternates bold and roman, bold first
        else:
            bold = []
        bold += re.findall(r"\\fB(.*?)\\f[RP]", line)
        for word in bold:
            word = word.strip('"').strip(" ,:;()")
            if word:
                found.add(word)
    return found


def test_readme_keyword_tables_hold_the_keyword_table(program):
    name, table = program
    listed = readme_keywords(README.read_text())
    assert sorted(table - listed) == [], f"README lacks keywords {name} reads"
    assert sorted(listed - table) == [], f"README lists keywords {name} does not read"


def test_manual_page_holds_the_keyword_table(program):
    name, table = program
    listed = manual_keywords(MANUALS[name].read_text())
    assert sorted(table - listed) == [], f"{MANUALS[name].name} lacks keywords {name} reads"
    assert sorted(listed - table) == [], f"{MANUALS[name].name} names keywords {name} does not read"


def test_readers_find_a_missing_and_a_stray_keyword():
    readme = ("| Keyword | Type | Meaning | Example |\n|---|---|---|---|\n| `a_b` | i | x | `1` |\n\n"
              "| `not_in_a_keyword_table` | i | x | `1` |\n")
    assert readme_keywords(readme) == {"a_b"}
    manual = ('.SH THE SCRIPT\nThe keywords, in groups:\n.TP\nOutput\n.BR alpha ", " beta_one\n'
              '(at most \\fBgamma\\fR)\n.PP\n.B delta\n.SH FILES\n')
    assert manual_keywords(manual) == {"alpha", "beta_one", "gamma"}
