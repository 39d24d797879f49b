"""The keyword documentation against the programs' own keyword table: the
README's keyword tables and both manual pages are what tools/keyword_docs.py
writes from each program's --catalogue, and they name every keyword the
program reads and none it does not."""

import importlib.util
import json
import re
import sys

import pytest

from conftest import SOURCE_TREE, program_path
from pso_study import programs

README = SOURCE_TREE / "README.md"
MANUALS = {"lockstep_pso": SOURCE_TREE / "man" / "lockstep_pso.1",
           "freerun_pso": SOURCE_TREE / "man" / "freerun_pso.1"}
KEYWORD_TABLE_HEADER = re.compile(r"^\|\s*Keyword\s*\|\s*Type\s*\|")

_spec = importlib.util.spec_from_file_location("keyword_docs", SOURCE_TREE / "tools" / "keyword_docs.py")
keyword_docs = importlib.util.module_from_spec(_spec)
sys.modules["keyword_docs"] = keyword_docs  # dataclasses look their module up there
_spec.loader.exec_module(keyword_docs)


@pytest.fixture(scope="module")
def catalogues():
    return {name: keyword_docs.load_catalogue(program_path(name)) for name in MANUALS}


@pytest.fixture(scope="module", params=sorted(MANUALS))
def program(request, catalogues):
    """(name, the keywords its --catalogue lists)."""
    catalogue = programs.catalogue_from_json(json.dumps(catalogues[request.param]))
    assert catalogue.keywords, "the catalogue lists no keywords"
    return request.param, set(catalogue.keywords)


def test_generated_files_are_what_the_generator_writes(catalogues):
    files = keyword_docs.generated_files(catalogues)
    assert sorted(map(str, files)) == ["README.md", "man/freerun_pso.1", "man/lockstep_pso.1"]
    stale = keyword_docs.stale_files(files)
    assert stale == [], (f"out of date (not what tools/keyword_docs.py writes from the programs' keyword table): "
                         f"{', '.join(map(str, stale))}; run {keyword_docs.REGENERATE}")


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
    """The keywords of the entries of THE SCRIPT: a .TP whose tag line is
    \\fBNAME\\fR = VALUE."""
    section = text.split(".SH THE SCRIPT", 1)[1].split("\n.SH ", 1)[0]
    lines = section.splitlines()
    found = set()
    for before, line in zip(lines, lines[1:]):
        match = re.match(r"\\fB(?:\\%)?([A-Za-z0-9_]+)\\fR = ", line)
        if before == ".TP" and match:
            found.add(match.group(1))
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
    manual = ('.SH THE SCRIPT\n.TP\n\\fB\\%alpha\\fR = 1\n(integer) x\n.TP\n\\fBbeta_one\\fR = ""\n'
              '\\fBnot_a_tag\\fR = 2\n.SH FILES\n.TP\n\\fBdelta\\fR = 1\n')
    assert manual_keywords(manual) == {"alpha", "beta_one"}


# The generator on small tables of its own.

def small_catalogue(program="lockstep_pso"):
    keywords = [{"name": "alpha_out", "type": "i", "required": True, "example": "1",
                 "meaning": "1 writes it; see beta_name, not alpha_outer"},
                {"name": "beta_name", "type": "s", "required": False, "example": "a b",
                 "meaning": "runs --check at -0.5 | a velocity-limit step, a\\b"}]
    return {"program": program, "version": "9.9", "max_dimensions": 7, "keywords": keywords}


def test_readme_rows_are_written_between_their_markers():
    keywords = keyword_docs.keywords_of(small_catalogue())
    text = ("intro\n<!-- keyword table: rest; note -->\nold row\n<!-- end of keyword table -->\nmiddle\n"
            "<!-- keyword table: beta_name -->\n<!-- end of keyword table -->\nend")
    assert keyword_docs.render_readme(text, keywords).split("\n") == [
        "intro", "<!-- keyword table: rest; note -->", "",
        "| Keyword | Type | Meaning | Example |", "|---|---|---|---|",
        "| `alpha_out` | i | 1 writes it; see `beta_name`, not alpha_outer | `1` |", "",
        "<!-- end of keyword table -->", "middle", "<!-- keyword table: beta_name -->", "",
        "| Keyword | Type | Meaning | Example |", "|---|---|---|---|",
        "| `beta_name` | s | optional: runs --check at -0.5 \\| a velocity-limit step, a\\b | `\"a b\"` |", "",
        "<!-- end of keyword table -->", "end"]


def test_manual_is_one_template_resolved_per_program():
    template = ("@# left out\n.TH @PROGRAM_TITLE@ 1 x \"@VERSION@\"\n@if lockstep_pso\nwhole swarm\n@else\n"
                "one particle\n@end\nat most @MAX_DIMENSIONS@, @REQUIRED_COUNT@ required; see @OTHER_PROGRAM@\n"
                "@keywords rest\n")
    entries = [".TP", "\\fB\\%alpha_out\\fR = 1", "(integer) 1 writes it; see \\fB\\%beta_name\\fR, not alpha_outer",
               ".TP", "\\fB\\%beta_name\\fR = \"a b\"",
               "(string, optional) runs \\-\\-check at \\-0.5 | a velocity-limit step, a\\eb"]
    assert keyword_docs.render_manual(template, small_catalogue()).split("\n") == [
        '.TH LOCKSTEP_PSO 1 x "9.9"', "whole swarm", "at most 7, 1 required; see freerun_pso", *entries, ""]
    assert keyword_docs.render_manual(template, small_catalogue("freerun_pso")).split("\n")[1] == "one particle"


@pytest.mark.parametrize("template, fault", [
    ("@keywords alpha_out\n", "no place for beta_name"),
    ("@keywords alpha_out beta_name\n@keywords beta_name\n", "'beta_name' is listed twice"),
    ("@keywords alpha_out gamma_one\n", "'gamma_one' is no keyword"),
    ("@keywords rest alpha_out\n", "'rest' stands alone"),
    ("@keywords rest\n@keywords rest\n", "more than one selection takes the rest"),
    ("@if lockstep_pso\n@keywords rest\n", "an '@if' without its '@end'"),
    ("@if lockstep_pso\n@if freerun_pso\n@end\n@end\n@keywords rest\n", "does not nest"),
    ("@keywords rest\n@ifdef x\n", "unknown line '@ifdef x'"),
    ("@keywords rest\nsee @NAME@\n", "unknown name @NAME@"),
])
def test_manual_template_faults_are_named(template, fault):
    with pytest.raises(keyword_docs.DocError, match=re.escape(fault)):
        keyword_docs.render_manual(template, small_catalogue())


def test_a_catalogue_without_the_texts_is_refused():
    catalogue = small_catalogue()
    del catalogue["keywords"][1]["meaning"]
    with pytest.raises(keyword_docs.DocError, match="no meaning or example for 'beta_name'"):
        keyword_docs.keywords_of(catalogue)
