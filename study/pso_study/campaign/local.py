"""pso_campaign run and jobs on this machine: worker threads that take the
unfinished runs one at a time through the per-run step, or one shell command
per unfinished run for GNU parallel."""
import os
import shlex
import sys
import threading

from . import store
from .file import CampaignError
from .step import HELD, NOT_WANTED, REDRAW_INTERVAL, Interrupt, Progress, run_one, tool_command, wanted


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
            if state not in (HELD, NOT_WANTED):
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


def _line_breaker(words):
    """The first control character in WORDS, or None: shlex.quote keeps a
    newline inside its quotes, where a shell reads it whole, but a consumer
    that takes one command per line (GNU parallel, xargs) would cut there."""
    for word in words:
        for character in word:
            if ord(character) < 0x20 or ord(character) == 0x7F:
                return character
    return None


def print_jobs(arguments):
    folder, plan = store.planned_campaign(arguments.file)
    base = tool_command() + ["exec"]
    if arguments.programs:
        base += ["--programs", os.path.abspath(arguments.programs)]
    if arguments.retry_failed:
        base += ["--retry-failed"]
    commands = [base + [run_folder] for _, run_folder, _, state in store.run_states(folder, plan)
                if wanted(state, arguments.retry_failed)]
    if not arguments.null:
        for words in commands:
            character = _line_breaker(words)
            if character is not None:
                raise CampaignError("%r: a path of the job list holds the control character %r, which would "
                                    "end its line; jobs --null ends each command with a NUL byte instead "
                                    "(parallel -0)" % (arguments.file, character))
    end = "\0" if arguments.null else "\n"
    for words in commands:
        sys.stdout.write(" ".join(shlex.quote(part) for part in words) + end)
    return 0
