"""pso_campaign: run a grid of settings x programs x problems x seeds of the
PSO test bench, on every core, through GNU parallel or as a Slurm job array,
and compare the configurations.

  pso_campaign plan FILE      create the campaign folder, a folder per run
  pso_campaign run FILE       plan what is new, start every unfinished run (-j N, --slurm)
  pso_campaign status FILE    where the campaign stands
  pso_campaign jobs FILE      one shell command per unfinished run
  pso_campaign report FILE    results.csv and report/index.html
  pso_campaign export FOLDER --coco DIR | --ioh DIR   the runs' data for cocopp and IOHanalyzer
"""
import argparse
import os
import signal
import sys

from .file import MAX_RUNS, CampaignError

USAGE_ERROR = 2


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        sys.stderr.write("pso_campaign: %s\n" % message)
        sys.exit(USAGE_ERROR)


def _parser():
    parser = _Parser(prog="pso_campaign", description=__doc__.split("\n\n")[0],
                     epilog="Exit status: 0 done, 1 some runs failed or are left, 2 bad input, "
                            "130 interrupted.")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    commands.required = True

    def command(name, help_text, plans=False):
        sub = commands.add_parser(name, help=help_text, description=help_text)
        sub.add_argument("file", metavar="FILE", help="the campaign file (.toml)")
        sub.add_argument("--programs", metavar="DIR",
                         help="folder of lockstep_pso and freerun_pso (default: PATH or beside this command)")
        if plans:
            sub.add_argument("--max-runs", type=int, default=MAX_RUNS, metavar="N",
                             help="plan a campaign of at most N runs (default: %d)" % MAX_RUNS)
        return sub

    plan = command("plan", "create the campaign folder with a folder, script2 and manifest per run", plans=True)
    plan.add_argument("--replace", action="store_true",
                      help="start runs whose settings changed afresh instead of stopping")

    run = command("run", "plan what is new in the campaign file, then start every unfinished run, "
                         "each in its own folder", plans=True)
    run.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1, metavar="N",
                     help="runs at once (default: the number of cores)")
    run.add_argument("--retry-failed", action="store_true", help="run the failed runs again")
    run.add_argument("--slurm", action="store_true", help="submit the runs as a Slurm job array")
    run.add_argument("--partition", help="Slurm partition")
    run.add_argument("--time", help="Slurm time limit of each array task")
    run.add_argument("--throttle", type=int, metavar="K", help="Slurm: at most K array tasks at once")
    run.add_argument("--sbatch-option", action="append", default=[], metavar="OPTION",
                     help="extra sbatch option, e.g. --sbatch-option=--mem=2G (repeatable)")
    run.add_argument("--no-wait", action="store_true", help="Slurm: return after submitting")

    command("status", "show how many runs are planned, running, finished and failed")
    jobs = command("jobs", "print one shell command per unfinished run, for GNU parallel", plans=True)
    jobs.add_argument("--retry-failed", action="store_true", help="list the failed runs too")
    jobs.add_argument("--null", action="store_true",
                      help="end each command with a NUL byte instead of a newline (parallel -0, xargs -0)")
    report = command("report", "write results.csv and report/ (the page, its figures and tables, the "
                               "IOHprofiler export) into the campaign folder")
    report.add_argument("--results", metavar="CSV",
                        help="build the page from these rows of a results.csv only (a filtered copy); the page "
                             "goes to CSV's name with .report in place of .csv")
    report.add_argument("--format", default="pdf,svg", metavar="LIST",
                        help="file formats of the figures, comma-separated from pdf, svg, png, or none "
                             "(default: pdf,svg)")
    report.add_argument("--reference", metavar="DATA_SET",
                        help="a published data set (COCO archive or IOHprofiler, a folder or a .tgz) shown beside "
                             "the configurations on the BBOB functions and dimensions it holds")
    report.add_argument("--reference-baseline", metavar="NAME",
                        help="divide the aRTs of the BBOB ratio tables by those of the published data set NAME "
                             "(the algorithm --reference holds) instead of the first configuration's")
    report.add_argument("--reference-limit", type=_size, default=None, metavar="SIZE",
                        help="bytes a --reference archive may extract to, like 2G or 500M (default: 1G)")

    export_help = ("merge the COCO and IOHprofiler data of the finished runs into one data set per "
                   "configuration (and program), for cocopp and IOHanalyzer")
    export = commands.add_parser("export", help=export_help, description=export_help)
    export.add_argument("folder", metavar="FOLDER", help="the campaign folder (or its .toml file)")
    export.add_argument("--coco", metavar="DIR", help="write the COCO data sets into DIR")
    export.add_argument("--ioh", metavar="DIR", help="write the IOHprofiler data sets into DIR")

    # The per-run step of GNU parallel jobs and Slurm tasks.
    step_help = "run the given run folders one after the other (the commands jobs prints)"
    step = commands.add_parser("exec", help=step_help, description=step_help)
    step.add_argument("folders", nargs="+", metavar="RUN_FOLDER")
    step.add_argument("--programs", metavar="DIR", help="folder of lockstep_pso and freerun_pso")
    step.add_argument("--retry-failed", action="store_true", help="run a failed run again")
    task = commands.add_parser("slurm-task")
    task.add_argument("tasks")
    task.add_argument("--programs")
    # The array task's entry point is not for users: keep it out of --help.
    commands._choices_actions = [a for a in commands._choices_actions if a.dest != "slurm-task"]
    return parser


def _size(text):
    from ..archive import parse_size
    try:
        return parse_size(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error))


def _plan(arguments, stream, quiet=False):
    from .plan import plan, plan_is_current
    if quiet and plan_is_current(arguments.file):
        return
    summary = plan(arguments.file, arguments.programs, getattr(arguments, "replace", False),
                   max_runs=arguments.max_runs)
    if not quiet or summary["created"] or summary["replaced"]:
        print("%s: %d runs (%d new, %d kept, %d replaced), at most %d evaluations"
              % (summary["folder"], summary["runs"], summary["created"], summary["kept"],
                 summary["replaced"], summary["evaluations"]), file=stream)
    if summary["dropped"]:
        print("%d runs of the earlier plan are no longer in the campaign file; their folders stay"
              % summary["dropped"], file=sys.stderr)


def _export(arguments):
    from .export import export
    if not arguments.coco and not arguments.ioh:
        raise CampaignError("export: give --coco DIR, --ioh DIR or both")
    done = export(arguments.folder, arguments.coco, arguments.ioh)
    for name, runs in sorted(done["datasets"].items()):
        for kind, target in (("COCO", arguments.coco), ("IOHprofiler", arguments.ioh)):
            if target:
                print("%s: %s data set, %d runs" % (os.path.join(target, name), kind, runs))
    if done["without_logs"]:
        print("pso_campaign: %d finished runs have no logs (planned without coco_output and ioh_output) and are "
              "left out, %s first" % (len(done["without_logs"]), done["without_logs"][0]), file=sys.stderr)
    if done["unfinished"]:
        print("pso_campaign: %d runs are not finished; the data sets hold the finished ones" % done["unfinished"],
              file=sys.stderr)
    return 0


def _replace(source, target):
    import shutil
    import tempfile

    if os.path.isdir(target):
        old = tempfile.mkdtemp(prefix=".report.old.", dir=os.path.dirname(target))
        os.rename(target, os.path.join(old, "report"))
        os.rename(source, target)
        shutil.rmtree(old, ignore_errors=True)
    else:
        os.rename(source, target)


def _write_report(arguments):
    """results.csv and report/: the finished runs read into cells, compared,
    exported and shown; built aside and put in place whole."""
    import csv
    import shutil
    import tempfile

    from .. import archive
    from ..report import figures
    from . import store
    from .compare import chosen_cells, collect, compare, compared_lines, compared_problems, read_results, \
        reference_lines, results_header
    from .export import export, logged_everywhere, write_cells_ioh
    from .page import render

    folder, plan = store.planned_campaign(arguments.file)
    formats = getattr(arguments, "format", figures.DEFAULT_FORMATS)
    reference = None
    if getattr(arguments, "reference", None):
        try:
            reference = archive.read_reference(arguments.reference,
                                               getattr(arguments, "reference_limit", None) or archive.EXTRACTION_LIMIT)
        except archive.ArchiveError as error:
            raise CampaignError("--reference: %s" % error)
    baseline = getattr(arguments, "reference_baseline", None)
    published_baseline = baseline is not None
    if baseline is not None and (reference is None or baseline != reference.algorithm):
        raise CampaignError("--reference-baseline: %s is not the published data set of --reference%s"
                            % (baseline, " (%s)" % reference.algorithm if reference is not None else ""))
    results = getattr(arguments, "results", None)
    chosen = read_results(results) if results else None
    cells, table, missing, versions = collect(folder, plan, chosen)
    if chosen is not None:
        cells = chosen_cells(cells, chosen)
    if not table or not cells:
        if results:
            raise CampaignError("%s: none of its rows is a finished run of %s" % (results, arguments.file))
        raise CampaignError("%s: no run has finished yet (pso_campaign run %s)" % (arguments.file, arguments.file))
    algorithms = compared_lines(plan)
    if results:
        # A page of its own beside the chosen rows: RESULTS.report/ for RESULTS.csv.
        stem = os.path.splitext(os.path.abspath(results))[0]
        target, home, title = stem + ".report", os.path.dirname(stem), "%s (%s)" % (
            os.path.basename(folder), os.path.basename(results))
        total = len(chosen)
    else:
        target, home, title, total = os.path.join(folder, "report"), folder, os.path.basename(folder), len(plan["runs"])
    work = tempfile.mkdtemp(prefix=".report.", dir=home)
    try:
        if not results:
            with open(os.path.join(work, "results.csv"), "w", newline="", encoding="utf-8") as stream:
                writer = csv.writer(stream, lineterminator="\n")
                writer.writerow(results_header(plan))
                writer.writerows(table)
            # The page is built from the rows of results.csv, as a filtered copy's page is from its rows.
            cells = chosen_cells(cells, read_results(os.path.join(work, "results.csv")))
        comparisons = compare(cells, algorithms, compared_problems(plan), reference_lines(plan))
        report = os.path.join(work, "report")
        os.makedirs(report)
        # The runs' own logs, merged, where every run has them: their evaluations are exact.
        if not results and logged_everywhere(folder, plan, "ioh"):
            export(folder, ioh_dir=os.path.join(report, "ioh"))
        else:
            write_cells_ioh(os.path.join(report, "ioh"), plan, cells, algorithms)
        text = render(title, plan, cells, comparisons, missing, total, versions, formats, report, reference,
                      published_baseline)
        with open(os.path.join(report, "index.html"), "w", encoding="utf-8") as stream:
            stream.write(text)
        if not results:
            os.replace(os.path.join(work, "results.csv"), os.path.join(folder, "results.csv"))
        _replace(report, target)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if missing:
        print("pso_campaign: %d of the %d runs are not finished; the report covers the finished ones"
              % (missing, total), file=sys.stderr)
    print(os.path.join(target, "index.html"))
    return 0


def main(argv=None):
    arguments = _parser().parse_args(argv)
    if arguments.command in ("jobs", "status"):
        # Listings end quietly when their reader stops (| head), as a filter does.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    try:
        if arguments.command == "plan":
            _plan(arguments, sys.stdout)
            return 0
        if arguments.command in ("run", "jobs"):
            # One command does it all: the campaign file's new runs are planned
            # first (changed settings stop here, as they do for plan).
            _plan(arguments, sys.stderr, quiet=True)
        if arguments.command == "run":
            if arguments.slurm:
                from .slurm import run_on_slurm
                return run_on_slurm(arguments)
            from .local import run_campaign
            return run_campaign(arguments)
        if arguments.command == "status":
            from .status import show_status
            return show_status(arguments)
        if arguments.command == "jobs":
            from .local import print_jobs
            return print_jobs(arguments)
        if arguments.command == "export":
            return _export(arguments)
        if arguments.command == "report":
            from ..report.figures import parse_formats
            try:
                arguments.format = () if arguments.format.strip().lower() == "none" else parse_formats(arguments.format)
            except ValueError as error:
                raise CampaignError("--format: %s" % error)
            return _write_report(arguments)
        if arguments.command == "exec":
            from .step import exec_runs
            return exec_runs(arguments.folders, arguments.programs, arguments.retry_failed)
        if arguments.command == "slurm-task":
            from .slurm import slurm_task
            return slurm_task(arguments.tasks, arguments.programs)
    except CampaignError as error:
        print("pso_campaign: %s" % error, file=sys.stderr)
        return USAGE_ERROR
    except KeyboardInterrupt:
        print("\npso_campaign: interrupted", file=sys.stderr)
        return 130
    return USAGE_ERROR
