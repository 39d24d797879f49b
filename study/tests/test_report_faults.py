"""pso_report on run files a hostile trial made: texts outside UTF-8, a
history of values that are not numbers, a history line without end. Each
ends in a page or in one line and status 2, never in a traceback, and
leaves no half-written report behind."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import PSO_REPORT, run_program, script_with

SMALL = dict(first_problem=1, last_problem=1, problem_repeats=2, max_function_evaluations=400)


def latin1_comment(folder):
    (folder / "script2").write_bytes((folder / "script2").read_bytes() + "# durée\n".encode("latin-1"))


def values_not_numbers(folder):
    for name, pattern, replacement in (("run.history", rb"(?m)^ *[-0-9].*$", b"nan"),
                                       ("run.solution", rb"(?m)^(Swarm best value = ).*$", rb"\1-nan")):
        path = folder / name
        path.write_bytes(re.sub(pattern, replacement, path.read_bytes()))


def endless_history_line(folder):
    with open(folder / "run.history", "ab") as stream:
        stream.write(b"#start#1&3\n")
        for _ in range(20):
            stream.write(b"1" * (1 << 20))


def nothing(folder):
    pass


LATIN1_NAME = os.fsdecode(b"dur\xe9e")  # a folder name that is not UTF-8
FAULTS = [
    # (case, run folder, how its files are made hostile, before or after the run, status,
    #  what the page or the message says)
    ("Latin-1 comment in the script", "run", latin1_comment, "before", 0, "# durée"),
    ("folder named in Latin-1", LATIN1_NAME, nothing, "after", 0, "dur\ufffde"),
    ("history and results all NaN", "run", values_not_numbers, "after", 0, "not numbers"),
    ("a history line of 20 MB", "run", endless_history_line, "after", 2,
     "pso_report: {folder}/run.history:{line}: a line longer than 4096 characters: not a history line\n"),
]


def make_run(folder, lockstep, spoil=nothing):
    folder.mkdir()
    (folder / "script2").write_text(script_with(**SMALL, history_output=1))
    spoil(folder)
    done = subprocess.run([lockstep], cwd=folder, capture_output=True, timeout=120)
    assert done.returncode == 0
    return folder


@pytest.fixture(scope="module")
def plain_run(tmp_path_factory, lockstep):
    """The run that the cases spoiling a finished run spoil, each in a copy."""
    return make_run(tmp_path_factory.mktemp("plain") / "run", lockstep)


@pytest.mark.parametrize("case, name, spoil, when, status, said", FAULTS, ids=[f[0] for f in FAULTS])
def test_hostile_run_files_give_a_page_or_one_line(tmp_path, lockstep, plain_run, case, name, spoil, when, status,
                                                   said):
    if when == "before":
        folder = make_run(tmp_path / name, lockstep, spoil)
    else:
        folder = shutil.copytree(plain_run, tmp_path / name)
    lines = (folder / "run.history").read_bytes().count(b"\n")
    if when == "after":
        spoil(folder)
    done = subprocess.run([str(PSO_REPORT), str(folder)], capture_output=True, text=True, errors="surrogateescape",
                          timeout=300)
    assert done.returncode == status, done.stderr
    assert "Traceback" not in done.stderr
    leftovers = [p.name for p in folder.iterdir() if p.name.startswith(".")]
    assert leftovers == []
    if status == 0:
        page = (folder / "run.report" / "index.html").read_text(encoding="utf-8")
        assert said in page
    else:
        assert done.stderr == said.format(folder=folder, line=lines + 2)
        assert not (folder / "run.report").exists()
