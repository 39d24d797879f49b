"""pso_campaign status: how many runs are planned, running, finished and
failed, the failed ones by name with the last line their program said, and
the last Slurm job array."""
from . import store
from .slurm import slurm_status_lines


def show_status(arguments):
    folder, plan = store.planned_campaign(arguments.file)
    counts = {}
    failed = []
    for identifier, run_folder, manifest, state in store.run_states(folder, plan):
        counts[state] = counts.get(state, 0) + 1
        if state == store.FAILED:
            failed.append((identifier, run_folder, manifest.get("exit_status"), manifest.get("signal")))
    print(store.summary_line(counts))
    for identifier, run_folder, status, signal_name in failed:
        reason = store.failure_reason(run_folder)
        print("failed  %s  exit status %s%s%s" % (identifier, status, " (%s)" % signal_name if signal_name else "",
                                                  ": " + reason if reason else ""))
    for line in slurm_status_lines(folder):
        print(line)
    return 0
