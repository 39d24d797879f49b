"""Where a campaign keeps its runs: the campaign folder, one folder per run
with its script2 and manifest.json, and campaign.json listing the runs of the
current plan in order. A run's manifest is the one record of its state;
writers replace it whole, so a reader never sees half of one."""
import datetime
import fcntl
import json
import os

from .file import CampaignError

PLAN_FILE = "campaign.json"
MANIFEST = "manifest.json"
RUN_LOCK = ".running"
CONSOLE = "console.txt"          # the program's standard output
CONSOLE_ERRORS = "console.stderr.txt"  # its standard error

PLANNED, RUNNING, FINISHED, FAILED, UNFINISHED = "planned", "running", "finished", "failed", "unfinished"


def run_id(configuration, program, problem, seed):
    return "%s/%s-p%d-s%d" % (configuration, program, problem, seed)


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


def effective_state(folder, manifest):
    """A manifest left at 'running' by a process that died counts as unfinished."""
    state = manifest.get("state", PLANNED)
    if state == RUNNING and not is_locked(folder):
        return UNFINISHED
    return state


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
