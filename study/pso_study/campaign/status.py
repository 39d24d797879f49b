"""pso_campaign status: how many runs are planned, running, finished and
failed, the failed ones by name, and the last Slurm job array."""
from . import store
from .slurm import slurm_status_lines


def show_status(arguments):
    folder, plan = store.planned_campaign(arguments.file)
    counts = {}
    failed = []
    for identifier, _, manifest, state in store.run_states(folder, plan):
        counts[state] = counts.get(state, 0) + 1
        if state == store.FAILED:
            failed.append((identifier, manifest.get("exit_status"), manifest.get("signal")))
    print(store.summary_line(counts))
    for identifier, status, signal_name in failed:
        print("failed  %s  exit status %s%s" % (identifier, status, " (%s)" % signal_name if signal_name else ""))
    for line in slurm_status_lines(folder):
        print(line)
    return 0
