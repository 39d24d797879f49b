"""pso_campaign gives each run of the user's evaluator (problem 21) an
evaluation journal in its folder: started again there, as a resumed
campaign starts it, the run takes the recorded answers instead of
evaluating again."""

import subprocess

from test_campaign_plan import campaign_tool, programs_dir, write_campaign  # noqa: F401
from test_campaign_run import manifests, program_files

COUNTING_EVALUATOR = """#!/bin/sh
echo x >> "$(dirname "$0")/calls"
i=$PSO_PARTICLE_INDEX
awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf "%.12e\\n", s }' \\
    design_vector$i.txt > result_fitness$i.txt
"""


def test_problem_21_runs_keep_a_journal_and_resume_from_it(tmp_path, programs_dir):
    evaluator = tmp_path / "evaluator.sh"
    evaluator.write_text(COUNTING_EVALUATOR)
    evaluator.chmod(0o755)
    path = write_campaign(tmp_path, """programs = ["lockstep_pso"]
problems = [3, 21]
seeds = [1]
[set]
problem_repeats = 1
amount_of_particles = 4
max_function_evaluations = 40
stopping_method = 4
executable_filename = "%s"
""" % evaluator)
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    done = campaign_tool("run", path)
    assert done.returncode == 0, done.stderr
    campaign = tmp_path / "study"
    folders = {manifest["problem"]: campaign / "runs" / identifier
               for identifier, manifest in manifests(campaign).items()}
    assert "evaluation_journal" not in (folders[3] / "script2").read_text()
    assert "evaluation_journal = run.journal" in (folders[21] / "script2").read_text()
    calls = (tmp_path / "calls").read_text().count("x")
    journal = (folders[21] / "run.journal").read_text().splitlines()
    assert len(journal) == 1 + calls

    before = program_files(folders[21])
    again = subprocess.run([str(programs_dir / "lockstep_pso")], cwd=folders[21], capture_output=True, text=True)
    assert again.returncode == 0
    assert "%d evaluations replayed" % calls in again.stderr
    assert (tmp_path / "calls").read_text().count("x") == calls
    assert program_files(folders[21]) == before
