"""The study tools under hostile input: campaigns of named problems only
whose settings would write outside the run folders, published data sets
whose index files name files outside the data set (absolute, "../", a FIFO,
a device), an archive that extracts to more than the limit, a '$' in an
algorithm's name, and signals while an archive is extracted. Each case
checks the message, the exit status, that nothing outside the work folder
changed and that no process is left."""

import html
import io
import json
import os
import shutil
import signal
import subprocess
import tarfile
import tempfile
from pathlib import Path

import pytest

from conftest import PSO_REPORT, program_path, run_program, script_with
from test_campaign_plan import campaign_tool, programs_dir, write_campaign  # noqa: F401
from test_campaign_run import processes_inside, wait_for

from pso_study import archive

# A valid .dat of one run: were it read, the data set would be accepted.
SECRET_DAT = "% SECRET header line\n1 4.0e+01 4.0e+01\n100 1.0e-01 1.0e-01\n"


def info_text(data_file, algorithm="X", dimension=5):
    return (f"funcId = 1, DIM = {dimension}, Precision = 1.000e-08, algId = '{algorithm}'\n% comment\n"
            f"{data_file}, 1:100|1.0e-01\n")


def ioh_text(data_path, algorithm='{"name": "alg", "info": ""}'):
    return ('{"version": "0.3.23", "suite": "BBOB", "function_id": 1, "function_name": "Sphere", '
            '"algorithm": %s, "scenarios": [{"dimension": 5, "path": %s, "runs": [{"instance": 1, "evals": 100}]}]}'
            % (algorithm, json.dumps(data_path)))


def tgz(path, files):
    """An archive of NAME -> text members."""
    with tarfile.open(path, "w:gz") as out:
        for name, text in files.items():
            data = text.encode()
            member = tarfile.TarInfo(name)
            member.size = len(data)
            out.addfile(member, io.BytesIO(data))
    return path


def snapshot(folder):
    """Every entry under FOLDER with its size and modification time."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            facts = os.lstat(path)
            found[path] = (facts.st_mode, facts.st_size, facts.st_mtime_ns)
    return found


@pytest.fixture(scope="module")
def work():
    folder = Path(tempfile.mkdtemp(prefix="pso_hostile_", dir="/tmp"))
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="module")
def bbob_run(work):
    """A BBOB run of function 1 in 5-D, its report not made: read only."""
    folder = work / "run"
    run_program(program_path("lockstep_pso"), folder,
                script_with(first_problem=1, last_problem=1, problem_dimensions=5, history_output=1,
                            tolerance="1e-8") + "problem_suite = 1\n")
    return folder


@pytest.fixture(scope="module")
def data_sets(work):
    """The hostile data sets, name -> path; a valid .dat outside each (in
    the work folder) that must never be read."""
    root = work / "sets"
    root.mkdir()
    secret = work / "secret.dat"
    secret.write_text(SECRET_DAT)
    sets = {}

    def folder(name, files):
        path = root / name
        path.mkdir()
        for relative, text in files.items():
            (path / relative).parent.mkdir(parents=True, exist_ok=True)
            (path / relative).write_text(text)
        sets[name] = path
        return path

    folder("info-absolute", {"f1.info": info_text(str(secret))})
    folder("info-up", {"f1.info": info_text("../../secret.dat")})
    folder("info-backslash-up", {"f1.info": info_text("..\\..\\secret.dat")})
    fifo = folder("info-fifo", {"f1.info": info_text("data/f1.dat")})
    (fifo / "data").mkdir()
    os.mkfifo(fifo / "data" / "f1.dat")
    link = folder("info-link-out", {"f1.info": info_text("f1.dat")})
    os.symlink(secret, link / "f1.dat")
    folder("json-device", {"IOHprofiler_f1_Sphere.json": ioh_text("/dev/zero")})
    folder("json-up", {"alg/IOHprofiler_f1_Sphere.json": ioh_text("../../../secret.dat")})
    device = folder("json-device-link", {"IOHprofiler_f1_Sphere.json": ioh_text("f1.dat")})
    os.symlink("/dev/zero", device / "f1.dat")
    outside = folder("info-index-link-out", {})
    (work / "f1.info").write_text(info_text(str(secret)))
    os.symlink(work / "f1.info", outside / "f1.info")
    fifo = root / "json-fifo-index"
    fifo.mkdir()
    os.mkfifo(fifo / "IOHprofiler_f1_Sphere.json")
    sets["json-fifo-index"] = fifo
    folder("json-algorithm-text", {"IOHprofiler_f1_Sphere.json": ioh_text("f1.dat", '"a text, not a table"'),
                                   "f1.dat": "evaluations raw_y\n1 1.0\n"})
    folder("json-not-numbers", {"IOHprofiler_f1_Sphere.json": ioh_text("f1.dat"),
                                "f1.dat": "evaluations raw_y\nroot:x:0:0:SECRET\n"})
    # The temporary folder lies in the work folder (TMPDIR): "../../secret.dat" leaves the extraction.
    sets["archive-up"] = tgz(root / "up.tgz", {"f1.info": info_text("../../secret.dat")})
    sets["archive-absolute"] = tgz(root / "absolute.tgz", {"f1.info": info_text(str(secret))})
    sets["archive-bomb"] = tgz(root / "bomb.tgz", {"f1.info": info_text("f1.dat"),
                                                   "f1.dat": "% zeros\n" + "0" * (3 << 20)})
    return sets


def report(run_folder, data_set, *options, tmp):
    return subprocess.run(["/usr/bin/python3", str(PSO_REPORT), str(run_folder), "--reference", str(data_set),
                           *options], capture_output=True, text=True, timeout=120, cwd=tmp,
                          env={**os.environ, "TMPDIR": str(tmp)})


HOSTILE = [
    # (case, data set, extra options, fragments of the one line)
    (".info naming an absolute path", "info-absolute", (), ("f1.info", "outside the data set's folder")),
    (".info naming ../", "info-up", (), ("outside the data set's folder",)),
    (".info naming ..\\ as COCO's Windows paths do", "info-backslash-up", (), ("outside the data set's folder",)),
    (".info naming a FIFO", "info-fifo", (), ("not a regular file",)),
    (".info naming a link to a file outside", "info-link-out", (), ("outside the data set's folder",)),
    (".info that is a link to one outside", "info-index-link-out", (), ("f1.info", "a link to a file outside")),
    ("JSON path /dev/zero", "json-device", (), ("IOHprofiler_f1_Sphere.json", "outside the data set's folder")),
    ("JSON path ../", "json-up", (), ("outside the data set's folder",)),
    ("JSON path a link to a device", "json-device-link", (), ("outside the data set's folder",)),
    ("JSON index that is a FIFO", "json-fifo-index", (), ("not a regular file",)),
    ("JSON algorithm that is no table", "json-algorithm-text", (), ("not an IOHprofiler data set",)),
    ("JSON data of no numbers", "json-not-numbers", (), ("f1.dat:2", "not an 'evaluations value' line")),
    ("archive .info naming ../", "archive-up", (), ("up.tgz:f1.info", "outside the data set's folder")),
    ("archive .info naming an absolute path", "archive-absolute", (), ("outside the data set's folder",)),
    ("archive past the size limit", "archive-bomb", ("--reference-limit", "1M"),
     ("bomb.tgz", "more than 1048576 bytes", "--reference-limit")),
]


@pytest.mark.parametrize("case, name, options, fragments", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_a_hostile_data_set_is_refused_in_one_line_reading_nothing_outside(work, bbob_run, data_sets, tmp_path,
                                                                          case, name, options, fragments):
    before_work = snapshot(work)
    done = report(bbob_run, data_sets[name], *options, tmp=tmp_path)
    assert done.returncode == 2, done.stderr
    assert done.stderr.startswith("pso_report: --reference: ") and done.stderr.count("\n") == 1, done.stderr
    for fragment in fragments:
        assert fragment in done.stderr
    assert "SECRET" not in done.stderr and "root:" not in done.stderr and done.stdout == ""
    # Nothing written anywhere: not in the run folder, not in the work folder, no temporary folder left
    # (TMPDIR of the command).
    assert snapshot(work) == before_work
    assert os.listdir(tmp_path) == []
    assert processes_inside(work) == [] and processes_inside(tmp_path) == []


def test_too_many_members_stop_the_extraction(tmp_path, monkeypatch):
    monkeypatch.setattr(archive, "MEMBER_LIMIT", 3)
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    path = tgz(tmp_path / "many.tgz", {"f%d.info" % k: "" for k in range(5)})
    with pytest.raises(archive.ArchiveError, match="more than 3 members"):
        archive.read_reference(str(path))
    assert os.listdir(tmp_path) == ["many.tgz"]


def test_a_dollar_in_the_algorithm_name_is_drawn_as_it_stands(work, bbob_run, tmp_path):
    run = tmp_path / "run"
    shutil.copytree(bbob_run, run)
    data_set = tmp_path / "set"
    (data_set / "data").mkdir(parents=True)
    (data_set / "f1.info").write_text(info_text("data/f1.dat", algorithm="PSO $\\frac{$ x"))
    (data_set / "data" / "f1.dat").write_text(SECRET_DAT)
    done = report(run, data_set, "--format", "svg", tmp=tmp_path)
    assert done.returncode == 0, done.stderr
    page = html.unescape((run / "run.report" / "index.html").read_text())
    assert "aRT of PSO $\\frac{$ x (1 runs)" in page
    figure = next((run / "run.report" / "figures").glob("problem-*-runtime-ecdf.svg")).read_text()
    assert "PSO $\\frac{$ x (published)" in html.unescape(figure)
    assert processes_inside(tmp_path) == []


@pytest.fixture(scope="module")
def slow_archive(work):
    """An archive of many empty members: its extraction lasts long enough
    for a signal to find it under way."""
    path = work / "many.tgz"
    with tarfile.open(path, "w:gz") as out:
        for k in range(50000):
            member = tarfile.TarInfo("data/f%d.dat" % k)
            out.addfile(member)
    return path


@pytest.mark.parametrize("signal_number, status, said", [(signal.SIGTERM, -signal.SIGTERM, ""),
                                                          (signal.SIGINT, 130, "interrupted")],
                         ids=["SIGTERM", "SIGINT"])
def test_a_signal_during_extraction_leaves_no_temporary_folder(work, bbob_run, slow_archive, tmp_path,
                                                               signal_number, status, said):
    before = snapshot(work)
    tool = subprocess.Popen(["/usr/bin/python3", str(PSO_REPORT), str(bbob_run), "--reference", str(slow_archive)],
                            cwd=tmp_path, env={**os.environ, "TMPDIR": str(tmp_path)},
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # Under way: the temporary folder holds its first members.
        assert wait_for(lambda: any(Path(root).name == "data" and files for root, _, files in os.walk(tmp_path))
                        or tool.poll() is not None)
        assert tool.poll() is None, "the extraction ended before the signal"
        tool.send_signal(signal_number)
        out, err = tool.communicate(timeout=60)
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    assert tool.returncode == status, err
    assert said in err and out == ""
    assert os.listdir(tmp_path) == []
    assert snapshot(work) == before and processes_inside(tmp_path) == []


# ----------------------------------------------- campaigns of named problems only

EVALUATOR = """#!/bin/sh
awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf "%.12e\\n", s }' \\
    "design_vector$PSO_PARTICLE_INDEX.txt" > "result_fitness$PSO_PARTICLE_INDEX.txt"
"""
NAMED_ONLY = ('programs = ["lockstep_pso"]\nseeds = [1, 2]\n[set]\nproblem_repeats = 1\n'
              'max_function_evaluations = 40\namount_of_particles = 4\n%s'
              '[[problem]]\nname = "bowl"\nexecutable_filename = "bowl.sh"\noptimum = 0\n')
NAMED_REFUSED = [
    # (case, [set] entries, fragments of the one line)
    ("prefix three levels up", 'output_prefix = "../../../escaped"\n',
     ("problem 'bowl'", "output_prefix", "../../../escaped", "run folder")),
    ("journal three levels up", 'evaluation_journal = "../../../shared.journal"\n',
     ("problem 'bowl'", "evaluation_journal", "../../../shared.journal", "run folder")),
    ("absolute journal", 'evaluation_journal = "HOME/shared.journal"\n', ("evaluation_journal", "shared.journal")),
    ("relative bounds of the base script leaving the run folder",
     'use_external_bounds_file = 1\nbounds_filename = "../../../bounds.txt"\n',
     ("bounds_filename", "../../../bounds.txt", "outside the run folder")),
]


@pytest.mark.parametrize("case, entries, fragments", NAMED_REFUSED, ids=[r[0] for r in NAMED_REFUSED])
def test_a_campaign_of_named_problems_only_is_refused_settings_that_leave_the_run_folder(
        tmp_path, programs_dir, case, entries, fragments):  # noqa: F811
    home = tmp_path / "home"
    home.mkdir()
    (home / "bowl.sh").write_text(EVALUATOR)
    (home / "bowl.sh").chmod(0o755)
    (home / "bounds.txt").write_text("-5 5\n")
    path = write_campaign(home, NAMED_ONLY % entries.replace("HOME", str(home)))
    before = snapshot(tmp_path)
    for command in ("plan", "run"):
        done = campaign_tool(command, path, "--programs", programs_dir, cwd=home, timeout=120)
        assert done.returncode == 2, done.stderr
        assert done.stderr.startswith("pso_campaign: ") and done.stderr.count("\n") == 1, done.stderr
        for fragment in fragments:
            assert fragment in done.stderr
        assert done.stdout == ""
        assert snapshot(tmp_path) == before  # no campaign folder, no escaped file, no journal
    assert processes_inside(tmp_path) == []


def test_a_campaign_of_named_problems_with_plain_names_plans(tmp_path, programs_dir):  # noqa: F811
    (tmp_path / "bowl.sh").write_text(EVALUATOR)
    (tmp_path / "bowl.sh").chmod(0o755)
    path = write_campaign(tmp_path, NAMED_ONLY % 'output_prefix = "bowlrun"\nevaluation_journal = "own.journal"\n')
    done = campaign_tool("plan", path, "--programs", programs_dir, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    script = (tmp_path / "study" / "runs" / "base" / "lockstep_pso-bowl-s1" / "script2").read_text()
    assert "output_prefix = bowlrun" in script and "evaluation_journal = own.journal" in script


# ------------------------------------------------ campaigns of many configurations

MANY = 101


@pytest.fixture(scope="module")
def many_configurations(tmp_path_factory, programs_dir):  # noqa: F811
    """A campaign varying one setting over MANY values on two problems,
    reported once: read only."""
    home = tmp_path_factory.mktemp("many")
    values = ", ".join("%.3f" % (0.3 + 0.005 * k) for k in range(MANY))
    path = write_campaign(home, 'programs = ["lockstep_pso"]\nproblems = [1, 3]\nseeds = [1]\n[set]\n'
                                'problem_repeats = 2\nmax_function_evaluations = 100\namount_of_particles = 5\n'
                                '[vary]\ninitial_inertia = [%s]\n' % values)
    done = campaign_tool("run", path, "--programs", programs_dir, "-j", "4", timeout=600)
    assert done.returncode == 0, done.stderr[-2000:]
    done = campaign_tool("report", path, "--format", "svg", timeout=600)
    assert done.returncode == 0, done.stderr[-2000:]
    return home / "study" / "report"


def test_a_figure_of_more_configurations_than_a_legend_holds_draws_the_groups_medians(many_configurations):
    from pso_study.campaign.compare import GROUPS_AT_MOST
    size = -(-MANY // GROUPS_AT_MOST)
    groups = -(-MANY // size)
    page = html.unescape((many_configurations / "index.html").read_text())
    for name in ("problem-01-fixed-budget", "problem-03-runtime-ecdf", "all-problems-runtime-ecdf"):
        figure = html.unescape((many_configurations / "figures" / (name + ".svg")).read_text())
        # A legend entry per group, each named by its first and last configuration.
        assert figure.count("initial_inertia=") == groups, name
        assert "initial_inertia=0.3 … %s" % repr(round(0.3 + 0.005 * (size - 1), 3)) in figure
    assert page.count("The %d configurations are more than a legend can name" % MANY) == 5
    # The diagram of 101 labels gives way to the table of mean ranks.
    assert not (many_configurations / "figures" / "critical-difference.svg").exists()
    assert "No critical-difference diagram: its %d labels" % MANY in page
    assert (many_configurations / "tables" / "mean-ranks.csv").exists()
    # Every configuration stays in the tables; the page stays small.
    assert page.count("initial_inertia=0.8<") + page.count("initial_inertia=0.8 ") >= 3
    assert (many_configurations / "index.html").stat().st_size < 2_000_000


def test_group_lines_are_the_median_of_their_members():
    import numpy as np

    from pso_study.campaign.compare import grouped_lines, line_groups

    algorithms = [(("c%d" % k, "lockstep_pso"), "w=%d v=1" % k) for k in range(40)]
    groups = line_groups(algorithms)
    assert line_groups(algorithms[:24]) is None
    assert [len(members) for _, members, _ in groups] == [3] * 13 + [1]
    assert [label for label, _, _ in groups][:2] == ["w=0 v=1 … 2", "w=3 v=1 … 5"]
    assert groups[-1][0] == "w=39 v=1"
    keys = [key for key, _ in algorithms]
    lines = [("w=%d" % k, np.array([k, 2.0 * k, np.nan]), np.array([k + 1.0] * 3), {"color": "x"}) for k in range(40)]
    drawn = grouped_lines(lines[1:], keys[1:], groups)  # a configuration without a line
    assert len(drawn) == 14 and drawn[0][0] == "w=0 v=1 … 2" and drawn[0][3] == groups[0][2]
    np.testing.assert_array_equal(drawn[0][1], [1.5, 3.0, np.nan])
    np.testing.assert_array_equal(drawn[1][1], [4.0, 8.0, np.nan])
    np.testing.assert_array_equal(drawn[1][2], [5.0, 5.0, 5.0])
