"""The per-run step of pso_campaign: the program started in the run's folder
as a user would, its console saved, the manifest updated; and what every
runner of steps shares (the stop request, the progress shown, the command a
job starts). The local workers, GNU parallel jobs and Slurm tasks all run
their runs through run_one."""
import fcntl
import gzip
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

from ..programs import find_program
from . import store
from .file import CampaignError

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


# Why run_one did not start a run; exec reports them.
HELD, NOT_WANTED = "held", "not wanted"


def run_one(folder, programs_dir, retry_failed, interrupt):
    """The per-run step. The program holds the run lock too, so a run whose
    worker died counts as running for as long as its program lives. Returns
    the run's state afterwards, or, when the run was not started, HELD
    (another process runs it) or NOT_WANTED (finished already, failed without
    retry_failed, or a stop was requested)."""
    lock = os.open(os.path.join(folder, store.RUN_LOCK), os.O_RDWR | os.O_CREAT, 0o644)
    try:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return HELD
        manifest = store.read_manifest(folder)
        # This process holds the lock now: a manifest at "running" is a killed tool's.
        if not wanted(store.settled(folder, manifest), retry_failed) or interrupt.requested:
            return NOT_WANTED
        program = _program_for(manifest, programs_dir)
        manifest.update(state=store.RUNNING, start=store.now(), end=None, exit_status=None,
                        host=socket.gethostname(), command=[program])
        manifest.pop("signal", None)
        manifest.pop("note", None)
        manifest["attempts"] = manifest.get("attempts", 0) + 1
        try:
            os.remove(os.path.join(folder, store.CONSOLE_PACKED))  # an earlier attempt's
        except FileNotFoundError:
            pass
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
        _pack_console(folder)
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


def _pack_console(folder):
    """console.txt compressed into console.txt.gz once the program has ended:
    a problem-21 run prints some lines per evaluation, megabytes a run. The
    program writes to a plain file, not a pipe, so that it outlives a killed
    tool; a tool killed before this point leaves the plain file, which the
    readers take as well."""
    plain = os.path.join(folder, store.CONSOLE)
    packed = os.path.join(folder, store.CONSOLE_PACKED)
    partial = "%s.%d.tmp" % (packed, os.getpid())
    try:
        with open(plain, "rb") as source, open(partial, "wb") as raw, \
                gzip.GzipFile(store.CONSOLE, "wb", 6, raw) as target:  # gunzip -N restores console.txt
            shutil.copyfileobj(source, target, 1 << 20)
        os.replace(partial, packed)
        os.remove(plain)
    except OSError:
        # A full disk keeps the plain console: nothing of it is lost.
        try:
            os.remove(partial)
        except OSError:
            pass


def exec_runs(folders, programs_dir, retry_failed):
    """The per-run step for GNU parallel jobs and Slurm tasks: each folder in
    turn. The status is 0 only when every folder's run is finished, so a job
    log never marks as done a run that this call did not run to its end."""
    interrupt = Interrupt()
    interrupt.install()
    worst = 0
    for folder in folders:
        if not os.path.isfile(os.path.join(folder, store.MANIFEST)):
            raise CampaignError("%s: not a run folder of a planned campaign (no %s)" % (folder, store.MANIFEST))
    for folder in folders:
        if interrupt.requested:
            break
        folder = os.path.abspath(folder)
        state = run_one(folder, programs_dir, retry_failed, interrupt)
        name = _run_name(folder)
        if state == HELD:
            print("pso_campaign: run %s is running in another process; not started" % name, file=sys.stderr)
            worst = max(worst, 1)
        elif state == NOT_WANTED:
            now = store.read_manifest(folder).get("state")
            if now == store.FAILED:
                print("pso_campaign: run %s failed earlier; --retry-failed runs it again" % name, file=sys.stderr)
            if now != store.FINISHED:
                worst = max(worst, 1)
        elif state != store.FINISHED:
            worst = max(worst, 1)
    return 130 if interrupt.requested else worst


def _run_name(folder):
    try:
        return store.read_manifest(folder).get("run") or folder
    except (OSError, ValueError):
        return folder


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
                    reason = store.failure_reason(manifest_folder)
                    if reason:
                        detail += ": " + reason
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


def tool_command():
    """How a job starts this tool again: Debian's interpreter and this command."""
    here = os.path.realpath(sys.argv[0])
    if os.path.basename(here) != "pso_campaign":
        study = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        here = os.path.join(study, "bin", "pso_campaign")
    return [sys.executable, here]
