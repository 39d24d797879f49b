"""pso_report end to end: runs made by the built programs, reported by the
command, the outputs checked against the run's own files."""

import csv
import html
import html.parser
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess

import pytest

from conftest import PSO_REPORT, TEST_DATA, run_program, script_with, wait_for

# Problems 6 and 7, three repeats, to the absolute tolerance within 200
# evaluations: one repeat converges (on the budget's step), the rest end on
# the budget.
SMALL = dict(first_problem=6, last_problem=7, problem_repeats=3, stopping_method=1,
             max_function_evaluations=200, modification=1, inertia_change_end=200)


# A run reported again, where only its tables and page are looked at: the
# figure files were drawn and checked the first time.
PAGE_ONLY = ("--format", "none")


def report(folder, *options, check=True):
    done = subprocess.run([str(PSO_REPORT), str(folder), *options], capture_output=True, text=True, timeout=300)
    if check:
        assert done.returncode == 0, done.stderr
    return done


@pytest.fixture(scope="module")
def small_run(tmp_path_factory, lockstep):
    folder = tmp_path_factory.mktemp("small")
    stdout = run_program(lockstep, folder, script_with(**SMALL))
    done = report(folder)
    assert done.stdout.strip() == str(folder / "run.report" / "index.html")
    return folder, stdout


def catalogue(program):
    return {p["number"]: p for p in json.loads(subprocess.run([program, "--catalogue"], capture_output=True,
                                                              text=True, check=True, timeout=300).stdout)["problems"]}


def history_blocks(path):
    """(problem, repeat, [value texts]) of a history file, read the plain way."""
    blocks = []
    for line in pathlib.Path(path).read_text().splitlines():
        if line.startswith("#start#"):
            problem, repeat = map(int, line[len("#start#"):].split("&"))
            blocks.append((problem, repeat, []))
        elif not line.startswith("#end#"):
            blocks[-1][2].append(line.strip())
    return blocks


def test_repeats_csv_of_a_small_run_checked_whole(small_run, lockstep):
    folder, stdout = small_run
    problems = catalogue(lockstep)
    console = {(m.start(), int(m.group(1))): m.group(2) == "converged"
               for m in re.finditer(r"\nRun +(\d+) (converged|did not converge)", stdout)}
    # The console lists problem 6's repeats (one converged); problem 7 has none.
    converged_6 = [flag for _, flag in sorted(console.items())]
    assert converged_6 == [False, False, True]
    expected = []
    for problem, repeat, texts in history_blocks(folder / "run.history"):
        optimum = problems[problem]["exact_optimum"]  # gaps measure against the function's true minimum
        evaluations = [10 * (i + 1) for i in range(len(texts))]  # 10 particles, a line per iteration
        values = [float(t) for t in texts]
        hits = []
        for target in (1e1, 1e-1, 1e-4, 1e-8):
            hit = next((e for e, v in zip(evaluations, values) if v - optimum <= target), None)
            hits.append(hit)
        flag = converged_6[repeat - 1] if problem == 6 else False
        expected.append(["lockstep_pso", problem, problems[problem]["name"], 2, repeat, 1234, evaluations[-1],
                         values[-1], values[-1] - optimum, int(flag), *hits])
    with open(folder / "run.report" / "repeats.csv", newline="") as stream:
        rows = list(csv.reader(stream))
    assert rows[0] == ["program", "problem", "name", "dimensions", "repeat", "seed", "evaluations", "final_value",
                       "gap", "converged", "evaluations_to_1e1", "evaluations_to_1e-1", "evaluations_to_1e-4",
                       "evaluations_to_1e-8", "suite", "function_id", "instance"]
    assert all(row[14:] == ["catalogue", row[1], ""] for row in rows[1:])
    kinds = [str, int, str, int, int, int, int, float, float, int] + [int] * 4
    found = [[None if cell == "" else kind(cell) for kind, cell in zip(kinds, row)] for row in rows[1:]]
    assert len(found) == len(expected) == 6
    for got, want in zip(found, expected):
        assert got[8] == pytest.approx(want[8], abs=1e-12)
        got[8] = want[8]
        assert got == want
    # The solution file's own figures agree: evaluations and 7-digit values.
    solution = (folder / "run.solution").read_text()
    blocks = re.findall(r"Amount of function evaluations = (\d+).*?Swarm best value = (\S+)", solution, re.S)
    assert [(int(e), float(v)) for e, v in blocks] == [(row[6], pytest.approx(row[7], rel=1e-6)) for row in found]


def test_curves_csv_has_every_history_line(small_run):
    folder, _ = small_run
    with open(folder / "run.report" / "curves.csv", newline="") as stream:
        rows = list(csv.reader(stream))
    assert rows[0] == ["problem", "repeat", "evaluations", "best_value"]
    expected = [[str(p), str(r), str(10 * (i + 1)), t] for p, r, texts in history_blocks(folder / "run.history")
                for i, t in enumerate(texts)]
    assert rows[1:] == expected


class PageParser(html.parser.HTMLParser):
    """Elements of the page: sections with their plots, and anything active."""

    def __init__(self):
        super().__init__()
        self.sections, self.plots, self.svgs, self.active, self.metas, self.stack = [], {}, 0, [], [], []
        self.text = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section":
            self.sections.append(attrs.get("id") or attrs.get("class"))
        if tag == "figure":
            self.plots.setdefault(self.sections[-1], []).append(attrs.get("data-plot"))
        if tag == "svg":
            self.svgs += 1
        if tag in ("script", "iframe", "object", "embed", "link", "img") or any(a.startswith("on") for a in attrs):
            self.active.append((tag, attrs))
        if tag == "meta":
            self.metas.append(attrs)

    def handle_data(self, data):
        self.text.append(data)


def parse_page(path):
    parser = PageParser()
    parser.feed(pathlib.Path(path).read_text(encoding="utf-8"))
    parser.close()
    return parser


def test_page_holds_every_plot_and_nothing_active(small_run):
    folder, _ = small_run
    page = parse_page(folder / "run.report" / "index.html")
    assert page.sections == ["overview", "problem-1", "problem-2"]
    assert page.plots == {"overview": ["overview-ecdf"],
                          "problem-1": ["convergence", "ecdf", "final-values"],
                          "problem-2": ["convergence", "ecdf", "final-values"]}
    assert page.svgs == 7
    assert page.active == []
    assert any(m.get("http-equiv") == "Content-Security-Policy" and "default-src 'none'" in m["content"]
               for m in page.metas)
    text = "".join(page.text)
    for fact in ("Rastrigin, two-dimensional form", "Branin", "1/3", "0/3", "own tolerance 0.001"):
        assert fact in text
    assert "http://" not in (folder / "run.report" / "index.html").read_text().replace(
        'xmlns="http://www.w3.org/2000/svg"', "").replace('xmlns:xlink="http://www.w3.org/1999/xlink"', "")


def chromium_command(user_dir, *arguments):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        pytest.skip("chromium is not installed (tools/ensure_packages.sh browser)")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={user_dir}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return [chromium, *flags, *arguments]


def test_page_renders_in_headless_chromium(small_run, tmp_path):
    folder, _ = small_run
    import matplotlib.image
    shot = tmp_path / "page.png"
    page = (folder / "run.report" / "index.html").resolve().as_uri()
    subprocess.run(chromium_command(tmp_path / "profile", f"--screenshot={shot}", "--window-size=1200,1600", page),
                   capture_output=True, timeout=120)
    pixels = matplotlib.image.imread(str(shot))[..., :3]
    drawn = (pixels < 0.9).any(axis=2).mean()
    assert drawn > 0.02, f"only {drawn:.1%} of the screenshot is not white"
    dom = subprocess.run(chromium_command(tmp_path / "profile2", "--dump-dom", page), capture_output=True,
                         text=True, timeout=120).stdout
    assert dom.count("<svg") == 7 and "Problem 7: Branin" in dom


LAYOUT_CHECK = """<script>
const faults = [], width = document.documentElement.clientWidth;
if (document.documentElement.scrollWidth > width + 1)
  faults.push("the page scrolls sideways: " + document.documentElement.scrollWidth + " > " + width);
for (const table of document.querySelectorAll("table")) {
  const box = table.closest("div.wide") || table;
  if (box.getBoundingClientRect().right > width + 1) faults.push("a table's box is wider than the page");
}
for (const cell of document.querySelectorAll("td")) {
  if (cell.scrollWidth > cell.clientWidth + 1) faults.push("clipped: " + cell.textContent);
  if (!cell.classList.contains("text")) {
    const range = document.createRange();
    range.selectNodeContents(cell);
    const lines = new Set([...range.getClientRects()].map(r => Math.round(r.top)));
    if (lines.size > 1) faults.push("broken across lines: " + cell.textContent);
  }
}
for (const figure of document.querySelectorAll("figure svg"))
  if (figure.getBoundingClientRect().right > width + 1) faults.push("a figure is wider than the page");
document.body.setAttribute("data-faults", JSON.stringify(faults));
</script>"""


def layout_faults(page_path, tmp_path, width):
    """What does not fit when the page is shown WIDTH pixels wide in headless
    Chromium: a copy of the page, its policy lifted for one measuring script."""
    text = pathlib.Path(page_path).read_text(encoding="utf-8")
    text = re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>', "", text)
    # The page draws its figures inline: a copy elsewhere lays out the same,
    # and the report it was made in stays as it was.
    copy = pathlib.Path(tmp_path) / f"layout-{width}.html"
    copy.write_text(text.replace("</body>", LAYOUT_CHECK + "</body>"), encoding="utf-8")
    dom = subprocess.run(chromium_command(tmp_path / f"profile-{width}", f"--window-size={width},1000",
                                          "--dump-dom", copy.resolve().as_uri()),
                         capture_output=True, text=True, timeout=120).stdout
    found = re.search(r'data-faults="([^"]*)"', dom)
    assert found, "the measuring script did not run"
    return json.loads(html.unescape(found.group(1)))


@pytest.mark.parametrize("width", [1280, 1920])
def test_page_fits_its_width_in_chromium(small_run, tmp_path, width):
    folder, _ = small_run
    assert layout_faults(folder / "run.report" / "index.html", tmp_path, width) == []


def copy_run(source, destination):
    shutil.copytree(source, destination, ignore=shutil.ignore_patterns("*.report"))
    return destination


@pytest.mark.parametrize("rate, shown", [(0.0, "0 %"), (1.0, "100 %"), (0.077, "8 %"), (1 / 3, "33 %"),
                                         (1 / 5000, "0.02 %"), (4999 / 5000, "99.98 %"), (0.995, "99.5 %")])
def test_success_rates_round_to_none_or_all_only_when_exact(rate, shown):
    from pso_study.report.page import percent
    assert percent(rate) == shown


@pytest.mark.parametrize("damage, message", [
    (lambda f: [p.unlink() for p in f.glob("*.solution")], "not a run folder: it holds no *.solution file"),
    (lambda f: (f / "run.solution").write_text("a shopping list\n"), "run.solution:1: "),
    (lambda f: shutil.copy(f / "run.solution", f / "other.solution"), "several runs (other, run): choose one"),
    (lambda f: (f / "run.history").write_text((f / "run.history").read_text().replace("#start#7&2", "#start#7&9")
                                              .replace("#end#7&2", "#end#7&9")), "run.history:"),
    (lambda f: (f / "run.history").write_text((f / "run.history").read_text().rsplit("\n", 8)[0] + "\n"),
     "run.history:"),
])
def test_bad_input_is_one_line_with_status_2_and_the_old_report_stays(small_run, tmp_path, damage, message):
    # The copy keeps the run's report: the one a bad input must leave alone.
    folder = shutil.copytree(small_run[0], tmp_path / "run")
    before = (folder / "run.report" / "index.html").read_bytes()
    damage(folder)
    done = report(folder, check=False)
    assert done.returncode == 2
    assert done.stderr.count("\n") == 1 and message in done.stderr, done.stderr
    assert (folder / "run.report" / "index.html").read_bytes() == before
    assert sorted(p.name for p in folder.iterdir() if p.name.startswith(".")) == []


def test_history_of_another_run_is_a_mismatch_naming_its_line(small_run, tmp_path, freerun):
    folder = copy_run(small_run[0], tmp_path / "run")
    other = tmp_path / "other"
    run_program(freerun, other, script_with(**SMALL))
    shutil.copy(other / "run.history", folder / "run.history")
    done = report(folder, check=False)
    assert done.returncode == 2
    assert re.fullmatch(r"pso_report: .*/run\.history:1: 190 value lines do not fit the 200 evaluations of "
                        r"problem 6 repeat 1 \(lockstep_pso, 10 particles\)\n", done.stderr), done.stderr


def test_interrupted_run_is_reported_as_far_as_its_repeats_ended(small_run, tmp_path):
    folder = copy_run(small_run[0], tmp_path / "run")
    solution = (folder / "run.solution").read_text()
    # As if stopped during problem 7's third repeat: its block and the script copy never written.
    cut = solution.index("Problem iteration      \t       = 3", solution.index("Problem number      \t  = 7"))
    (folder / "run.solution").write_text(solution[:cut])
    history = (folder / "run.history").read_text()
    (folder / "run.history").write_text(history[: history.index("#end#7&3")])
    report(folder)
    page = parse_page(folder / "run.report" / "index.html")
    text = "".join(page.text)
    assert "Partial run" in text and "This problem did not finish" in text and "0/2 so far" in text
    assert text.count("without the copy of the script") == 1  # the banner says it, once
    assert page.plots["problem-2"] == ["convergence", "ecdf", "final-values"]
    with open(folder / "run.report" / "repeats.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    assert [(r["problem"], r["repeat"]) for r in rows] == [("6", "1"), ("6", "2"), ("6", "3"), ("7", "1"), ("7", "2")]
    assert [r["converged"] for r in rows] == ["0", "0", "1", "0", "0"]
    # The unfinished problem has no statistics; the run's one seed still names its repeats.
    assert [r["seed"] for r in rows] == ["1234"] * 5


def test_run_without_history_says_what_is_missing(tmp_path, freerun):
    run_program(freerun, tmp_path, script_with(history_output=0, split_history_output=0, **SMALL))
    report(tmp_path)
    out = tmp_path / "run.report"
    assert not (out / "curves.csv").exists()
    page = parse_page(out / "index.html")
    text = "".join(page.text)
    assert "need history_output = 1" in text and "7 significant digits" in text
    assert page.plots == {"problem-1": ["final-values"], "problem-2": ["final-values"]}
    with open(out / "repeats.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    assert len(rows) == 6 and all(r["evaluations_to_1e1"] == "" for r in rows)
    assert all(r["program"] == "freerun_pso" for r in rows)
    # No export that would date every find to the repeat's end, unless asked for, and then marked.
    assert not (out / "ioh").exists() and "--ioh-from-final" in text
    report(tmp_path, "--ioh-from-final", *PAGE_ONLY)
    documents = sorted((out / "ioh" / "freerun_pso_run").glob("*.json"))
    assert len(documents) == 2
    for document in documents:
        data = json.loads(document.read_text())
        assert data["experiment_attributes"] == [{"values": "final only"}]
        assert "--ioh-from-final" in data["algorithm"]["info"]
        dat = (document.parent / data["scenarios"][0]["path"]).read_text().split("evaluations raw_y\n")[1:]
        assert [len(block.splitlines()) for block in dat] == [1, 1, 1]
    assert "final values only" in "".join(parse_page(out / "index.html").text)


def test_problem_21_shows_raw_values_unless_an_optimum_is_given(tmp_path):
    folder = copy_run(TEST_DATA / "golden" / "prob21_external" / "lockstep" / "files", tmp_path / "run")
    report(folder)
    with open(folder / "run.report" / "repeats.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    assert [r["gap"] for r in rows] == ["", ""] and rows[0]["evaluations_to_1e1"] == ""
    assert "No known optimum" in "".join(parse_page(folder / "run.report" / "index.html").text)
    report(folder, "--optimum", "20", *PAGE_ONLY)
    with open(folder / "run.report" / "repeats.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    assert [float(r["gap"]) for r in rows] == pytest.approx([float(r["final_value"]) - 20 for r in rows])
    assert parse_page(folder / "run.report" / "index.html").plots["problem-1"] == [
        "convergence", "ecdf", "final-values"]
    for value in ("nan", "-inf", "ten"):
        done = report(folder, f"--optimum={value}", check=False)
        assert done.returncode == 2 and done.stderr.endswith(f"--optimum: not a finite number: '{value}'\n")
    # Named, the evaluator's problem is that name everywhere, so two evaluators' exports stay apart.
    report(folder, "--problem-name", "wing drag", *PAGE_ONLY)
    with open(folder / "run.report" / "repeats.csv", newline="") as stream:
        assert {r["name"] for r in csv.DictReader(stream)} == {"wing drag"}
    assert [p.name for p in (folder / "run.report" / "ioh").glob("*/*.json")] == ["IOHprofiler_f21_wing_drag.json"]
    assert "Problem 21: wing drag" in "".join(parse_page(folder / "run.report" / "index.html").text)


def test_text_from_the_files_cannot_become_markup(tmp_path, lockstep):
    crafted = '<b onmouseover="x()">run</b>&amp;'
    folder = tmp_path / "<img src=x onerror=alert(1)>"
    run_program(lockstep, folder, script_with(output_prefix=crafted.replace("/", ""), posinit_filename=
                                             "</pre><script>alert(1)</script>", **SMALL))
    report(folder)
    prefix = crafted.replace("/", "")
    page_path = folder / (prefix + ".report") / "index.html"
    page = parse_page(page_path)
    assert page.active == []
    text = "".join(page.text)
    assert prefix in text and "</pre><script>alert(1)</script>" in text and str(folder) in text


def test_ioh_export_follows_the_format(small_run):
    folder, _ = small_run
    root = folder / "run.report" / "ioh" / "lockstep_pso_run"
    documents = sorted(root.glob("IOHprofiler_f*.json"))
    assert [d.name for d in documents] == ["IOHprofiler_f6_Rastrigin_two-dimensional_form.json",
                                           "IOHprofiler_f7_Branin.json"]
    blocks = history_blocks(folder / "run.history")
    for document in documents:
        data = json.loads(document.read_text())
        assert set(data) == {"version", "suite", "function_id", "function_name", "maximization", "algorithm",
                             "attributes", "scenarios"}
        assert tuple(int(x) for x in data["version"].split(".")) >= (0, 3, 3)
        assert data["maximization"] is False and data["attributes"] == ["evaluations", "raw_y"]
        assert set(data["algorithm"]) == {"name", "info"}
        (scenario,) = data["scenarios"]
        assert scenario["dimension"] == 2
        dat = (root / scenario["path"]).read_text()
        assert scenario["path"] == f"data_f{data['function_id']}_{document.stem.split('_', 2)[2]}/" \
                                   f"IOHprofiler_f{data['function_id']}_DIM2.dat"
        runs = dat.split("evaluations raw_y\n")[1:]
        assert dat.startswith("evaluations raw_y\n") and len(runs) == len(scenario["runs"]) == 3
        mine = [b for b in blocks if b[0] == data["function_id"]]
        for entry, text, (_, repeat, values) in zip(scenario["runs"], runs, mine):
            rows = [line.split(" ") for line in text.splitlines()]
            assert all(re.fullmatch(r"\d+", e) and re.fullmatch(r"-?\d\.\d{10}e[+-]\d\d", v) for e, v in rows)
            evaluations = [int(e) for e, _ in rows]
            ys = [float(v) for _, v in rows]
            assert evaluations[-1] == entry["evals"] == 10 * len(values)
            assert all(b < a for a, b in zip(ys, ys[1:-1])), "a row only where the best improves"
            improving = [(10 * (i + 1), float(v)) for i, v in enumerate(values)
                         if i == 0 or float(v) < min(float(x) for x in values[:i])]
            assert [(e, pytest.approx(y, rel=1e-10)) for e, y in improving] == list(zip(evaluations, ys))[
                : len(improving)]
            assert entry["instance"] == 1 and entry["best"]["y"] == float(values[-1])
            assert len(entry["best"]["x"]) == 2


@pytest.mark.parametrize("program_name", ["lockstep_pso", "freerun_pso"])
@pytest.mark.parametrize("changes, shown", [
    (dict(problem_repeats=0), {"lockstep_pso": "lockstep_pso", "freerun_pso": "freerun_pso"}),
    (dict(first_problem=5, last_problem=3), {"lockstep_pso": "unknown", "freerun_pso": "unknown"}),
])
def test_runs_without_repeats_report_empty(tmp_path, request, program_name, changes, shown):
    program = request.getfixturevalue("lockstep" if program_name == "lockstep_pso" else "freerun")
    run_program(program, tmp_path, script_with(**changes))
    report(tmp_path)
    assert (tmp_path / "run.report" / "repeats.csv").read_text().count("\n") == 1
    page = (tmp_path / "run.report" / "index.html").read_text()
    assert f"<dt>program</dt><dd>{shown[program_name]}</dd>" in page


def test_a_run_ended_by_sigterm_is_reported_partial(tmp_path, lockstep):
    # A long run, stopped once its solution file shows a few ended repeats.
    (tmp_path / "script2").write_text(script_with(first_problem=1, last_problem=3, problem_repeats=1000,
                                                  max_function_evaluations=20000, split_history_output=0))
    child = subprocess.Popen([lockstep], cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    solution = tmp_path / "run.solution"
    try:
        assert wait_for(lambda: solution.exists() and solution.read_text().count("Problem iteration") >= 3)
        child.send_signal(signal.SIGTERM)
        child.wait(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == -signal.SIGTERM
    ended = solution.read_text().count("Problem iteration")
    report(tmp_path)
    page = parse_page(tmp_path / "run.report" / "index.html")
    assert "Partial run" in "".join(page.text)
    with open(tmp_path / "run.report" / "repeats.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    # Every repeat whose block and history end were written; the one the
    # signal cut short, if its block made it but not its end marker, is left out.
    assert ended - 1 <= len(rows) <= ended and len(rows) >= 2
    assert [int(r["repeat"]) for r in rows] == list(range(1, len(rows) + 1))


def test_program_is_asked_for_when_the_files_do_not_tell(tmp_path):
    # Interrupted in its first problem, without a history: nothing that only one program writes.
    source = TEST_DATA / "golden" / "stop1_converge" / "freerun" / "files" / "run.solution"
    text = source.read_text()
    (tmp_path / "run.solution").write_text(text[: text.index("*" * 68)])
    done = report(tmp_path, check=False)
    assert done.returncode == 2
    assert done.stderr.endswith("run.solution: the files do not tell which program made the run: give --program "
                                "lockstep_pso or --program freerun_pso\n")
    report(tmp_path, "--program", "freerun_pso")
    with open(tmp_path / "run.report" / "repeats.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    assert [(r["program"], r["repeat"], r["converged"]) for r in rows] == [("freerun_pso", str(i), "1")
                                                                          for i in (1, 2, 3)]


def pdf_facts(path):
    """A PDF read as far as the test needs: its structure ends in a cross
    reference the trailer points to, its fonts are embedded, its page size."""
    data = pathlib.Path(path).read_bytes()
    assert data.startswith(b"%PDF-1.") and data.rstrip().endswith(b"%%EOF")
    offset = int(re.search(rb"startxref\s+(\d+)\s+%%EOF\s*$", data).group(1))
    assert data[offset:offset + 4] == b"xref"
    box = [float(v) for v in re.search(rb"/MediaBox\s*\[\s*([-\d.\s]+)\]", data).group(1).split()]
    return {"embedded": b"/FontFile2" in data, "width_cm": (box[2] - box[0]) / 72 * 2.54}


def svg_texts(path):
    import xml.etree.ElementTree as ElementTree
    root = ElementTree.parse(path).getroot()
    return ["".join(node.itertext()) for node in root.iter("{http://www.w3.org/2000/svg}text")]


def test_every_figure_is_a_pdf_and_an_svg_with_text_readable_at_column_width(small_run, tmp_path):
    folder, _ = small_run
    out = folder / "run.report"
    page_text = (out / "index.html").read_text()
    names = sorted(set(re.findall(r'href="figures/([^"]+)\.pdf"', page_text)))
    assert len(names) == 7 and set(re.findall(r'href="figures/([^"]+)\.svg"', page_text)) == set(names)
    for name in names:
        facts = pdf_facts(out / "figures" / f"{name}.pdf")
        assert facts["embedded"]
        assert facts["width_cm"] == pytest.approx(8.5, abs=0.05) or "ecdf" in name
        texts = svg_texts(out / "figures" / f"{name}.svg")
        label = {"convergence": "function evaluations", "ecdf": "fraction of (repeat, target) pairs",
                 "final-values": "repeat"}[next(k for k in ("convergence", "ecdf", "final-values") if k in name)]
        assert label in texts, (name, texts)
        if "ecdf" not in name:  # the gap axes are logarithmic: at least two labelled decades
            assert sum(t.startswith("10") for t in texts) >= 2, (name, texts)
    done = report(copy_run(folder, tmp_path / "run"), "--format", "png,bmp", check=False)
    assert done.returncode == 2 and "unknown figure format 'bmp'" in done.stderr


def compile_latex(folder, names):
    """pdflatex on a document that inputs each table file; its log on failure."""
    if shutil.which("pdflatex") is None:
        pytest.skip("pdflatex is not installed (tools/ensure_packages.sh latex)")
    body = "\n".join(rf"\input{{{name}}}" for name in names)
    (folder / "all-tables.tex").write_text("\\documentclass{article}\n\\usepackage{booktabs}\n"
                                           "\\begin{document}\n" + body + "\n\\end{document}\n")
    done = subprocess.run(["pdflatex", "-halt-on-error", "-interaction=nonstopmode", "all-tables.tex"],
                          cwd=folder, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout[-3000:]
    assert (folder / "all-tables.pdf").stat().st_size > 1000


def test_tables_are_latex_that_compiles_and_csv(small_run, tmp_path):
    folder, _ = small_run
    tables = folder / "run.report" / "tables"
    names = sorted(p.stem for p in tables.glob("*.tex"))
    assert names == ["overview", "problem-01-p6-targets", "problem-02-p7-targets"]
    with open(tables / "overview.csv", newline="") as stream:
        rows = list(csv.reader(stream))
    assert rows[0][:2] == ["problem", "name"] and [r[1] for r in rows[1:]] == [
        "Rastrigin, two-dimensional form", "Branin"]
    work = tmp_path / "latex"
    shutil.copytree(tables, work)
    compile_latex(work, names)


@pytest.mark.parametrize("program_name", ["lockstep_pso", "freerun_pso"])
def test_diversity_trace_is_drawn_per_problem(tmp_path, request, program_name):
    program = request.getfixturevalue("lockstep" if program_name == "lockstep_pso" else "freerun")
    run_program(program, tmp_path, script_with(**SMALL) + "topology = 2\ndiversity_output = 1\n")
    report(tmp_path)
    page = parse_page(tmp_path / "run.report" / "index.html")
    assert page.plots["problem-1"][-1] == "diversity" and page.plots["problem-2"][-1] == "diversity"
    # Without the trace (or with one the script did not ask for) there is no such figure.
    (tmp_path / "run.diversity").rename(tmp_path / "kept.diversity")
    report(tmp_path, *PAGE_ONLY)
    assert "diversity" not in parse_page(tmp_path / "run.report" / "index.html").plots["problem-1"]
