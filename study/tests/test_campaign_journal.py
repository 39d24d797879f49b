"""pso_campaign gives each run of the user's evaluator (problem 21) an
evaluation journal in its folder: started again there, as a resumed
campaign starts it, the run takes the recorded answers instead of
evaluating again."""

import signal
import subprocess

from test_campaign_plan import PSO_CAMPAIGN, campaign_tool, programs_dir, write_campaign  # noqa: F401
from test_campaign_run import manifests, processes_inside, program_files, short_folder, wait_for  # noqa: F401

# Logs each call beside itself. While the gate file beside it exists, the
# runs of seeds 3 and 4 wait in their evaluations once their journals hold
# a few answers: an interrupt then always finds runs finished and runs with
# answered evaluations going, however slow the machine.
COUNTING_EVALUATOR = """#!/bin/sh
here=$(dirname "$0")
echo x >> "$here/calls"
if [ -e "$here/gate" ] && grep -q "^random_seed = [34]$" script2 && [ "$(cat run.journal 2>/dev/null | wc -l)" -gt 5 ]; then
  while [ -e "$here/gate" ]; do sleep 0.05; done
fi
i=$PSO_PARTICLE_INDEX
awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf "%.12e\\n", s }' \\
    design_vector$i.txt > result_fitness$i.txt
"""

CAMPAIGN = """programs = ["lockstep_pso"]
problems = %s
seeds = %s
[set]
problem_repeats = 1
amount_of_particles = 4
max_function_evaluations = 40
stopping_method = 4
executable_filename = "%s"
"""


def counting_campaign(tmp_path, folder, problems, seeds):
    evaluator = folder / "evaluator.sh"
    evaluator.write_text(COUNTING_EVALUATOR)
    evaluator.chmod(0o755)
    return write_campaign(tmp_path, CAMPAIGN % (problems, seeds, evaluator))


def calls(folder):
    path = folder / "calls"
    return path.read_text().count("x") if path.exists() else 0


def records(campaign):
    return sum(len(path.read_text().splitlines()) - 1 for path in (campaign / "runs").glob("*/*/run.journal")
               if path.read_text())


def test_problem_21_runs_keep_a_journal_and_resume_from_it(tmp_path, programs_dir, short_folder):
    path = counting_campaign(tmp_path, short_folder, [3, 21], [1])
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    done = campaign_tool("run", path)
    assert done.returncode == 0, done.stderr
    campaign = tmp_path / "study"
    folders = {manifest["problem"]: campaign / "runs" / identifier
               for identifier, manifest in manifests(campaign).items()}
    assert "evaluation_journal" not in (folders[3] / "script2").read_text()
    assert "evaluation_journal = run.journal" in (folders[21] / "script2").read_text()
    evaluated = calls(short_folder)
    assert records(campaign) == evaluated

    before = program_files(folders[21])
    again = subprocess.run([str(programs_dir / "lockstep_pso")], cwd=folders[21], capture_output=True, text=True,
                           timeout=300)
    assert again.returncode == 0
    assert "%d evaluations replayed" % evaluated in again.stderr
    assert calls(short_folder) == evaluated
    assert program_files(folders[21]) == before


# Interrupted mid-run and run again, the campaign evaluates again only what
# was in flight when it stopped: one evaluation per interrupted run at most.
def test_interrupted_campaign_does_not_evaluate_again_what_was_answered(tmp_path, programs_dir, short_folder):
    gate = short_folder / "gate"
    gate.touch()
    path = counting_campaign(tmp_path, short_folder, [21], [1, 2, 3, 4])
    assert campaign_tool("plan", path, "--programs", programs_dir).returncode == 0
    campaign = tmp_path / "study"
    tool = subprocess.Popen(["/usr/bin/python3", str(PSO_CAMPAIGN), "run", str(path), "-j", "2"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        def held_with_answers():
            by_seed = {m["seed"]: (m["state"], campaign / "runs" / identifier / "run.journal")
                       for identifier, m in manifests(campaign).items()}
            return (all(by_seed[seed][0] == "finished" for seed in (1, 2))
                    and all(by_seed[seed][0] == "running" and by_seed[seed][1].exists()
                            and len(by_seed[seed][1].read_text().splitlines()) > 5 for seed in (3, 4)))
        assert wait_for(held_with_answers)
        tool.send_signal(signal.SIGINT)
        tool.communicate(timeout=180)
    finally:
        if tool.poll() is None:
            tool.kill()
    # What the programs' evaluators started was killed; it leaves /proc a moment later.
    assert wait_for(lambda: processes_inside(campaign) == [])
    gate.unlink()
    interrupted = [m for m in manifests(campaign).values() if m["state"] == "unfinished"]
    assert interrupted
    before = calls(short_folder)
    kept = records(campaign)
    done = campaign_tool("run", path)
    assert done.returncode == 0, done.stderr
    assert all(m["state"] == "finished" for m in manifests(campaign).values())
    total = records(campaign)
    assert calls(short_folder) - before == total - kept
    assert calls(short_folder) <= total + len(interrupted)
