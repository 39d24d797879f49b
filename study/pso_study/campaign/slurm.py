"""pso_campaign run --slurm: the unfinished runs as one Slurm job array. Each
array task performs the same per-run step as a local worker, for its share of
the runs. sbatch, squeue and scancel are called with argument lists; nothing
of the campaign file reaches a shell."""
import os
import shlex
import subprocess
import sys
import time

from . import store
from .file import CampaignError
from .step import Interrupt, Progress, exec_runs, tool_command, wanted

SLURM_FOLDER = "slurm"
JOBS_FILE = "jobs.json"
DEFAULT_MAX_ARRAY_SIZE = 1001
POLL_INTERVAL = 1.0


def _slurm(arguments, **options):
    try:
        return subprocess.run(arguments, capture_output=True, text=True, timeout=120, **options)
    except FileNotFoundError:
        raise CampaignError("%s not found: is Slurm installed here?" % arguments[0])
    except subprocess.TimeoutExpired:
        raise CampaignError("%s gave no answer within 120 s" % arguments[0])


def max_array_size():
    """The cluster's MaxArraySize: array indices run from 0 to one below it."""
    done = _slurm(["scontrol", "show", "config"])
    for line in done.stdout.splitlines():
        key, _, value = line.partition("=")
        if key.strip() == "MaxArraySize":
            try:
                return max(1, int(value.strip()))
            except ValueError:
                break
    return DEFAULT_MAX_ARRAY_SIZE


def shares(runs, tasks):
    """RUNS split into TASKS consecutive shares whose sizes differ by at most one."""
    size, extra = divmod(len(runs), tasks)
    result, start = [], 0
    for index in range(tasks):
        end = start + size + (index < extra)
        result.append(runs[start:end])
        start = end
    return result


def _jobs(campaign_folder):
    path = os.path.join(campaign_folder, SLURM_FOLDER, JOBS_FILE)
    return store.read_json(path) if os.path.exists(path) else []


def sbatch_arguments(arguments, tasks, submission, campaign_name, script):
    array = "--array=0-%d" % (tasks - 1)
    if arguments.throttle:
        if arguments.throttle < 1:
            raise CampaignError("--throttle must be at least 1")
        array += "%%%d" % arguments.throttle
    command = ["sbatch", "--parsable", array, "--job-name=pso_campaign-%s" % campaign_name,
               "--output=%s" % os.path.join(submission, "task-%a.out"), "--chdir=%s" % submission]
    if arguments.partition:
        command.append("--partition=%s" % arguments.partition)
    if arguments.time:
        command.append("--time=%s" % arguments.time)
    command.extend(arguments.sbatch_option)
    command.append(script)
    return command


def run_on_slurm(arguments):
    folder, plan = store.planned_campaign(arguments.file)
    todo = [run_folder for _, run_folder, _, state in store.run_states(folder, plan)
            if wanted(state, arguments.retry_failed)]
    if not todo:
        print(store.summary_line(store.state_counts(folder, plan)))
        return 0 if store.state_counts(folder, plan).get(store.FINISHED, 0) == len(plan["runs"]) else 1
    tasks = min(len(todo), max_array_size())
    slurm_folder = os.path.join(folder, SLURM_FOLDER)
    os.makedirs(slurm_folder, exist_ok=True)
    jobs = _jobs(folder)
    submission = os.path.join(slurm_folder, "submission-%d" % (len(jobs) + 1))
    os.makedirs(submission, exist_ok=True)
    task_file = os.path.join(submission, "tasks.json")
    store.write_json(task_file, {
        "programs": os.path.abspath(arguments.programs) if arguments.programs else None,
        "retry_failed": arguments.retry_failed,
        "tasks": shares(todo, tasks),
    })
    script = os.path.join(submission, "job.sh")
    with open(script, "w", encoding="utf-8") as stream:
        stream.write("#!/bin/sh\n# One task of the job array: its share of the campaign's runs.\n")
        stream.write("exec %s slurm-task %s\n" % (" ".join(shlex.quote(p) for p in tool_command()),
                                                  shlex.quote(task_file)))
    os.chmod(script, 0o755)

    command = sbatch_arguments(arguments, tasks, submission, os.path.basename(folder), script)
    done = _slurm(command)
    if done.returncode != 0:
        raise CampaignError("sbatch refused the job array (status %d): %s"
                            % (done.returncode, done.stderr.strip() or done.stdout.strip()))
    job = done.stdout.strip().split(";")[0]
    jobs.append({"job": job, "submitted": store.now(), "tasks": tasks, "runs": len(todo),
                 "folder": submission, "sbatch": command})
    store.write_json(os.path.join(slurm_folder, JOBS_FILE), jobs)
    print("submitted Slurm job array %s: %d tasks for %d runs" % (job, tasks, len(todo)), file=sys.stderr)
    if arguments.no_wait:
        print("pso_campaign status %s shows where it stands" % arguments.file, file=sys.stderr)
        return 0
    return _wait(folder, plan, job, todo)


def _in_queue(job):
    done = _slurm(["squeue", "-h", "-j", job, "-o", "%i %T"])
    if done.returncode != 0:
        return []  # squeue forgets a job that has ended
    return [line.split() for line in done.stdout.splitlines() if line.strip()]


def _wait(folder, plan, job, todo):
    interrupt = Interrupt()
    interrupt.install()
    progress = Progress(len(todo))
    seen = set()
    # A failed run being retried still shows its earlier attempt until its task starts it.
    attempts = {}
    for run_folder in todo:
        try:
            attempts[run_folder] = store.read_manifest(run_folder).get("attempts", 0)
        except (OSError, ValueError):
            attempts[run_folder] = 0
    while True:
        if interrupt.requested:
            _slurm(["scancel", job])
            progress.close()
            print("pso_campaign: interrupted; job array %s cancelled, its cut runs are unfinished" % job,
                  file=sys.stderr)
            return 130
        queued = _in_queue(job)
        for run_folder in todo:
            if run_folder in seen:
                continue
            try:
                manifest = store.read_manifest(run_folder)
            except (OSError, ValueError):
                continue
            state = store.effective_state(run_folder, manifest)
            if state in (store.FINISHED, store.FAILED) and manifest.get("attempts", 0) > attempts[run_folder]:
                seen.add(run_folder)
                progress.finished(manifest["run"], state, run_folder)
        if not queued:
            break
        progress.draw(force=True)
        time.sleep(POLL_INTERVAL)
    progress.close()
    counts = store.state_counts(folder, plan)
    print(store.summary_line(counts))
    return 0 if counts.get(store.FINISHED, 0) == len(plan["runs"]) else 1


def slurm_task(task_file, programs_dir):
    """One array task: its share of the runs, one after the other."""
    tasks = store.read_json(task_file)
    try:
        index = int(os.environ["SLURM_ARRAY_TASK_ID"])
        share = tasks["tasks"][index]
    except (KeyError, ValueError, IndexError):
        print("pso_campaign: slurm-task runs inside a task of the job array it was written for", file=sys.stderr)
        return 2
    return exec_runs(share, programs_dir or tasks.get("programs"), tasks.get("retry_failed", False))


def slurm_status_lines(campaign_folder):
    jobs = _jobs(campaign_folder)
    if not jobs:
        return []
    last = jobs[-1]
    try:
        queued = _in_queue(last["job"])
    except CampaignError:
        return ["Slurm job array %s (%d runs), submitted %s" % (last["job"], last["runs"], last["submitted"])]
    if not queued:
        return ["Slurm job array %s (%d runs) is no longer queued" % (last["job"], last["runs"])]
    states = {}
    for entry in queued:
        state = entry[1].lower() if len(entry) > 1 else "unknown"
        states[state] = states.get(state, 0) + 1
    return ["Slurm job array %s (%d runs): %s" % (last["job"], last["runs"],
                                                  ", ".join("%s %d" % item for item in sorted(states.items())))]
