"""The pso_report command: a run folder in, PREFIX.report/ out."""

from __future__ import annotations

import argparse
import sys

from . import programs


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
    parser.add_argument("--optimum", type=float, metavar="VALUE",
                        help="known optimum of problem 21, so that gaps and targets apply to it")
    return parser.parse_args(argv)


def main(argv=None) -> int:
    parse_arguments(sys.argv[1:] if argv is None else argv)
    print("pso_report: not built yet", file=sys.stderr)
    return 1
