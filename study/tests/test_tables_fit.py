"""LaTeX tables that fit a two-column paper: one column where narrow
enough, table* across both, split by column group beyond a page, a wide
text column wrapped; numbers compact. Each is compiled in a two-column
article, and pdflatex finds no overfull box."""

import re
import shutil
import subprocess

import pytest
from conftest import STUDY  # noqa: F401  (puts the package on the path)

from pso_study.report import tables
from pso_study.report.tables import Cell, Table


def overfull_boxes(folder, names):
    """pdflatex on a two-column article inputting each NAME.tex of FOLDER:
    {name: overfull box messages}."""
    if shutil.which("pdflatex") is None:
        pytest.skip("pdflatex is not installed (tools/ensure_packages.sh latex)")
    body = "\n".join(rf"\typeout{{TABLE {name}}}\input{{{name}}}\clearpage" for name in names)
    (folder / "paper.tex").write_text("\\documentclass[twocolumn,a4paper]{article}\n\\usepackage{booktabs}\n"
                                      "\\begin{document}\n" + body + "\n\\typeout{TABLE end}\n\\end{document}\n")
    done = subprocess.run(["pdflatex", "-halt-on-error", "-interaction=nonstopmode", "paper.tex"], cwd=folder,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout[-3000:]
    log = (folder / "paper.log").read_text(errors="replace")
    found = {}
    for name, chunk in re.findall(r"TABLE (\S+)\n(.*?)(?=TABLE \S+\n)", log, flags=re.S):
        found[name] = re.findall(r"Overfull \\hbox.*", chunk)
    assert set(found) == set(names)
    return found


def numbers(count, value=123456.789):
    return [Cell("%.6g" % (value * (i + 1))) for i in range(count)]


def wide(columns_per_group, groups, label="configuration name of some length"):
    header, spans = ["configuration"], [("", 1)]
    for g in range(groups):
        header += ["aRT", "10 %", "50 %", "90 %", "succ."][:columns_per_group]
        spans.append(("Δf ≤ 1e-%d" % g, columns_per_group))
    rows = [[Cell(label + " %d" % r)] + numbers(columns_per_group * groups) for r in range(4)]
    return Table("wide-%d-%d" % (columns_per_group, groups), "A table.", header, rows, spans)


@pytest.mark.parametrize("table, environments", [
    (wide(2, 1, "a"), ["table"]),
    (wide(2, 4), ["table*"]),
    (wide(5, 5), ["table*"] * 3),   # 26 columns: split by target group, a page wide each
])
def test_a_table_takes_one_column_both_or_parts_of_both(tmp_path, table, environments):
    text = tables.latex(table)
    assert re.findall(r"\\begin\{(table\*?)\}", text) == environments
    if len(environments) > 1:
        # Every part names the rows and keeps whole target groups.
        assert text.count("configuration name of some length 0") == len(environments)
        assert "(part 1 of 3)" in text and text.count(r"\multicolumn{5}{c}") == 5
    (tmp_path / (table.name + ".tex")).write_text(text)
    assert overfull_boxes(tmp_path, [table.name]) == {table.name: []}


def test_a_long_text_column_is_wrapped_to_the_page(tmp_path):
    long = "; ".join("configuration %d better" % i for i in range(30))
    table = Table("winners-like", "Winners.", ["problem", "name", "significant differences"],
                  [[Cell("1"), Cell("Sphere"), Cell(long)]], text_columns=(1, 2))
    text = tables.latex(table)
    assert r"p{" in text and r"\begin{table*}" in text
    (tmp_path / "winners-like.tex").write_text(text)
    assert overfull_boxes(tmp_path, ["winners-like"]) == {"winners-like": []}


@pytest.mark.parametrize("text, shown", [
    ("234567", "2.3e5"), ("2.346e+05", "2.3e5"), ("0.000123", "1.2e-4"), ("1.234e-08", "1.2e-8"),
    ("15", "15"), ("1234.5", "1234"), ("12.345", "12.3"), ("0.5", "0.5"), ("0", "0"), ("∞", "∞"), ("100 %", "100 %"),
    ("3/15", "3/15"), ("−12345", "−1.2e4"),
])
def test_numbers_in_a_compact_form(text, shown):
    assert tables.compact_number(text) == shown
