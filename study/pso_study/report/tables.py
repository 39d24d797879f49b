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
  latex(table) -> str         booktabs table(s) that fit a two-column paper: a
      table for one column, a table* across both, split by column group
      where even that is too narrow; numbers in a compact form (2.3e5)
  latex_width(table) -> points the table takes, as latex() sets it
  write(tables, folder) -> [file names]  NAME.csv and NAME.tex of each
"""

from __future__ import annotations

import csv
import dataclasses
import functools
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


# A two-column article on A4 paper (the narrower of A4 and letter): the
# column's and the page's text width, in points.
COLUMN_POINTS = 221.0
PAGE_POINTS = 452.0
TABCOLSEP_POINTS = 3.0
# \footnotesize text, in points per character: a bold digit; lower-case;
# capitals; anything else (symbols set in maths).
_WIDTHS = ((str.isdigit, 4.9), (str.islower, 4.5), (str.isupper, 6.5))
_PUNCTUATION = set(" .,:;-+=()/'%*[]")
_NUMBER = re.compile(r"^[-−]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$")


def compact_number(text: str) -> str:
    """A number's text as tables in a paper print it: three significant
    digits, and from 10^4 on (below 10^-2) two with a short exponent, 2.3e5."""
    if not _NUMBER.match(text.strip()):
        return text
    minus = "−" if text.strip().startswith("−") else "-"
    value = float(text.strip().replace("−", "-"))
    if value == 0 or value.is_integer() and abs(value) < 1e4:
        return text.strip() if value else "0"
    if 100 <= abs(value) < 1e4:
        shown = f"{value:.0f}"
    elif 1e-2 <= abs(value) < 1e4:
        shown = f"{value:.3g}"
    else:
        mantissa, exponent = f"{value:.1e}".split("e")
        shown = f"{mantissa}e{int(exponent)}"
    return shown.replace("-", minus, 1) if shown.startswith("-") else shown


@functools.lru_cache(maxsize=65536)
def _text_points(text: str) -> float:
    width = 0.0
    for character in str(text):
        if character in _PUNCTUATION:
            width += 3.0
            continue
        width += next((w for test, w in _WIDTHS if test(character) and character.isascii()), 8.5)
    return width


def _latex_cells(table: Table, row) -> list:
    """The texts of a row's cells as the LaTeX table shows them (before escaping)."""
    texts = set(table.text_columns)
    return [(_cell(v).text if i in texts else compact_number(_cell(v).text)) + _cell(v).mark
            for i, v in enumerate(row)]


def _column_points(table: Table, columns) -> list:
    columns = list(columns)
    widths = [_text_points(table.header[c]) for c in columns]
    for row in table.rows:
        cells = _latex_cells(table, row)
        for k, c in enumerate(columns):
            widths[k] = max(widths[k], _text_points(cells[c]))
    return widths


def latex_width(table: Table, columns=None, every=None) -> float:
    """EVERY: the widths of all the table's columns, where known already."""
    columns = list(range(len(table.header))) if columns is None else columns
    every = _column_points(table, range(len(table.header))) if every is None else every
    widths = [every[c] for c in columns]
    if table.groups:
        # A group's label may be wider than its columns.
        start, spans = 0, []
        for label, span in table.groups:
            spans.append((start, span, label))
            start += span
        for begin, span, label in spans:
            inside = [k for k, c in enumerate(columns) if begin <= c < begin + span]
            if inside and span > 1:
                need = _text_points(label) - (sum(widths[k] for k in inside) + 2 * TABCOLSEP_POINTS * (len(inside) - 1))
                if need > 0:
                    widths[inside[-1]] += need
    return sum(widths) + 2 * TABCOLSEP_POINTS * (len(widths) - 1)


def _parts(table: Table) -> list:
    """The columns of each table the LaTeX holds: all of them, or where they
    are wider than a page, the leading columns with as many of the column
    groups after them as fit a page, part by part."""
    every = list(range(len(table.header)))
    widths = _column_points(table, every)
    if latex_width(table, every, widths) <= PAGE_POINTS or not table.groups:
        return [every]
    start, groups = 0, []
    for label, span in table.groups:
        groups.append(list(range(start, start + span)))
        start += span
    # The unlabelled groups before the first labelled one name the row: every part repeats them.
    leading = next((i for i, (label, _) in enumerate(table.groups) if label), len(groups) - 1)
    lead = [c for g in groups[:leading] for c in g]
    parts, current = [], []
    for group in groups[leading:]:
        if current and latex_width(table, lead + current + group, widths) > PAGE_POINTS:
            parts.append(lead + current)
            current = []
        current += group
    if current:
        parts.append(lead + current)
    return parts


def _sub_table(table: Table, columns) -> Table:
    groups = None
    if table.groups:
        start, groups = 0, []
        for label, span in table.groups:
            kept = [c for c in range(start, start + span) if c in columns]
            if kept:
                groups.append((label, len(kept)))
            start += span
    return Table(table.name, table.caption, [table.header[c] for c in columns],
                 [[row[c] for c in columns] for row in table.rows], groups,
                 tuple(columns.index(c) for c in table.text_columns if c in columns))


def latex(table: Table) -> str:
    """The table as LaTeX that fits a two-column paper: in one column where
    it is narrow enough, else across both (table*), else split by column
    group into tables across both; a text column too wide for all that is
    wrapped."""
    parts = _parts(table)
    out = [r"% Needs \usepackage{booktabs} in the preamble."]
    for number, columns in enumerate(parts, 1):
        part = _sub_table(table, columns) if len(parts) > 1 else table
        suffix = f" (part {number} of {len(parts)})" if len(parts) > 1 else ""
        label = re.sub(r'[^A-Za-z0-9-]', '-', table.name) + (f"-{number}" if len(parts) > 1 else "")
        out.append(_latex_one(part, table.caption + suffix, label))
    return "\n".join(out)


def _latex_one(table: Table, caption: str, label: str) -> str:
    texts = set(table.text_columns)
    width = latex_width(table)
    environment = "table" if width <= COLUMN_POINTS else "table*"
    spec = ["l" if i in texts else "r" for i in range(len(table.header))]
    if width > PAGE_POINTS and texts:
        # The text columns wrap into what the page leaves them, shared out so
        # that a narrow one keeps its width and the wide ones wrap alike.
        widths = _column_points(table, list(range(len(table.header))))
        budget = PAGE_POINTS - (width - sum(widths[i] for i in texts))
        waiting = sorted(texts, key=lambda i: widths[i])
        while waiting:
            share = budget / len(waiting)
            if widths[waiting[0]] > share:
                break
            budget -= widths[waiting.pop(0)]
        for i in waiting:
            spec[i] = rf"p{{{max(budget / len(waiting), 30.0):.0f}pt}}"
    lines = [rf"\begin{{{environment}}}", r"\centering", r"\footnotesize",
             rf"\setlength{{\tabcolsep}}{{{TABCOLSEP_POINTS:g}pt}}",
             rf"\caption{{{latex_escape(caption)}}}", rf"\label{{tab:{label}}}",
             rf"\begin{{tabular}}{{@{{}}{''.join(spec)}@{{}}}}", r"\toprule"]
    if table.groups:
        cells, rules, column = [], [], 1
        for label_text, span in table.groups:
            cells.append(rf"\multicolumn{{{span}}}{{c}}{{{latex_escape(label_text)}}}" if span > 1
                         else latex_escape(label_text))
            if span > 1 and label_text:
                rules.append(rf"\cmidrule(lr){{{column}-{column + span - 1}}}")
            column += span
        lines.append(" & ".join(cells) + r" \\")
        if rules:
            lines.append(" ".join(rules))
    lines.append(" & ".join(latex_escape(h) for h in table.header) + r" \\")
    lines.append(r"\midrule")
    for row in table.rows:
        cells = []
        for i, value in enumerate(row):
            cell = _cell(value)
            text = latex_escape(cell.text if i in texts else compact_number(cell.text))
            if cell.best:
                text = rf"\textbf{{{text}}}"
            if cell.mark:
                text += rf"\textsuperscript{{{latex_escape(cell.mark)}}}"
            cells.append(text)
        lines.append(" & ".join(cells) + r" \\")
    lines += [r"\bottomrule", r"\end{tabular}", rf"\end{{{environment}}}", ""]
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
