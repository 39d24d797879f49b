"""pso_campaign report: results.csv of a tiny campaign checked whole, and the
comparison page read by a real HTML parser."""

import csv
import html.parser
import json
import subprocess

import pytest
from scipy.stats import mannwhitneyu

from conftest import PSO_REPORT
from test_campaign_plan import campaign_tool, programs_dir, write_campaign  # noqa: F401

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


def test_results_table_has_a_row_per_repeat_with_the_varied_settings_and_the_repeat_figures(reported):
    campaign, done, programs = reported
    assert done.stdout.strip() == str(campaign / "report" / "index.html")
    rows = list(csv.reader((campaign / "results.csv").open()))
    header = rows[0]
    assert header[:3] == ["configuration", "initial_inertia", "output_prefix"]
    assert header[-1] == "run"
    catalogue = json.loads(subprocess.run([str(programs / "lockstep_pso"), "--catalogue"], capture_output=True,
                                          text=True).stdout)
    problems = {p["number"]: p for p in catalogue["problems"]}
    plan = json.loads((campaign / "campaign.json").read_text())
    varied = {"reference": ["0.9", "classic"], "low": ["0.5", "classic"], "odd": ["0.9", "<i>odd"]}
    expected = []
    for identifier in plan["runs"]:
        configuration, rest = identifier.split("/")
        folder = campaign / "runs" / identifier
        # The repeat figures are pso_report's repeats.csv of the run folder, row for row.
        report = subprocess.run(["/usr/bin/python3", str(PSO_REPORT), str(folder)], capture_output=True, text=True)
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
    # An ECDF per problem, one pooled, the critical-difference diagram.
    assert page.svgs == 2 + 1 + 1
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
    table = next(t for t in page.tables if t and t[0] and t[0][0] == "configuration" and len(t) == 5)
    low = next(row for row in table if row and row[0] == "low")
    # configuration, repeats, median final gap, A12, p (Holm), verdict, then the targets.
    assert float(low[4]) == pytest.approx(wanted, rel=5e-3) or (wanted >= 0.9995 and low[4] == "1")
    assert low[5] in ("better", "worse", "no significant difference")
    assert (float(low[3]) > 0.5) == (low[5] == "better") or low[5] == "no significant difference"
    assert table[2][0].startswith("reference") and table[2][5] == "reference"


def test_report_of_a_campaign_under_way_covers_the_finished_runs_and_says_so(tmp_path, programs_dir):
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1, 2]\n'
                                    '[set]\nproblem_repeats = 1\n')
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    done = campaign_tool("report", path)
    assert done.returncode == 2 and "no run has finished yet" in done.stderr
    assert not (tmp_path / "study" / "results.csv").exists()

    assert campaign_tool("exec", tmp_path / "study" / "runs" / "base" / "lockstep_pso-p1-s1").returncode == 0
    done = campaign_tool("report", path)
    assert done.returncode == 0
    assert "1 of the 2 runs are not finished" in done.stderr
    assert len((tmp_path / "study" / "results.csv").read_text().splitlines()) == 1 + 1
    assert "1 of the 2 runs are not finished" in (tmp_path / "study" / "report" / "index.html").read_text()


def test_a_configuration_without_a_finished_run_on_a_problem_is_left_out_there(tmp_path, programs_dir):
    # Say every run of one configuration failed: the others are still compared and drawn.
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n'
                                    '[set]\nproblem_repeats = 2\n[vary]\ninitial_inertia = [0.9, 0.5]\n')
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    runs = tmp_path / "study" / "runs"
    assert campaign_tool("exec", runs / "initial_inertia=0.5" / "lockstep_pso-p1-s1").returncode == 0
    done = campaign_tool("report", path)
    assert done.returncode == 0, done.stderr
    page = (tmp_path / "study" / "report" / "index.html").read_text()
    assert "1 of the 2 runs are not finished" in page and page.count("<svg") == 2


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
