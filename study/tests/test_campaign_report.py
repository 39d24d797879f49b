"""pso_campaign report: results.csv of a tiny campaign checked whole, and the
comparison page read by a real HTML parser."""

import csv
import html.parser
import json
import shutil
import subprocess

import pytest
from scipy.stats import mannwhitneyu

from conftest import PSO_REPORT
from test_campaign_plan import campaign_tool, programs_dir, write_campaign  # noqa: F401
from test_report import compile_latex, layout_faults, pdf_facts, svg_texts

TINY = """programs = ["lockstep_pso"]
problems = [1, 3]
seeds = [1, 2]
[set]
problem_repeats = 2
max_function_evaluations = 1000
[[configuration]]
name = "reference"
[[configuration]]
name = "low"
initial_inertia = 0.5
[[configuration]]
name = "odd"
output_prefix = "<i>odd"
"""


@pytest.fixture(scope="module")
def reported(tmp_path_factory, programs_dir):
    folder = tmp_path_factory.mktemp("report")
    path = write_campaign(folder, TINY)
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    assert campaign_tool("run", path, "-j", "4").returncode == 0
    done = campaign_tool("report", path)
    assert done.returncode == 0, done.stderr
    return folder / "study", done, programs_dir


def history_finals(path):
    """Last value line of every #start#...#end# block of a history file."""
    finals, last = [], None
    for line in path.read_text().splitlines():
        if line.startswith("#start#"):
            last = None
        elif line.startswith("#end#"):
            finals.append(float(last))
        elif line.strip():
            last = line
    return finals


def test_results_table_has_a_row_per_repeat_with_the_varied_settings_and_the_repeat_figures(reported, tmp_path):
    campaign, done, programs = reported
    assert done.stdout.strip() == str(campaign / "report" / "index.html")
    rows = list(csv.reader((campaign / "results.csv").open()))
    header = rows[0]
    assert header[:3] == ["configuration", "initial_inertia", "output_prefix"]
    assert header[-1] == "run"
    catalogue = json.loads(subprocess.run([str(programs / "lockstep_pso"), "--catalogue"], capture_output=True,
                                          text=True, timeout=300).stdout)
    problems = {p["number"]: p for p in catalogue["problems"]}
    plan = json.loads((campaign / "campaign.json").read_text())
    varied = {"reference": ["0.9", "classic"], "low": ["0.5", "classic"], "odd": ["0.9", "<i>odd"]}
    expected = []
    for identifier in plan["runs"]:
        configuration, rest = identifier.split("/")
        # The repeat figures are pso_report's repeats.csv of the run folder, row
        # for row: of a copy, as the campaign is shared, and without figure files,
        # which the table does not come from.
        folder = shutil.copytree(campaign / "runs" / identifier, tmp_path / identifier)
        report = subprocess.run(["/usr/bin/python3", str(PSO_REPORT), str(folder), "--format", "none"],
                                capture_output=True, text=True, timeout=300)
        assert report.returncode == 0, report.stderr
        prefix = "<i>odd" if configuration == "odd" else "classic"
        repeats = list(csv.reader((folder / (prefix + ".report") / "repeats.csv").open()))
        assert repeats[0] == header[3:-1]
        finals = history_finals(folder / (prefix + ".history"))
        problem, seed = int(rest.split("-")[1][1:]), rest.split("-")[2][1:]
        assert len(repeats) - 1 == 2 == len(finals)
        for repeat, (row, final) in enumerate(zip(repeats[1:], finals), 1):
            assert row[:6] == ["lockstep_pso", str(problem), problems[problem]["name"],
                               str(problems[problem]["dimensions"]), str(repeat), seed]
            assert float(row[7]) == pytest.approx(final, abs=1e-12)
            assert float(row[8]) == pytest.approx(final - problems[problem]["exact_optimum"], abs=1e-11)
            expected.append([configuration] + varied[configuration] + row + [identifier])
    assert rows[1:] == expected


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.headings, self.svgs, self.text, self.tables = [], 0, [], []
        self._heading = None
        self._row = None

    def handle_starttag(self, tag, attributes):
        if tag == "h2":
            self._heading = ""
        elif tag == "svg":
            self.svgs += 1
        elif tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self._row = []
            self.tables[-1].append(self._row)
        elif tag in ("td", "th") and self._row is not None:
            self._row.append("")

    def handle_endtag(self, tag):
        if tag == "tr":
            self._row = None
        elif tag == "h2":
            self.headings.append(self._heading)
            self._heading = None

    def handle_data(self, data):
        self.text.append(data)
        if self._heading is not None:
            self._heading += data
        if self._row:
            self._row[-1] += data


def test_page_compares_every_configuration_with_the_reference_holm_corrected(reported):
    campaign, _, _ = reported
    text = (campaign / "report" / "index.html").read_text()
    page = Page()
    page.feed(text)
    assert "Problem 1: Griewank, two-dimensional form" in page.headings
    assert any(h.startswith("Problem 3: ") for h in page.headings)
    # The page says which optimum the gaps use.
    assert "optimum 3 (the function&#x27;s exact minimum, against which the gaps are measured)." in text
    # Three configurations on two problems: ranks, Friedman and the diagram.
    assert "Ranks over all problems" in page.headings
    assert "Friedman test" in text
    # Fixed-budget curves and an ECDF per problem, one pooled ECDF, the critical-difference diagram.
    assert page.svgs == 2 * 2 + 1 + 1
    # Text from the campaign is escaped, never markup.
    assert "<i>odd" not in text and "&lt;i&gt;odd" in text

    # p (Holm) of 'low' on problem 1, recomputed from results.csv.
    rows = list(csv.DictReader((campaign / "results.csv").open()))
    gaps = {(c, p): [float(r["gap"]) for r in rows if r["configuration"] == c and r["problem"] == p]
            for c in ("reference", "low", "odd") for p in ("1", "3")}
    p_values = sorted(mannwhitneyu(gaps[(c, p)], gaps[("reference", p)], alternative="two-sided").pvalue
                      for c in ("low", "odd") for p in ("1", "3"))
    holm = []
    for i, p in enumerate(p_values):
        holm.append(max(holm[-1] if holm else 0.0, min(1.0, (4 - i) * p)))
    wanted = dict(zip(p_values, holm))[mannwhitneyu(gaps[("low", "1")], gaps[("reference", "1")],
                                                    alternative="two-sided").pvalue]
    table = next(t for t in page.tables if len(t) == 5 and t[1] and t[1][0] == "configuration")
    low = next(row for row in table if row and row[0] == "low")
    # configuration, repeats, median final gap, final gap A12 and p (Holm), the
    # runtime order's A12 and p (Holm), verdict, then the targets.
    assert float(low[4]) == pytest.approx(wanted, rel=5e-3) or (wanted >= 0.9995 and low[4] == "1")
    assert low[7] in ("better", "worse", "no significant difference")
    # Problem 1 has an optimum: the verdict is the runtime order's.
    assert (float(low[5]) > 0.5) == (low[7] == "better") or low[7] == "no significant difference"
    assert table[2][0].startswith("reference") and table[2][7] == "reference"


@pytest.fixture(scope="module")
def half_done(tmp_path_factory, programs_dir):
    """A campaign of two configurations, one run each, reported before any
    run finished and again once one had (as if every run of the other failed)."""
    folder = tmp_path_factory.mktemp("half_done")
    path = write_campaign(folder, 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n'
                                  '[set]\nproblem_repeats = 2\n[vary]\ninitial_inertia = [0.9, 0.5]\n')
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    before = campaign_tool("report", path)
    results_before = (folder / "study" / "results.csv").exists()
    runs = folder / "study" / "runs"
    assert campaign_tool("exec", runs / "initial_inertia=0.5" / "lockstep_pso-p1-s1").returncode == 0
    after = campaign_tool("report", path)
    return folder / "study", before, results_before, after


def test_report_of_a_campaign_under_way_covers_the_finished_runs_and_says_so(half_done):
    campaign, before, results_before, after = half_done
    assert before.returncode == 2 and "no run has finished yet" in before.stderr
    assert not results_before
    assert after.returncode == 0
    assert "1 of the 2 runs are not finished" in after.stderr
    assert len((campaign / "results.csv").read_text().splitlines()) == 1 + 2  # the finished run's two repeats
    assert "1 of the 2 runs are not finished" in (campaign / "report" / "index.html").read_text()


def test_a_configuration_without_a_finished_run_on_a_problem_is_left_out_there(half_done):
    # The configuration whose run has not finished: the other is still compared and drawn.
    campaign, _, _, after = half_done
    assert after.returncode == 0, after.stderr
    page = (campaign / "report" / "index.html").read_text()
    assert "1 of the 2 runs are not finished" in page and page.count("<svg") == 3


@pytest.mark.parametrize("width", [1280, 1920])
def test_campaign_page_fits_its_width_in_chromium(reported, tmp_path, width):
    campaign, _, _ = reported
    assert layout_faults(campaign / "report" / "index.html", tmp_path, width) == []


def test_campaign_figures_tables_and_one_ioh_data_set_per_configuration(reported, tmp_path):
    campaign, _, _ = reported
    report = campaign / "report"
    names = sorted(p.stem for p in (report / "figures").glob("*.pdf"))
    assert names == ["all-problems-runtime-ecdf", "critical-difference-wide", "problem-01-fixed-budget",
                     "problem-01-runtime-ecdf", "problem-03-fixed-budget", "problem-03-runtime-ecdf"]
    for name in names:
        assert pdf_facts(report / "figures" / f"{name}.pdf")["embedded"]
        texts = svg_texts(report / "figures" / f"{name}.svg")
        # Every configuration is named in each figure, as text.
        assert {"reference", "low", "odd"} <= {t.split(" (")[0] for t in texts}, (name, texts)
    text = (report / "index.html").read_text()
    assert "own scale" in text and "median first recorded gap" in text
    tables = sorted(p.stem for p in (report / "tables").glob("*.tex"))
    assert tables == ["mean-ranks", "problem-01-comparison", "problem-01-runtimes", "problem-03-comparison",
                      "problem-03-runtimes", "winners"]
    work = tmp_path / "latex"
    shutil.copytree(report / "tables", work)
    compile_latex(work, tables)
    # One data set per configuration, each with both problems and all its repeats.
    sets = sorted(p.name for p in (report / "ioh").iterdir())
    assert sets == ["low", "odd", "reference"]
    for name in sets:
        documents = sorted((report / "ioh" / name).glob("*.json"))
        assert len(documents) == 2
        for document in documents:
            data = json.loads(document.read_text())
            assert len(data["scenarios"][0]["runs"]) == 2 * 2  # seeds x repeats
            dat = (document.parent / data["scenarios"][0]["path"]).read_text()
            assert dat.count("evaluations raw_y") == 4


def test_a_filtered_results_csv_gives_a_page_of_its_own(reported, tmp_path):
    campaign, _, _ = reported
    rows = list(csv.DictReader((campaign / "results.csv").open()))
    # Of problem 1, the first repeat of every run of two configurations.
    chosen = [r for r in rows if r["configuration"] != "odd" and r["problem"] == "1" and r["repeat"] == "1"]
    filtered = tmp_path / "two.csv"
    with filtered.open("w", newline="") as stream:
        writer = csv.DictWriter(stream, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(chosen)
    # The campaign reported again: its page, not its figure files, is what tells.
    done = campaign_tool("report", campaign.parent / "study.toml", "--results", filtered, "--format", "none")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str(tmp_path / "two.report" / "index.html")
    page = Page()
    page.feed((tmp_path / "two.report" / "index.html").read_text())
    assert "Problem 1: Griewank, two-dimensional form" in page.headings
    assert not any(h.startswith("Problem 3") for h in page.headings)
    table = next(t for t in page.tables if len(t) > 1 and t[1] and t[1][0] == "configuration")
    assert [row[0] for row in table[2:]] == ["reference (reference)", "low"]
    assert [row[1] for row in table[2:]] == ["2", "2"]
    (tmp_path / "bad.csv").write_text("configuration,problem\nx,1\n")
    done = campaign_tool("report", campaign.parent / "study.toml", "--results", tmp_path / "bad.csv")
    assert done.returncode == 2 and "not a campaign's results.csv (no repeat column)" in done.stderr


def test_every_configuration_tied_for_the_best_is_named():
    from pso_study.campaign import compare, page
    from pso_study.runs import RepeatRow

    def cell(finals, hits, particles=10, program="lockstep_pso"):
        c = compare.Cell(targets=[1e-3], band=1e-3, optimum=0.0, name="sphere", dimensions=2,
                         particles=particles, program=program)
        for final, hit in zip(finals, hits):
            c.rows.append(RepeatRow(program, 1, "sphere", 2, len(c.rows) + 1, 1, 1000, final, final, hit < 1e9,
                                    None, "history"))
            c.target_hits.append([hit])
        return c
    inf = float("inf")
    cells = {(("a", "lockstep_pso"), 1): cell([0.0, 0.0], [200, 300]),
             (("b", "lockstep_pso"), 1): cell([0.0, 0.0], [205, 300]),      # aRT 252.5 vs 250: one iteration
             (("c", "lockstep_pso"), 1): cell([0.0, 0.0, 1e-4], [100, 150, inf]),
             (("d", "lockstep_pso"), 1): cell([1e-5, 1e-5], [400, 400])}
    algorithms = [(key, key[0]) for key, _ in cells]
    table = page.winners_table(cells, algorithms, [1], [])
    problem, name, lowest, at_tolerance, _ = (c.text for c in table.rows[0])
    assert lowest == "a, b, c"           # median final gap 0 for three of the four
    assert at_tolerance == "a, b"        # c reaches the tolerance less often; a and b tie within a step
    assert compare.tied_best([250.0, 252.5, 400.0], compare.art_tolerance(*cells.values())) == {0, 1}


def test_named_external_problems_are_problems_of_their_own(tmp_path, programs_dir):
    # Two evaluators through problem 21, one deep in a folder whose path is too
    # long for a text value: each is a problem of the plan, the table, the page
    # and the statistics, under its name, with its own optimum where given.
    deep = tmp_path / ("evaluators-" + "x" * 80)
    deep.mkdir()
    for folder, name, shift in ((tmp_path, "bowl.sh", 1), (deep, "ridge.sh", 3)):
        (folder / name).write_text("#!/bin/sh\ni=$PSO_PARTICLE_INDEX\nawk '{ s = 0; for (k = 1; k <= NF; k++) "
                                   f"s += ($k - {shift}) * ($k - {shift}); printf \"%.12e\\n\", s }}' "
                                   "\"design_vector$i.txt\" > \"result_fitness$i.txt\"\n")
        (folder / name).chmod(0o755)
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nseeds = [1, 2]\n'
                                    '[set]\nproblem_repeats = 2\nmax_function_evaluations = 50\n'
                                    'amount_of_particles = 5\n'
                                    '[[configuration]]\nname = "a"\n[[configuration]]\nname = "b"\n'
                                    'initial_inertia = 0.5\n'
                                    '[[problem]]\nname = "bowl"\nexecutable_filename = "bowl.sh"\noptimum = 0\n'
                                    '[[problem]]\nname = "ridge"\nexecutable_filename = "%s/ridge.sh"\n'
                                    % deep.name)
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    runs = tmp_path / "study" / "runs"
    assert sorted(p.name for p in (runs / "a").iterdir()) == [
        "lockstep_pso-bowl-s1", "lockstep_pso-bowl-s2", "lockstep_pso-ridge-s1", "lockstep_pso-ridge-s2"]
    ridge = runs / "a" / "lockstep_pso-ridge-s1"
    assert (ridge / "evaluator").resolve() == (deep / "ridge.sh").resolve()
    assert "executable_filename = ./evaluator" in (ridge / "script2").read_text()
    done = campaign_tool("run", path, "-j", "4")
    assert done.returncode == 0, done.stderr
    done = campaign_tool("report", path)
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader((tmp_path / "study" / "results.csv").open()))
    assert {(r["problem"], r["name"]) for r in rows} == {("21", "bowl"), ("21", "ridge")}
    bowl = [r for r in rows if r["name"] == "bowl"]
    assert all(float(r["gap"]) == pytest.approx(float(r["final_value"])) for r in bowl)
    assert all(r["gap"] == "" for r in rows if r["name"] == "ridge")    # no optimum given: raw values
    page = Page()
    page.feed((tmp_path / "study" / "report" / "index.html").read_text())
    assert [h for h in page.headings if h.startswith("Problem")] == [
        "Problem bowl (the evaluator's problem 21)", "Problem ridge (the evaluator's problem 21)"]
    # Each named problem is compared (both configurations) and is its own IOH function.
    winners = next(t for t in page.tables if t and t[0] and t[0][0] == "problem")
    assert [row[0] for row in winners[1:]] == ["bowl", "ridge"]
    documents = sorted(p.name for p in (tmp_path / "study" / "report" / "ioh" / "a").glob("*.json"))
    assert documents == ["IOHprofiler_f101_bowl.json", "IOHprofiler_f102_ridge.json"]


def test_diversity_is_plotted_per_configuration_where_the_runs_trace_it(tmp_path, programs_dir):
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nproblems = [1, 3]\nseeds = [1]\n'
                                    '[set]\nproblem_repeats = 2\nmax_function_evaluations = 300\n'
                                    'diversity_output = 1\n[vary]\ntopology = [0, 3]\n')
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    assert campaign_tool("run", path, "-j", "4").returncode == 0
    # Problem 1's runs lose their trace: only problem 3 is drawn.
    for trace in (tmp_path / "study" / "runs").glob("*/lockstep_pso-p1-s1/*.diversity"):
        trace.unlink()
    done = campaign_tool("report", path)
    assert done.returncode == 0, done.stderr
    page = (tmp_path / "study" / "report" / "index.html").read_text()
    assert page.count("Diversity: the median") == 1
    assert page.index("Diversity: the median") > page.index('id="problem-3"')


def test_a_page_of_one_run_gives_the_numbers_of_that_runs_report(reported, tmp_path):
    """pso_report is the one-configuration case: a campaign page of the rows
    of one run shows its success rates and aRTs, lists its repeats and
    exports its IOHprofiler data as pso_report does of the run folder."""
    campaign, _, programs = reported
    rows = list(csv.DictReader((campaign / "results.csv").open()))
    run = "reference/lockstep_pso-p1-s1"
    chosen = tmp_path / "one.csv"
    with chosen.open("w", newline="") as stream:
        writer = csv.DictWriter(stream, fieldnames=list(rows[0]), lineterminator="\n")
        writer.writeheader()
        writer.writerows(r for r in rows if r["run"] == run)
    done = campaign_tool("report", campaign.parent / "study.toml", "--results", chosen, "--format", "none")
    assert done.returncode == 0, done.stderr
    folder = tmp_path / "run"
    shutil.copytree(campaign / "runs" / run, folder)
    # Without the run's own log the report writes its export from the history, as the page does.
    prefix = next(folder.glob("*.solution")).stem
    shutil.rmtree(folder / f"{prefix}-ioh")
    done = subprocess.run(["/usr/bin/python3", str(PSO_REPORT), str(folder), "--programs", str(programs),
                           "--format", "none"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    report, page = folder / f"{prefix}.report", tmp_path / "one.report"
    repeats = list(csv.DictReader((report / "repeats.csv").open()))
    assert [{k: r[k] for k in repeats[0]} for r in rows if r["run"] == run] == repeats
    targets = list(csv.DictReader((report / "tables" / "problem-01-p1-targets.csv").open()))
    compared = next(csv.DictReader((page / "tables" / "problem-01-comparison.csv").open()))
    shown = [(v.rstrip("*"), compared[k.replace("success", "aRT")].rstrip("*")) for k, v in compared.items()
             if k.endswith(": success")]
    assert len(shown) == 5 and shown == [(t["success rate"], t["aRT (evaluations)"]) for t in targets]
    ours = report / "ioh" / f"lockstep_pso_{prefix}"
    theirs = page / "ioh" / "reference"
    written = sorted(p.relative_to(ours) for p in ours.rglob("*.dat"))
    assert written and written == sorted(p.relative_to(theirs) for p in theirs.rglob("*.dat"))
    for dat in ours.rglob("*.dat"):
        assert dat.read_text() == (theirs / dat.relative_to(ours)).read_text()
    for document in ours.glob("*.json"):
        mine, other = json.loads(document.read_text()), json.loads((theirs / document.name).read_text())
        assert mine["scenarios"] == other["scenarios"] and mine["function_name"] == other["function_name"]
