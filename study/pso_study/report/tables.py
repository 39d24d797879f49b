"""Tables as data, written three ways: the page's HTML, CSV and LaTeX
(booktabs) files beside it. A cell is its text, whether it is best in its
column (all ties best: bold everywhere) and an optional mark (the page's
significance sign, kept in every form).

API:
  Cell(text, best=False, mark="")
  Table(name, caption, header, rows, groups=None, text_columns=(0,))
      header: column names; groups: [(label, span)] above them or None
  html(table, css_class="") -> str
  csv_text(table) -> str      one header line (group and column joined)
  latex(table) -> str         a table environment with booktabs rules
  write(tables, folder) -> [file names]  NAME.csv and NAME.tex of each
"""

from __future__ import annotations

import csv
import dataclasses
import html as _html
import io
import os
import re


@dataclasses.dataclass
class Cell:
    text: str
    best: bool = False
    mark: str = ""
    markup: str = ""  # the page's own HTML for the text (a link), already escaped


@dataclasses.dataclass
class Table:
    name: str
    caption: str
    header: list
    rows: list
    groups: list | None = None
    text_columns: tuple = (0,)


def _cell(value) -> Cell:
    return value if isinstance(value, Cell) else Cell(str(value))


def _e(text) -> str:
    return _html.escape(str(text), quote=True)


def html(table: Table, css_class: str = "") -> str:
    cls = f' class="{_e(css_class)}"' if css_class else ""
    out = [f'<div class="wide"><table{cls}>']
    texts = set(table.text_columns)
    if table.groups:
        row, column = [], 0
        for label, span in table.groups:
            align = ' class="text"' if column in texts and span == 1 else ""
            row.append(f'<th colspan="{span}"{align}>{_e(label)}</th>' if span > 1 else f"<th{align}>{_e(label)}</th>")
            column += span
        out.append("<tr>" + "".join(row) + "</tr>")
    text_class = ' class="text"'
    out.append("<tr>" + "".join(f"<th{text_class if i in texts else ''}>{_e(h)}</th>"
                                for i, h in enumerate(table.header)) + "</tr>")
    for row in table.rows:
        cells = []
        for i, value in enumerate(row):
            cell = _cell(value)
            classes = (["text"] if i in texts else []) + (["best"] if cell.best else [])
            body = cell.markup or _e(cell.text)
            if cell.best:
                body = f"<strong>{body}</strong>"
            if cell.mark:
                body += f'<sup class="mark">{_e(cell.mark)}</sup>'
            attribute = f' class="{" ".join(classes)}"' if classes else ""
            cells.append(f"<td{attribute}>{body}</td>")
        out.append("<tr>" + "".join(cells) + "</tr>")
    out.append("</table></div>")
    return "\n".join(out)


def _flat_header(table: Table) -> list:
    if not table.groups:
        return list(table.header)
    names, column = [], 0
    for label, span in table.groups:
        for offset in range(span):
            sub = table.header[column + offset]
            names.append(f"{label}: {sub}" if span > 1 and label else sub)
        column += span
    return names


def csv_text(table: Table) -> str:
    """Best cells carry no mark in CSV but a column of their own would break
    its tidiness: a best value ends in '*', a significance mark follows it."""
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    writer.writerow(_flat_header(table))
    for row in table.rows:
        writer.writerow([_cell(v).text + ("*" if _cell(v).best else "") + _cell(v).mark for v in row])
    return buffer.getvalue()


_LATEX_SPECIAL = {"&": r"\&", "%": r"\%", "$": r"\$", "#": r"\#", "_": r"\_", "{": r"\{", "}": r"\}",
                  "~": r"\textasciitilde{}", "^": r"\textasciicircum{}", "\\": r"\textbackslash{}",
                  "<": r"\textless{}", ">": r"\textgreater{}"}
_LATEX_TEXT = {"∞": r"$\infty$", "−": "$-$", "—": "---", "–": "--", "Δ": r"$\Delta$", "≤": r"$\le$",
               "≥": r"$\ge$", "×": r"$\times$", "χ": r"$\chi$", "²": r"$^2$", "α": r"$\alpha$", "·": r"$\cdot$",
               "↓": r"$\downarrow$", "↑": r"$\uparrow$", "…": r"\ldots{}", " ": " "}


def latex_escape(text: str) -> str:
    out = []
    for character in str(text):
        if character in _LATEX_SPECIAL:
            out.append(_LATEX_SPECIAL[character])
        elif character in _LATEX_TEXT:
            out.append(_LATEX_TEXT[character])
        elif ord(character) < 128:
            out.append(character)
        else:
            out.append("?")  # outside what pdflatex reads without packages of its own
    return "".join(out)


def latex(table: Table) -> str:
    texts = set(table.text_columns)
    spec = "".join("l" if i in texts else "r" for i in range(len(table.header)))
    lines = [r"% Needs \usepackage{booktabs} in the preamble.", r"\begin{table}", r"\centering", r"\small",
             rf"\caption{{{latex_escape(table.caption)}}}", rf"\label{{tab:{re.sub(r'[^A-Za-z0-9-]', '-', table.name)}}}",
             rf"\begin{{tabular}}{{@{{}}{spec}@{{}}}}", r"\toprule"]
    if table.groups:
        cells, rules, column = [], [], 1
        for label, span in table.groups:
            cells.append(rf"\multicolumn{{{span}}}{{c}}{{{latex_escape(label)}}}" if span > 1
                         else latex_escape(label))
            if span > 1 and label:
                rules.append(rf"\cmidrule(lr){{{column}-{column + span - 1}}}")
            column += span
        lines.append(" & ".join(cells) + r" \\")
        if rules:
            lines.append(" ".join(rules))
    lines.append(" & ".join(latex_escape(h) for h in table.header) + r" \\")
    lines.append(r"\midrule")
    for row in table.rows:
        cells = []
        for value in row:
            cell = _cell(value)
            text = latex_escape(cell.text)
            if cell.best:
                text = rf"\textbf{{{text}}}"
            if cell.mark:
                text += rf"\textsuperscript{{{latex_escape(cell.mark)}}}"
            cells.append(text)
        lines.append(" & ".join(cells) + r" \\")
    lines += [r"\bottomrule", r"\end{tabular}", r"\end{table}", ""]
    return "\n".join(lines)


def write(tables, folder: str) -> list:
    os.makedirs(folder, exist_ok=True)
    written = []
    for table in tables:
        for suffix, text in ((".csv", csv_text(table)), (".tex", latex(table))):
            with open(os.path.join(folder, table.name + suffix), "w", encoding="utf-8", newline="") as stream:
                stream.write(text)
            written.append(table.name + suffix)
    return written
