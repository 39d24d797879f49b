"""The pso_report command: a run folder in, PREFIX.report/ out (index.html,
repeats.csv, curves.csv when the run has a history, ioh/).

The report is built in a temporary folder beside the run and put in place
only when it is complete, so bad input never damages an earlier report.
Exit status: 0 done, 2 bad usage or bad input (one line naming the file and
the line), 1 when the programs' catalogue or the output cannot be had.

API:
  main(argv=None) -> exit status
  build_report(folder, prefix=None, program=None, optimum=None, progress=None,
               programs_dir=None, problem_name=None, ioh_from_final=False,
               formats=("pdf", "svg")) -> path of index.html
      formats: the files of every figure in figures/ (none: the page only)
  ProgressBar(label, stream=sys.stderr): the reading bar, called (done, total)
"""

from __future__ import annotations

import argparse
import csv
import glob
import itertools
import math
import os
import shutil
import sys
import tempfile
import time

from .. import analysis, archive, ioh, programs, runs
from ..columns import CURVE_COLUMNS, REPEAT_COLUMNS, repeat_cells
from ..readers import RunFileError
from . import figures, page, tables
from .summary import (OVERVIEW_ECDF, OVERVIEW_LEGEND, ReportView, attach_reference, bbob_jobs, figure_jobs,
                      overview_jobs, run_label, settings_facts, summarize)



# ------------------------------------------------------------------ writing

class _Curves:
    """curves.csv, filled as the history streams by."""

    SLICE = 65536

    def __init__(self, folder: str, with_history: bool):
        self.curves = open(os.path.join(folder, "curves.csv"), "w", newline="") if with_history else None
        if self.curves:
            self.curves.write(",".join(CURVE_COLUMNS) + "\n")

    def __call__(self, problem, repeat, evaluations, values):
        if self.curves:
            prefix = f"{problem.number},{repeat.repeat},"
            for start in range(0, values.size, self.SLICE):  # in slices: a long repeat's text stays small
                stop = start + self.SLICE
                self.curves.write("".join(f"{prefix}{e},{v:.12f}\n" for e, v in zip(
                    evaluations[start:stop].tolist(), values[start:stop].tolist())))

    def close(self):
        if self.curves:
            self.curves.close()


def _write_repeats(path: str, run: runs.Run):
    with open(path, "w", newline="") as stream:
        writer = csv.writer(stream, lineterminator="\n")
        writer.writerow(REPEAT_COLUMNS)
        for problem in run.problems:
            for row in problem.rows:
                writer.writerow(repeat_cells(problem, row))


def _write_ioh(folder: str, run: runs.Run, from_final: bool):
    steps = {(s.problem.index, s.repeat): (s.evaluations, s.values) for s in runs.step_table(run)}
    problems = []
    for index, records in itertools.groupby(runs.repeat_table(run), key=lambda r: r.problem.index):
        problem = run.problems[index]
        bbob = analysis.is_bbob(problem.suite, problem.optimum, problem.number)
        ioh_runs = [analysis.ioh_run(r.row, r.position, r.shift, problem.instance,
                                     steps.get((problem.index, r.row.repeat)), bbob) for r in records]
        problems.append(analysis.ioh_problem(problem.number, problem.name, problem.dimensions, ioh_runs, bbob))
    s = run.settings
    info = (f"{run.program} run {run.prefix}" + (
        f": particles={s.amount_of_particles} stopping_method={s.stopping_method} "
        f"max_function_evaluations={s.max_function_evaluations} seed={s.random_seed}" if s else " (partial)"))
    attributes = {}
    if from_final:
        info += "; " + ioh.FROM_FINAL_NOTE
        attributes["values"] = "final only"
    ioh.write_ioh(os.path.join(folder, "ioh"), f"{run.program}_{run.prefix}", info, problems, attributes)


def build_report(folder: str, prefix: str | None = None, program: str | None = None,
                 optimum: float | None = None, progress=None, programs_dir: str | None = None,
                 problem_name: str | None = None, ioh_from_final: bool = False,
                 formats: tuple = figures.DEFAULT_FORMATS,
                 reference_path: str | None = None, reference_limit: int | None = None) -> str:
    prefix = runs.find_prefix(folder, prefix)
    # Read first: a data set that cannot be read leaves no half-built report.
    reference = archive.read_reference(reference_path, reference_limit) if reference_path else None
    target = os.path.join(folder, prefix + ".report")
    work = tempfile.mkdtemp(prefix=f".{prefix}.report.", dir=folder)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(work, 0o777 & ~umask)  # a report folder like any other, not the private one mkdtemp makes
    try:
        history = os.path.isfile(os.path.join(folder, prefix + ".history"))
        outputs = _Curves(work, history)
        try:
            run = runs.load_run(folder, prefix, program, optimum, progress=progress, curve_sink=outputs,
                                programs_dir=programs_dir, problem_name=problem_name)
        finally:
            outputs.close()
        history_present = run.history_path is not None
        if not history_present and history:
            os.remove(os.path.join(work, "curves.csv"))
        particles = run.settings.amount_of_particles if run.settings else 1
        summaries = [summarize(p, history_present, run.catalogue, run.program, particles) for p in run.problems]
        if reference is not None:
            matched = [attach_reference(summary, reference) for summary in summaries]
            if not any(matched):
                run.notes.append(f"The data set {reference_path} ({reference.algorithm}) holds none of this run's "
                                 "BBOB functions in its dimension: nothing is drawn beside it.")
        jobs = [job for summary in summaries for job in figure_jobs(summary)]
        # A BBOB run's overview is COCO's aggregates; other runs pool their problems.
        coco_jobs, bbob = bbob_jobs(summaries, run_label(run), reference)
        jobs += coco_jobs if bbob else overview_jobs(summaries)
        inline = figures.render(jobs, os.path.join(work, "figures") if formats else None, formats)
        _write_repeats(os.path.join(work, "repeats.csv"), run)
        # Without the history the files do not tell when a repeat found its
        # final value: an export would date every find to the repeat's end.
        with_ioh = history_present or ioh_from_final
        # The run's own IOHprofiler log (ioh_output = 1) has every evaluation
        # exactly: it is the export, where the run wrote one.
        logged = os.path.join(folder, prefix + "-ioh")
        final_only = False
        if os.path.isdir(logged) and glob.glob(os.path.join(glob.escape(logged), "*", "IOHprofiler_f*.json")):
            shutil.copytree(logged, os.path.join(work, "ioh"))
            with_ioh = True
        elif with_ioh:
            _write_ioh(work, run, from_final=not history_present)
            final_only = not history_present
        catalogue = run.catalogue
        view = ReportView(
            run=run, folder_shown=os.path.abspath(folder),
            catalogue_text=f"{catalogue.program} {catalogue.version} (revision {catalogue.revision})",
            settings_facts=settings_facts(run),
            value_source_text=("from the history file (12 decimals)" if history_present else
                               "from the solution file's repeat blocks (7 significant digits)"),
            notes=run.notes, history_present=history_present,
            any_optimum=any(p.optimum is not None for p in run.problems), summaries=summaries,
            overview_figures=[name for name in (OVERVIEW_ECDF, OVERVIEW_LEGEND) if name in inline],
            files_written={"repeats.csv"} | ({"ioh/"} if with_ioh else set())
            | ({"curves.csv"} if history_present else set()) | ({"figures/"} if formats else set()) | {"tables/"},
            ioh_from_final=final_only, inline=inline, formats=formats, bbob=bbob,
            reference_name=reference.algorithm if reference is not None else None)
        tables.write(page.report_tables(view), os.path.join(work, "tables"))
        with open(os.path.join(work, "index.html"), "w", encoding="utf-8") as stream:
            stream.write(page.render(view))
        # Swap the finished report in; an earlier one is removed only now.
        if os.path.isdir(target):
            old = tempfile.mkdtemp(prefix=f".{prefix}.report.old.", dir=folder)
            os.rename(target, os.path.join(old, "report"))
            os.rename(work, target)
            shutil.rmtree(old, ignore_errors=True)
        else:
            os.rename(work, target)
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise
    return os.path.join(target, "index.html")


# ------------------------------------------------------------------ command

class ProgressBar:
    """A bar on standard error while a large history is read, on a terminal only."""

    MIN_BYTES = 4 << 20

    def __init__(self, label: str, stream=sys.stderr):
        self.label, self.stream, self.last, self.drawn = label, stream, 0.0, False

    def __call__(self, done: int, total: int):
        if total < self.MIN_BYTES or not self.stream.isatty():
            return
        now = time.monotonic()
        if now - self.last < 0.1 and done < total:
            return
        self.last, self.drawn = now, True
        fraction = done / total if total else 1.0
        bar = "#" * int(30 * fraction)
        self.stream.write(f"\r{self.label} [{bar:<30}] {100 * fraction:3.0f} %")
        self.stream.flush()

    def clear(self):
        if self.drawn:
            self.stream.write("\r\033[K")
            self.stream.flush()


def _finite(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def _formats(text: str) -> tuple:
    if text.strip().lower() == "none":
        return ()
    try:
        return figures.parse_formats(text)
    except ValueError as fault:
        raise argparse.ArgumentTypeError(str(fault)) from None


def _size(text: str) -> int:
    try:
        return archive.parse_size(text)
    except ValueError as fault:
        raise argparse.ArgumentTypeError(str(fault)) from None


def _name(text: str) -> str:
    if not text.strip() or any(ord(c) < 0x20 for c in text):
        raise argparse.ArgumentTypeError(f"not a usable name: {text!r}")
    return text.strip()


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="pso_report",
        description="Write an HTML report, tidy CSV tables and an IOHprofiler export of a "
                    "lockstep_pso or freerun_pso run folder into PREFIX.report/ beside its files.")
    parser.add_argument("folder", nargs="?", default=".", metavar="RUN_FOLDER",
                        help="folder holding the run's files (default: the current folder)")
    parser.add_argument("--prefix", help="output prefix of the run, when the folder holds several")
    parser.add_argument("--program", choices=programs.PROGRAMS,
                        help="the program that made the run, when its files do not tell")
    parser.add_argument("--optimum", type=_finite, metavar="VALUE",
                        help="known optimum of problem 21, so that gaps and targets apply to it")
    parser.add_argument("--problem-name", metavar="NAME", type=_name,
                        help="name of problem 21 (the evaluator's problem) in the page, the tables and the "
                             "IOHprofiler export, so that runs of different evaluators stay apart")
    parser.add_argument("--ioh-from-final", action="store_true",
                        help="write the IOHprofiler export of a run without history anyway: one row per "
                             "repeat at its last evaluation (the export's metadata says so)")
    parser.add_argument("--format", type=_formats, default=figures.DEFAULT_FORMATS, metavar="LIST",
                        help="file formats of the figures in PREFIX.report/figures/, comma-separated from "
                             "pdf, svg, png, or none (default: pdf,svg)")
    parser.add_argument("--reference", metavar="DATA_SET",
                        help="a published data set (a COCO archive data set with its .info files, or an IOHprofiler "
                             "data set; a folder or a .tgz) drawn beside a BBOB run in the ECDFs and aRT tables")
    parser.add_argument("--reference-limit", type=_size, default=archive.EXTRACTION_LIMIT, metavar="SIZE",
                        help="bytes a --reference archive may extract to, like 2G or 500M (default: 1G); a larger "
                             "one is refused before it fills the disk")
    parser.add_argument("--programs", metavar="DIR",
                        help="folder holding lockstep_pso and freerun_pso, whose catalogue names the problems "
                             "(default: beside this command, the source tree's build/, then PATH)")
    return parser.parse_args(argv)


def main(argv=None) -> int:
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    bar = ProgressBar("pso_report: reading the history")
    try:
        prefix = runs.find_prefix(arguments.folder, arguments.prefix)
        bar.label = f"pso_report: reading {prefix}.history"
        index = build_report(arguments.folder, prefix, arguments.program, arguments.optimum, bar,
                             arguments.programs, arguments.problem_name, arguments.ioh_from_final,
                             arguments.format, arguments.reference, arguments.reference_limit)
    except archive.ArchiveError as fault:
        bar.clear()
        print(f"pso_report: --reference: {fault}", file=sys.stderr)
        return 2
    except (RunFileError, programs.ProgramError, OSError) as fault:
        bar.clear()
        if isinstance(fault, (RunFileError, programs.ProgramError)):
            print(f"pso_report: {fault}", file=sys.stderr)
        else:
            print(f"pso_report: {fault.filename or ''}: {fault.strerror}", file=sys.stderr)
        return 2 if isinstance(fault, RunFileError) else 1
    except KeyboardInterrupt:
        bar.clear()
        print("pso_report: interrupted; no report written", file=sys.stderr)
        return 130
    bar.clear()
    print(index)
    return 0
