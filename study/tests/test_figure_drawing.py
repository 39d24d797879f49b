"""How figures are drawn, cheaply, without changing a figure: a figure drawn
on one that was drawn and saved before is the figure drawn anew, whatever
came before it, and a log axis asked for the ticks in view only draws the
ticks matplotlib's own locators draw; and the worker processes that draw
them end with the process that started them."""

import os
import signal
import subprocess
import sys

import numpy as np
import pytest
from conftest import STUDY, wait_for

from pso_study.campaign import plots as campaign_plots
from pso_study.report import figures, plots

BUDGETS = np.geomspace(1, 2e4, 60)


def _curves(count, scale):
    return [(BUDGETS, scale * np.geomspace(10.0, 1e-6 * (i + 1), BUDGETS.size)) for i in range(count)]


def _quartiles(scale):
    middle = scale * np.geomspace(10.0, 1e-6, BUDGETS.size)
    return middle / 2, middle, middle * 2


def _lines(count, length=4):
    return [("line %d " % i + "x" * length, np.linspace(0, 1, BUDGETS.size) ** (i + 1), figures.line_style(i))
            for i in range(count)]


# Every kind of figure, in the states that change a figure's frame: log and
# linear axes, few and many decades, a legend inside, below (the figure
# taller) and none, a wide figure with its axes off, a figure of several axes.
JOBS = [
    figures.Job("convergence-gap", plots.convergence, (_curves(3, 1.0), 0.0, BUDGETS, *_quartiles(1.0))),
    figures.Job("convergence-values", plots.convergence, (_curves(2, -1.0), None, BUDGETS, *_quartiles(-1.0))),
    figures.Job("ecdf-few", plots.ecdf, (BUDGETS, _lines(3))),
    figures.Job("ecdf-many", plots.ecdf, (BUDGETS, _lines(9, 30))),
    figures.Job("final-gaps", plots.final_values, ([3e-3, 2e-2, 0.5, 4e-3], 0.0)),
    figures.Job("final-values", plots.final_values, ([-3.2, -3.0, -2.5], None)),
    figures.Job("one-decade", plots.final_values, ([2e-3, 3e-3, 8e-3], 0.0)),
    figures.Job("fixed-budget", plots.fixed_budget,
                (BUDGETS, [("a", *_quartiles(1.0), figures.line_style(0)), ("b", *_quartiles(3.0), figures.line_style(1))])),
    figures.Job("diversity", plots.diversity, (BUDGETS, _quartiles(1e-3), _quartiles(1e-2))),
    figures.Job("spread", plots.spread_lines, (BUDGETS, [("a", _quartiles(1e-3)[1], figures.line_style(0))])),
    figures.Job("critical-difference-wide", campaign_plots.critical_difference, (["a", "b", "c"], [1.2, 2.1, 2.7], 1.1)),
    figures.Job("ecdf-panel", campaign_plots.ecdf_panels,
                ([(None, BUDGETS, [(label, f, s, 5e3) for label, f, s in _lines(2)])],)),
    figures.Job("ecdf-panels-wide", campaign_plots.ecdf_panels,
                ([("f%d" % i, BUDGETS, [(label, f, s, None) for label, f, s in _lines(2)]) for i in range(4)],)),
    figures.Job("legend", plots.legend, (["a", "b"], [figures.line_style(0), figures.line_style(1)]), tight=True),
]


def _each_anew():
    texts = {}
    for job in JOBS:
        figures._SPARE.clear()
        texts.update(figures.render([job], workers=1))
    return texts


@pytest.fixture(scope="module")
def drawn_anew():
    return _each_anew()


@pytest.mark.parametrize("order", ["as listed", "reversed", "interleaved"])
def test_a_figure_drawn_on_a_used_one_is_the_figure_drawn_anew(drawn_anew, order):
    jobs = {"as listed": JOBS, "reversed": JOBS[::-1], "interleaved": JOBS[::2] + JOBS[1::2]}[order]
    figures._SPARE.clear()
    again = figures.render(jobs + jobs, workers=1)  # the second round on figures each used before
    assert again.keys() == drawn_anew.keys()
    for name, text in drawn_anew.items():
        assert again[name] == text, name


def _log_axis(limits, which):
    figure, axes = figures.new_figure()
    low, high = limits
    axes.plot([low, high], [low, high])
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlim(low, high)
    axes.set_ylim(low, high)
    figures.label_log_axis(axes, "x")
    figures.label_log_axis(axes, "y")
    if which == "every location":
        for axis in (axes.xaxis, axes.yaxis):
            for ticker in (axis.major, axis.minor):
                if isinstance(ticker.locator, figures.InView):
                    ticker.locator = ticker.locator.locator
    return figure


@pytest.mark.parametrize("limits", [(1.0, 10.0), (1.0, 1e4), (3e-7, 2e5), (1e-12, 1e12), (0.9999999, 1000.0001),
                                    (2.0, 5.0), (5e-3, 2e-2), (1e2, 1e2 * (1 + 1e-11))])
def test_the_ticks_in_view_are_those_matplotlib_draws(limits):
    texts = [figures.render([figures.Job("log-axis", _log_axis, (limits, which))], workers=1)["log-axis"]
             for which in ("in view", "every location")]
    assert texts[0] == texts[1]


@pytest.mark.parametrize("workers", [2, 3])
def test_figures_drawn_by_workers_are_those_drawn_here_each_under_its_name(drawn_anew, workers):
    # Workers draw runs of one kind, out of the jobs' order; each text must come back to its own name.
    assert figures.render(JOBS, workers=workers) == drawn_anew


STALLED = """
import os, signal, sys
sys.path.insert(0, {study!r})
from pso_study.report import figures

def stall(folder):
    open(os.path.join(folder, str(os.getpid())), "w").close()
    signal.pause()  # a figure that never ends: the report is ended from outside

figures.render([figures.Job("stalled-%d" % i, stall, ({started!r},)) for i in range(4)], workers=2)
"""


def _alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as stream:
            return stream.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def test_workers_end_with_the_process_that_started_them(tmp_path):
    started = tmp_path / "started"
    started.mkdir()
    script = tmp_path / "stalled.py"
    script.write_text(STALLED.format(study=str(STUDY), started=str(started)))
    tool = subprocess.Popen([sys.executable, str(script)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    workers = []
    try:
        assert wait_for(lambda: len(os.listdir(started)) == 2 or tool.poll() is not None)
        assert tool.poll() is None, "the drawing ended before the signal"
        workers = [int(name) for name in os.listdir(started)]
        tool.send_signal(signal.SIGTERM)
        assert tool.wait(timeout=120) == -signal.SIGTERM
        assert wait_for(lambda: not any(_alive(pid) for pid in workers)), "a worker outlived the report"
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
        for pid in workers:
            if _alive(pid):
                os.kill(pid, signal.SIGKILL)
