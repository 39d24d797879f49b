"""Where a campaign keeps its runs: the campaign folder, one folder per run
with its script2 and manifest.json, and campaign.json listing the runs of the
current plan in order. A run's manifest is the one record of its state;
writers replace it whole, so a reader never sees half of one."""
import contextlib
import datetime
import fcntl
import gzip
import json
import os
import sys

from ..script import parse_script, script_string
from .file import CampaignError

PLAN_FILE = "campaign.json"
MANIFEST = "manifest.json"
RUN_LOCK = ".running"
PLAN_LOCK = ".planning"          # held while a plan writes the campaign folder
CONSOLE = "console.txt"          # the program's standard output while it runs
CONSOLE_PACKED = "console.txt.gz"  # the same, compressed once the program has ended
CONSOLE_ERRORS = "console.stderr.txt"  # its standard error
# What the programs write last: a solution file that ends so is complete.
SOLUTION_END = b"\n\n---------------- End script file ---------------\n"
# A failed run's last line, as status shows it, is cut beyond this.
LONGEST_REASON = 200

PLANNED, RUNNING, FINISHED, FAILED, UNFINISHED = "planned", "running", "finished", "failed", "unfinished"


def run_id(configuration, program, problem, seed):
    """PROBLEM: a number, or the name of a named problem."""
    if isinstance(problem, str):
        return "%s/%s-%s-s%d" % (configuration, program, problem, seed)
    return "%s/%s-p%d-s%d" % (configuration, program, problem, seed)


def problem_keys(plan):
    """The plan's problems in order: numbers, then the named problems' names."""
    return list(plan["problems"]) + [p["name"] for p in plan.get("named_problems", [])]


def run_folder(campaign_folder, identifier):
    return os.path.join(campaign_folder, "runs", identifier)


def now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


def write_json(path, data):
    temporary = "%s.%d.tmp" % (path, os.getpid())
    with open(temporary, "w", encoding="utf-8") as stream:
        json.dump(data, stream, indent=1, sort_keys=False)
        stream.write("\n")
    os.replace(temporary, path)


def read_json(path):
    with open(path, encoding="utf-8") as stream:
        return json.load(stream)


def read_manifest(folder):
    return read_json(os.path.join(folder, MANIFEST))


def write_manifest(folder, manifest):
    write_json(os.path.join(folder, MANIFEST), manifest)


def read_plan(campaign_folder):
    """campaign.json of a planned campaign, or None."""
    path = os.path.join(campaign_folder, PLAN_FILE)
    if not os.path.exists(path):
        return None
    return read_json(path)


def is_locked(folder):
    """True while some process runs this run (the run lock is held)."""
    try:
        descriptor = os.open(os.path.join(folder, RUN_LOCK), os.O_RDONLY)
    except FileNotFoundError:
        return False
    try:
        fcntl.flock(descriptor, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(descriptor)


@contextlib.contextmanager
def planning(folder, path):
    """Hold the campaign's planning lock (FOLDER/.planning) while a plan
    writes the folder: plans started at once take turns, and the later ones
    find the runs the first has planned. A folder that holds neither a plan
    nor the lock is someone else's and is left alone."""
    if os.path.exists(folder) and not (os.path.isdir(folder) and (
            not os.listdir(folder) or os.path.exists(os.path.join(folder, PLAN_FILE))
            or os.path.exists(os.path.join(folder, PLAN_LOCK)))):
        raise CampaignError("%s: %s exists and is not a campaign folder; rename one of the two" % (path, folder))
    os.makedirs(folder, exist_ok=True)
    descriptor = os.open(os.path.join(folder, PLAN_LOCK), os.O_RDWR | os.O_CREAT, 0o644)
    try:
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            print("pso_campaign: another pso_campaign is planning %s; waiting for it" % folder, file=sys.stderr)
            fcntl.flock(descriptor, fcntl.LOCK_EX)
        yield
    finally:
        os.close(descriptor)


def solution_complete(folder):
    """True when the run's solution file ends with the script copy, which the
    programs write last."""
    try:
        with open(os.path.join(folder, "script2"), "rb") as stream:
            prefix = script_string(parse_script(stream.read().decode("latin-1")).get("output_prefix"))
    except OSError:
        return False
    if not prefix:
        return False
    try:
        with open(os.path.join(folder, prefix.rstrip("\r") + ".solution"), "rb") as stream:
            stream.seek(0, os.SEEK_END)
            size = stream.tell()
            if size < len(SOLUTION_END):
                return False
            stream.seek(size - len(SOLUTION_END))
            return stream.read() == SOLUTION_END
    except OSError:
        return False


def settled(folder, manifest):
    """The state of a run whose lock is free (or held by the caller): a
    manifest left at 'running' by a tool that was killed is finished when the
    program completed its files, else unfinished; the manifest records it."""
    if manifest.get("state") != RUNNING:
        return manifest.get("state", PLANNED)
    complete = solution_complete(folder)
    manifest["state"] = FINISHED if complete else UNFINISHED
    manifest["end"] = manifest.get("end") or now()
    manifest["note"] = ("the tool that ran it ended before its program, which completed the run's files"
                        if complete else "the run was cut short with the tool that ran it")
    write_manifest(folder, manifest)
    return manifest["state"]


def effective_state(folder, manifest):
    """'running' only while some process holds the run's lock; a manifest
    that a killed tool left at 'running' is settled under the lock."""
    state = manifest.get("state", PLANNED)
    if state != RUNNING:
        return state
    try:
        descriptor = os.open(os.path.join(folder, RUN_LOCK), os.O_RDWR)
    except FileNotFoundError:
        return UNFINISHED
    except OSError:
        return state if is_locked(folder) else UNFINISHED  # a folder this user may only read
    try:
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return RUNNING
        try:
            return settled(folder, read_manifest(folder))
        except (OSError, ValueError):
            return UNFINISHED
    finally:
        os.close(descriptor)


def read_console(folder):
    """The program's standard output of a run, kept compressed or (a run whose
    tool was killed, or a campaign of an earlier version) as it was written."""
    packed = os.path.join(folder, CONSOLE_PACKED)
    if os.path.exists(packed):
        with gzip.open(packed, "rb") as stream:
            return stream.read()
    with open(os.path.join(folder, CONSOLE), "rb") as stream:
        return stream.read()


def failure_reason(folder):
    """Why a run failed, as its program said last: the last line of its
    standard error, else of its console (the programs print their own fatal
    messages there)."""
    return last_line(folder, CONSOLE_ERRORS) or last_line(folder, CONSOLE)


def last_line(folder, name):
    """The last line that is not blank of a run's console file (plain or
    compressed), read from its end; None without one."""
    path = os.path.join(folder, name)
    tail = b""
    try:
        if os.path.exists(path + ".gz"):
            with gzip.open(path + ".gz", "rb") as stream:
                while chunk := stream.read(1 << 20):
                    tail = (tail + chunk)[-4096:]
        else:
            with open(path, "rb") as stream:
                stream.seek(0, os.SEEK_END)
                stream.seek(max(0, stream.tell() - 4096))
                tail = stream.read()
    except OSError:
        return None
    for line in reversed(tail.replace(b"\r", b"\n").split(b"\n")):
        text = "".join(c if c.isprintable() else " " for c in line.decode("latin-1")).strip()
        if text:
            return text if len(text) <= LONGEST_REASON else text[:LONGEST_REASON] + "..."
    return None


def run_states(campaign_folder, plan):
    """(identifier, folder, manifest, state) for each run of the plan."""
    for identifier in plan["runs"]:
        folder = run_folder(campaign_folder, identifier)
        try:
            manifest = read_manifest(folder)
        except (OSError, ValueError):
            yield identifier, folder, None, PLANNED
            continue
        yield identifier, folder, manifest, effective_state(folder, manifest)


def planned_campaign(path):
    name = os.path.basename(path)
    if name.endswith(".toml"):
        name = name[:-len(".toml")]
    folder = os.path.join(os.path.dirname(os.path.abspath(path)), name)
    plan = read_plan(folder)
    if plan is None:
        if not os.path.exists(path):
            raise CampaignError("%s: no such campaign file" % path)
        raise CampaignError("%s: not planned yet (pso_campaign plan %s)" % (path, path))
    return folder, plan


def state_counts(folder, plan):
    counts = {}
    for _, _, _, state in run_states(folder, plan):
        counts[state] = counts.get(state, 0) + 1
    return counts


def summary_line(counts):
    total = sum(counts.values())
    order = (FINISHED, FAILED, RUNNING, UNFINISHED, PLANNED)
    return "%d runs: %s" % (total, ", ".join("%d %s" % (counts.get(s, 0), s) for s in order))
