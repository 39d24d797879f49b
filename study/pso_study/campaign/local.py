"""pso_campaign run and jobs on this machine: worker threads that take the
unfinished runs one at a time through the per-run step, or one shell command
per unfinished run for GNU parallel."""
import os
import shlex
import sys
import threading

from . import store
from .file import CampaignError
from .step import REDRAW_INTERVAL, Interrupt, Progress, run_one, tool_command, wanted


def run_campaign(arguments):
    folder, plan = store.planned_campaign(arguments.file)
    if arguments.jobs < 1:
        raise CampaignError("-j must be at least 1")
    todo = [(identifier, run_folder) for identifier, run_folder, _, state in store.run_states(folder, plan)
            if wanted(state, arguments.retry_failed)]
    interrupt = Interrupt()
    interrupt.install()
    progress = Progress(len(todo))
    queue = list(reversed(todo))
    queue_lock = threading.Lock()
    errors = []

    def worker():
        while not interrupt.requested:
            with queue_lock:
                if not queue:
                    return
                identifier, run_folder = queue.pop()
            try:
                state = run_one(run_folder, arguments.programs, arguments.retry_failed, interrupt)
            except (CampaignError, OSError, ValueError) as error:
                errors.append(error)
                interrupt.request()
                return
            if state is not None:
                progress.finished(identifier, state, run_folder)

    threads = [threading.Thread(target=worker) for _ in range(min(arguments.jobs, max(1, len(todo))))]
    for thread in threads:
        thread.start()
    while any(thread.is_alive() for thread in threads):
        progress.draw()
        for thread in threads:
            thread.join(REDRAW_INTERVAL / len(threads))
    progress.close()
    if errors:
        raise CampaignError(str(errors[0]))
    counts = store.state_counts(folder, plan)
    print(store.summary_line(counts))
    if interrupt.requested:
        print("pso_campaign: interrupted; runs cut short are unfinished and a later run completes them",
              file=sys.stderr)
        return 130
    return 0 if counts.get(store.FINISHED, 0) == len(plan["runs"]) else 1


def print_jobs(arguments):
    folder, plan = store.planned_campaign(arguments.file)
    base = tool_command() + ["exec"]
    if arguments.programs:
        base += ["--programs", os.path.abspath(arguments.programs)]
    if arguments.retry_failed:
        base += ["--retry-failed"]
    for _, run_folder, _, state in store.run_states(folder, plan):
        if wanted(state, arguments.retry_failed):
            print(" ".join(shlex.quote(part) for part in base + [run_folder]))
    return 0
