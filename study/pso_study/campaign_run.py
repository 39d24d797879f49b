"""pso_campaign run / exec / status / jobs: the per-run step (the program
started in the run's folder as a user would, its console saved, the manifest
updated) and the local workers around it."""
import fcntl
import os
import shlex
import signal
import socket
import subprocess
import sys
import threading
import time

from . import campaign_store as store
from .campaign_file import CampaignError
from .programs import find_program

# How long a program may take to end after its interrupt before it is killed.
INTERRUPT_GRACE = 10.0
REDRAW_INTERVAL = 0.1


class Interrupt:
    """The stop request shared by the workers and the programs they started."""

    def __init__(self):
        self.requested = False
        self.signal = None
        self.children = set()
        self.lock = threading.Lock()

    def add(self, process):
        with self.lock:
            self.children.add(process)
            if self.requested:
                self._stop(process)

    def discard(self, process):
        with self.lock:
            self.children.discard(process)

    def request(self, number=signal.SIGINT):
        with self.lock:
            if self.requested:
                return
            self.requested = True
            self.signal = number
            for process in self.children:
                self._stop(process)
        threading.Thread(target=self._kill_late, daemon=True).start()

    @staticmethod
    def _stop(process):
        # The program leads its own process group; its interrupt ends the
        # evaluators it started, which lead groups of their own.
        try:
            os.killpg(process.pid, signal.SIGINT)
        except ProcessLookupError:
            pass

    def _kill_late(self):
        time.sleep(INTERRUPT_GRACE)
        with self.lock:
            for process in self.children:
                if process.poll() is None:
                    try:
                        os.killpg(process.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass

    def install(self):
        def handler(number, _frame):
            self.request(number)
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, handler)


def _program_for(manifest, programs_dir):
    name = manifest["program"]
    if programs_dir:
        path = os.path.join(programs_dir, name)
        if not os.access(path, os.X_OK):
            raise CampaignError("%s not found in %s" % (name, programs_dir))
        return os.path.abspath(path)
    planned = (manifest.get("command") or [None])[0]
    if planned and os.access(planned, os.X_OK):
        return planned
    path = find_program(name)
    if path is None:
        raise CampaignError("%s not found on PATH or beside the command (--programs DIR chooses the folder)" % name)
    return os.path.abspath(path)


def wanted(state, retry_failed):
    return state in (store.PLANNED, store.UNFINISHED) or (retry_failed and state == store.FAILED)


def run_one(folder, programs_dir, retry_failed, interrupt):
    """The per-run step. The program holds the run lock too, so a run whose
    worker died counts as running for as long as its program lives. Returns
    the run's state afterwards, or None when the
    run was not started (finished already, or another process runs it)."""
    lock = os.open(os.path.join(folder, store.RUN_LOCK), os.O_RDWR | os.O_CREAT, 0o644)
    try:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return None
        manifest = store.read_manifest(folder)
        if not wanted(store.effective_state(folder, manifest), retry_failed) or interrupt.requested:
            return None
        program = _program_for(manifest, programs_dir)
        manifest.update(state=store.RUNNING, start=store.now(), end=None, exit_status=None,
                        host=socket.gethostname(), command=[program])
        manifest.pop("signal", None)
        manifest["attempts"] = manifest.get("attempts", 0) + 1
        store.write_manifest(folder, manifest)
        with open(os.path.join(folder, store.CONSOLE), "wb") as out, \
                open(os.path.join(folder, store.CONSOLE_ERRORS), "wb") as err:
            try:
                process = subprocess.Popen([program], cwd=folder, stdin=subprocess.DEVNULL,
                                           stdout=out, stderr=err, start_new_session=True,
                                           pass_fds=(lock,))
            except OSError as error:
                err.write(("pso_campaign: cannot start %s: %s\n" % (program, error.strerror)).encode())
                process = None
            if process is not None:
                interrupt.add(process)
                try:
                    status = process.wait()
                finally:
                    interrupt.discard(process)
            else:
                status = 127
        manifest["end"] = store.now()
        if status < 0:
            manifest["signal"] = signal.Signals(-status).name
            status = 128 - status
        manifest["exit_status"] = status
        if interrupt.requested and status != 0:
            manifest["state"] = store.UNFINISHED
        else:
            manifest["state"] = store.FINISHED if status == 0 else store.FAILED
        store.write_manifest(folder, manifest)
        return manifest["state"]
    finally:
        os.close(lock)


def planned_campaign(path):
    name = os.path.basename(path)
    if name.endswith(".toml"):
        name = name[:-len(".toml")]
    folder = os.path.join(os.path.dirname(os.path.abspath(path)), name)
    plan = store.read_plan(folder)
    if plan is None:
        if not os.path.exists(path):
            raise CampaignError("%s: no such campaign file" % path)
        raise CampaignError("%s: not planned yet (pso_campaign plan %s)" % (path, path))
    return folder, plan


def _duration(seconds):
    seconds = int(round(seconds))
    if seconds >= 3600:
        return "%dh%02dm" % (seconds // 3600, seconds % 3600 // 60)
    if seconds >= 60:
        return "%dm%02ds" % (seconds // 60, seconds % 60)
    return "%ds" % seconds


class Progress:
    """A bar on a terminal, else one line per finished run (standard error)."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.done, self.failed = total, 0, 0
        self.stream = stream
        self.bar = stream.isatty()
        self.started = time.monotonic()
        self.drawn = 0.0
        self.lock = threading.Lock()

    def finished(self, identifier, state, manifest_folder):
        with self.lock:
            if state in (store.FINISHED, store.FAILED):
                self.done += 1
                self.failed += state == store.FAILED
            if not self.bar:
                detail = ""
                if state == store.FAILED:
                    manifest = store.read_manifest(manifest_folder)
                    detail = " (exit status %s)" % manifest.get("exit_status")
                self.stream.write("%-10s %s%s\n" % (state, identifier, detail))
                self.stream.flush()
            else:
                self.draw(force=True)

    def draw(self, force=False):
        if not self.bar:
            return
        moment = time.monotonic()
        if not force and moment - self.drawn < REDRAW_INTERVAL:
            return
        self.drawn = moment
        width = 30
        filled = width * self.done // max(1, self.total)
        elapsed = moment - self.started
        remaining = ""
        if self.done:
            remaining = ", %s left" % _duration(elapsed / self.done * (self.total - self.done))
        self.stream.write("\r\x1b[K[%s%s] %d/%d done, %d failed%s"
                          % ("#" * filled, "." * (width - filled), self.done, self.total, self.failed, remaining))
        self.stream.flush()

    def close(self):
        if self.bar:
            self.stream.write("\r\x1b[K")
            self.stream.flush()


def run_campaign(arguments):
    folder, plan = planned_campaign(arguments.file)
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
    counts = state_counts(folder, plan)
    print(summary_line(counts))
    if interrupt.requested:
        print("pso_campaign: interrupted; runs cut short are unfinished and a later run completes them",
              file=sys.stderr)
        return 130
    return 0 if counts.get(store.FINISHED, 0) == len(plan["runs"]) else 1


def exec_runs(folders, programs_dir, retry_failed):
    """The per-run step for GNU parallel jobs: each folder in turn."""
    interrupt = Interrupt()
    interrupt.install()
    worst = 0
    for folder in folders:
        if not os.path.isfile(os.path.join(folder, store.MANIFEST)):
            raise CampaignError("%s: not a run folder of a planned campaign (no %s)" % (folder, store.MANIFEST))
    for folder in folders:
        if interrupt.requested:
            break
        state = run_one(os.path.abspath(folder), programs_dir, retry_failed, interrupt)
        if state == store.FAILED:
            worst = max(worst, 1)
    return 130 if interrupt.requested else worst


def state_counts(folder, plan):
    counts = {}
    for _, _, _, state in store.run_states(folder, plan):
        counts[state] = counts.get(state, 0) + 1
    return counts


def summary_line(counts):
    total = sum(counts.values())
    order = (store.FINISHED, store.FAILED, store.RUNNING, store.UNFINISHED, store.PLANNED)
    return "%d runs: %s" % (total, ", ".join("%d %s" % (counts.get(s, 0), s) for s in order))


def show_status(arguments):
    folder, plan = planned_campaign(arguments.file)
    counts = {}
    failed = []
    for identifier, _, manifest, state in store.run_states(folder, plan):
        counts[state] = counts.get(state, 0) + 1
        if state == store.FAILED:
            failed.append((identifier, manifest.get("exit_status"), manifest.get("signal")))
    print(summary_line(counts))
    for identifier, status, signal_name in failed:
        print("failed  %s  exit status %s%s" % (identifier, status, " (%s)" % signal_name if signal_name else ""))
    from .slurm import slurm_status_lines
    for line in slurm_status_lines(folder):
        print(line)
    return 0


def tool_command():
    """How a job starts this tool again: Debian's interpreter and this command."""
    here = os.path.realpath(sys.argv[0])
    if os.path.basename(here) != "pso_campaign":
        here = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bin", "pso_campaign")
    return [sys.executable, here]


def print_jobs(arguments):
    folder, plan = planned_campaign(arguments.file)
    base = tool_command() + ["exec"]
    if arguments.programs:
        base += ["--programs", os.path.abspath(arguments.programs)]
    if arguments.retry_failed:
        base += ["--retry-failed"]
    for _, run_folder, _, state in store.run_states(folder, plan):
        if wanted(state, arguments.retry_failed):
            print(" ".join(shlex.quote(part) for part in base + [run_folder]))
    return 0
