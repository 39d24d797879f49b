"""pso_campaign plan: the folders and scripts of a grid, bad campaign files,
planning again."""

import json
import os
import pathlib
import subprocess

import pytest

from conftest import SOURCE_TREE, STUDY, program_path
from pso_study.campaign.file import ScriptTemplate

PSO_CAMPAIGN = STUDY / "bin" / "pso_campaign"
BASE = (SOURCE_TREE / "examples" / "classic_sweep" / "script2").read_text()


def script_values(text):
    values = {}
    for line in text.splitlines():
        keyword, _, value = line.partition("=")
        values[keyword.strip()] = value.strip()
    return values


@pytest.fixture(scope="session")
def programs_dir(tmp_path_factory):
    """A folder holding both built programs, as --programs takes it."""
    folder = tmp_path_factory.mktemp("programs")
    for name in ("lockstep_pso", "freerun_pso"):
        os.symlink(program_path(name), folder / name)
    return folder


def campaign_tool(*arguments, cwd=None, timeout=300, **options):
    return subprocess.run(["/usr/bin/python3", str(PSO_CAMPAIGN), *map(str, arguments)], cwd=cwd,
                          capture_output=True, text=True, timeout=timeout, **options)


def write_campaign(folder, body, base=BASE, name="study.toml"):
    folder = pathlib.Path(folder)
    (folder / "base.script2").write_text(base)
    path = folder / name
    path.write_text('base = "base.script2"\n' + body)
    return path


GRID = """programs = ["lockstep_pso", "freerun_pso"]
problems = [3, 1]
seeds = [7, 8]
[set]
problem_repeats = 2
max_function_evaluations = 990
amount_of_particles = 20
[vary]
initial_inertia = [0.9, 0.6]
"""


def test_plan_of_a_grid_makes_a_folder_and_script_per_run(tmp_path, programs_dir):
    path = write_campaign(tmp_path, GRID)
    done = campaign_tool("plan", path, "--programs", programs_dir)
    assert done.returncode == 0, done.stderr
    # 2 configurations x 2 programs x 2 problems x 2 seeds; each run at most
    # 2 repeats of 990 evaluations, lockstep_pso ending at the next whole swarm.
    assert "16 runs" in done.stdout
    assert "at most %d evaluations" % (8 * 2 * 1000 + 8 * 2 * 990) in done.stdout
    runs = tmp_path / "study" / "runs"
    found = sorted(str(p.relative_to(runs)) for p in runs.glob("*/*") if p.is_dir())
    expected = sorted("initial_inertia=%s/%s-p%d-s%d" % (w, program, problem, seed)
                      for w in ("0.9", "0.6") for program in ("lockstep_pso", "freerun_pso")
                      for problem in (3, 1) for seed in (7, 8))
    assert found == expected

    base = script_values(BASE)
    base_keys = [line.partition("=")[0].strip() for line in BASE.splitlines()]
    plan = json.loads((tmp_path / "study" / "campaign.json").read_text())
    assert plan["runs"][0] == "initial_inertia=0.9/lockstep_pso-p3-s7"
    for run in expected:
        inertia, rest = run.split("/")
        program, problem, seed = rest.split("-")
        text = (runs / run / "script2").read_text()
        # The base's entries in their order, only the campaign's values changed;
        # the field logs and the repeat summary asked for at the end.
        assert [line.partition("=")[0].strip() for line in text.splitlines()] == base_keys + [
            "coco_output", "ioh_output", "repeats_output"]
        want = dict(base, problem_repeats="2", max_function_evaluations="990", amount_of_particles="20",
                    initial_inertia=inertia.split("=")[1], history_output="1",
                    first_problem=problem[1:], last_problem=problem[1:], random_seed=seed[1:],
                    coco_output="1", ioh_output="1", repeats_output="1")
        assert script_values(text) == want
        manifest = json.loads((runs / run / "manifest.json").read_text())
        assert (manifest["program"], manifest["problem"], manifest["seed"], manifest["state"]) == (
            program, int(problem[1:]), int(seed[1:]), "planned")
        assert manifest["varied"] == {"initial_inertia": inertia.split("=")[1]}
        assert manifest["settings"]["max_function_evaluations"] == "990"
        assert manifest["command"] == [str(programs_dir / program)]
        assert manifest["version"].startswith("1.")


def test_script_template_rewrites_every_entry_keeps_line_ends_and_appends_missing():
    base = "history_output = 0\r\ninitial_inertia =  0.5\r\n# note\r\ninitial_inertia = 0.7\r\nrandom_seed = 1"
    text = ScriptTemplate(base, {"initial_inertia": "0.9", "parallel_evaluations": "4"}).text(5, 42)
    assert text == ("history_output = 1\r\ninitial_inertia =  0.9\r\n# note\r\ninitial_inertia = 0.9\r\n"
                    "random_seed = 42\r\nparallel_evaluations = 4\r\nfirst_problem = 5\r\nlast_problem = 5\r\n"
                    "coco_output = 1\r\nioh_output = 1\r\nrepeats_output = 1\r\n")


def test_named_configurations_take_their_own_settings(tmp_path, programs_dir):
    path = write_campaign(tmp_path, """programs = ["freerun_pso"]
problems = [1]
seeds = [1]
[set]
problem_repeats = 1
[[configuration]]
name = "slow"
initial_inertia = 0.9
[[configuration]]
name = "greedy"
group_scaler = 3.5
[[configuration]]
name = "frozen"
bounds_method = 7
""")
    done = campaign_tool("plan", path, "--programs", programs_dir)
    assert done.returncode == 0
    # The program's warnings that the configuration brings, not those of the base script.
    assert done.stderr == ("pso_campaign: freerun_pso warns on configuration 'frozen': "
                           "bounds_method = 7: the particles never move\n")
    runs = tmp_path / "study" / "runs"
    slow = json.loads((runs / "slow" / "freerun_pso-p1-s1" / "manifest.json").read_text())
    greedy = script_values((runs / "greedy" / "freerun_pso-p1-s1" / "script2").read_text())
    # Each configuration shows every varied keyword, taking the base's value where it sets none.
    assert slow["varied"] == {"initial_inertia": "0.9", "group_scaler": "2.0", "bounds_method": "3"}
    assert (greedy["group_scaler"], greedy["initial_inertia"], greedy["problem_repeats"]) == ("3.5", "0.9", "1")


BAD_CAMPAIGNS = [
    ("toml error with its line", 'programs = ["lockstep_pso"]\nproblems = [1,\nseeds = [1]\n',
     "study.toml:4:"),
    ("unknown keyword, nearest suggested",
     'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n[vary]\ninital_inertia = [0.9]\n',
     "study.toml:6: unknown keyword 'inital_inertia' (did you mean 'initial_inertia'?)"),
    ("newline in a value", 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n[set]\n'
     'output_prefix = "run\\nrandom_seed = 5"\n', "study.toml:6: the value of 'output_prefix' holds the control character"),
    ("tab in a value", 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n[set]\n'
     'executable_filename = "a\\tb"\n', "holds the control character"),
    ("value the program rejects", 'programs = ["lockstep_pso"]\nproblems = [1, 3]\nseeds = [1]\n[set]\n'
     'amount_of_particles = 600\n', "lockstep_pso rejects configuration 'base':\n  'amount_of_particles' = 600 exceeds"),
    ("integer keyword given a text", 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n[set]\n'
     'problem_repeats = "ten"\n', "study.toml:6: 'problem_repeats' takes an integer"),
    ("seed set by hand", 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n[set]\nrandom_seed = 3\n',
     "'random_seed' is set by the campaign"),
    ("no such problem", 'programs = ["lockstep_pso"]\nproblems = [1, 22]\nseeds = [1]\n', "there is no problem 22"),
    ("unknown program", 'programs = ["lockstep"]\nproblems = [1]\nseeds = [1]\n',
     "unknown program 'lockstep' (did you mean 'lockstep_pso'?)"),
    ("missing base script", 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n', "base script"),
]


@pytest.mark.parametrize("case, body, message", BAD_CAMPAIGNS, ids=[c[0] for c in BAD_CAMPAIGNS])
def test_bad_campaign_file_is_one_message_status_2_and_nothing_created(tmp_path, programs_dir, case, body, message):
    path = write_campaign(tmp_path, body)
    if case == "missing base script":
        (tmp_path / "base.script2").unlink()
    done = campaign_tool("plan", path, "--programs", programs_dir)
    assert done.returncode == 2
    assert message in done.stderr
    assert done.stderr.startswith("pso_campaign: ") and done.stdout == ""
    assert not (tmp_path / "study").exists()


def test_planning_again_keeps_runs_adds_new_and_refuses_changed_settings(tmp_path, programs_dir):
    body = 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1, 2]\n[set]\nproblem_repeats = 1\n'
    path = write_campaign(tmp_path, body)
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    runs = tmp_path / "study" / "runs" / "base"
    kept = runs / "lockstep_pso-p1-s1" / "manifest.json"
    kept.write_text(kept.read_text().replace('"planned"', '"finished"'))

    # A plan cut short after a script but before its manifest: that run is planned afresh.
    (runs / "lockstep_pso-p1-s2" / "manifest.json").unlink()
    path.write_text(path.read_text().replace("seeds = [1, 2]", "seeds = [1, 2, 3]"))
    done = campaign_tool("plan", path, "--programs", programs_dir)
    assert done.returncode == 0 and "3 runs (2 new, 1 kept" in done.stdout
    assert '"finished"' in kept.read_text()
    assert (runs / "lockstep_pso-p1-s2" / "manifest.json").exists()

    path.write_text(path.read_text().replace("problem_repeats = 1", "problem_repeats = 2"))
    done = campaign_tool("plan", path, "--programs", programs_dir)
    assert done.returncode == 2 and "--replace" in done.stderr
    assert "problem_repeats = 1\n" in (runs / "lockstep_pso-p1-s3" / "script2").read_text()
    assert '"finished"' in kept.read_text()

    done = campaign_tool("plan", path, "--replace", "--programs", programs_dir)
    assert done.returncode == 0 and "3 replaced" in done.stdout
    assert "problem_repeats = 2\n" in (runs / "lockstep_pso-p1-s1" / "script2").read_text()
    assert '"planned"' in kept.read_text()


def test_plan_leaves_a_folder_of_the_same_name_that_is_not_a_campaign_alone(tmp_path, programs_dir):
    path = write_campaign(tmp_path, 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1]\n')
    (tmp_path / "study").mkdir()
    (tmp_path / "study" / "notes.txt").write_text("mine\n")
    done = campaign_tool("plan", path, "--programs", programs_dir)
    assert done.returncode == 2 and "is not a campaign folder" in done.stderr
    assert [p.name for p in (tmp_path / "study").iterdir()] == ["notes.txt"]


BBOB = """programs = ["lockstep_pso"]
problems = "bbob:14-15"
dimensions = [2, 5]
instances = [1, 3]
budget_per_dimension = 30
seeds = [7]
[set]
problem_repeats = 1
amount_of_particles = 10
stopping_method = 4
"""


def test_a_bbob_campaign_runs_each_function_per_dimension_and_instance(tmp_path, programs_dir):
    path = write_campaign(tmp_path, BBOB)
    done = campaign_tool("plan", path, "--programs", programs_dir)
    assert done.returncode == 0, done.stderr
    scripts = sorted((tmp_path / "study" / "runs").glob("*/*/script2"))
    assert len(scripts) == 2 * 2 * 2
    seen = set()
    for script in scripts:
        values = script_values(script.read_text())
        dimension, instance = int(values["problem_dimensions"]), int(values["problem_instance"])
        assert values["problem_suite"] == "1"
        assert script.parent.parent.name == f"D{dimension}-i{instance}"
        assert int(values["max_function_evaluations"]) == 30 * dimension  # the budget follows the dimension
        seen.add((int(values["first_problem"]), dimension, instance))
    assert seen == {(f, d, i) for f in (14, 15) for d in (2, 5) for i in (1, 3)}
    done = campaign_tool("run", path, "--programs", programs_dir)
    assert done.returncode == 0, done.stderr
    done = campaign_tool("report", path, "--programs", programs_dir)
    assert done.returncode == 0, done.stderr
    import csv
    rows = list(csv.DictReader(open(tmp_path / "study" / "results.csv")))
    assert len(rows) == 8
    assert {(r["problem_dimensions"], r["problem_instance"], r["suite"], r["dimensions"]) for r in rows} == {
        (d, i, "bbob", d) for d in ("2", "5") for i in ("1", "3")}
    assert all(float(r["gap"]) > 0 for r in rows)
    # A published data set beside the configurations, on the function and dimensions it holds (f15).
    archive_set = SOURCE_TREE / "tests" / "data" / "coco-archive" / "EvoSpace-PSO-GA-f1-f15.tgz"
    # Reported again: the page tells, the figure files were drawn the first time.
    done = campaign_tool("report", path, "--reference", archive_set, "--programs", programs_dir, "--format", "none")
    assert done.returncode == 0, done.stderr
    page = (tmp_path / "study" / "report" / "index.html").read_text()
    for dimension in (2, 5):
        # One row of the problem's table (the figures name it too, in their legends).
        assert page.count(f'<td class="text">EvoSpace-PSO-GA, {dimension}-D (published, 15 runs)</td>') == 1
    # A section per function and dimension, the instances pooled into the configuration's line; two repeats.
    for problem in (14, 15):
        for dimension in (2, 5):
            section = page.split(f'id="problem-{problem}-D{dimension}"')[1].split("<h2")[0]
            assert '<td class="text">base (reference)</td><td>2</td>' in section
    done = campaign_tool("report", path, "--reference", tmp_path / "nothing", "--programs", programs_dir)
    assert done.returncode == 2 and "--reference" in done.stderr


@pytest.mark.parametrize("body, message", [
    (BBOB.replace('"bbob:14-15"', '"bbob:20-25"'), "the BBOB functions are 1 to 24"),
    (BBOB.replace('"bbob:14-15"', '"bbob:1-3x"'), "not a BBOB range"),
    (BBOB.replace("dimensions = [2, 5]", "dimensions = [1, 5]"), "'dimensions' holds 1, out of range"),
    (BBOB.replace("problem_repeats = 1", "problem_repeats = 1\nproblem_instance = 4"), "'problem_instance' is set by"),
    (BBOB.replace("problem_repeats = 1", "problem_repeats = 1\nmax_function_evaluations = 9"),
     "'budget_per_dimension' sets it"),
    ("dimensions = [2]\n" + GRID, "'dimensions' applies to BBOB problems"),
])
def test_bad_bbob_campaigns_are_named(tmp_path, programs_dir, body, message):
    path = write_campaign(tmp_path, body)
    done = campaign_tool("plan", path, "--programs", programs_dir)
    assert done.returncode == 2 and message in done.stderr, done.stderr
    assert not (tmp_path / "study").exists()


def test_a_bbob_campaign_pools_instances_and_compares_within_a_dimension():
    from pso_study.campaign import compare

    def configuration(name, label, dimension, instance):
        return {"name": name, "label": label,
                "settings": {"problem_suite": "1", "problem_dimensions": str(dimension),
                             "problem_instance": str(instance)}}

    plan = {"programs": ["lockstep_pso"], "configurations": [
        configuration("w=0.9,D2-i1", "w=0.9 D=2 instance=1", 2, 1),
        configuration("w=0.9,D2-i3", "w=0.9 D=2 instance=3", 2, 3),
        configuration("w=0.9,D5-i1", "w=0.9 D=5 instance=1", 5, 1),
        configuration("w=0.6,D2-i1", "w=0.6 D=2 instance=1", 2, 1),
        configuration("w=0.6,D5-i1", "w=0.6 D=5 instance=1", 5, 1),
    ]}
    lines = compare.compared_lines(plan)
    assert lines == [(("w=0.9", "lockstep_pso"), "w=0.9"), (("w=0.6", "lockstep_pso"), "w=0.6")]
    references = compare.reference_lines(plan)
    assert references[("w=0.6", "lockstep_pso")] == ("w=0.9", "lockstep_pso")
    # The dimensions stand apart as problems: each function once per dimension.
    plan["problems"] = [14, 15]
    assert compare.compared_problems(plan) == [(14, 2), (15, 2), (14, 5), (15, 5)]
    # A campaign of the catalogue keeps one reference, the first configuration.
    plain = {"programs": ["lockstep_pso"], "configurations": [
        {"name": "a", "label": "a", "settings": {}}, {"name": "b", "label": "b", "settings": {}}]}
    assert set(compare.reference_lines(plain).values()) == {("a", "lockstep_pso")}
