"""pso_campaign mends: why a run failed, shown by status; each run's console
kept compressed and read back in either form."""

import gzip
import shutil
import subprocess

import pytest

from test_campaign_plan import campaign_tool, programs_dir, write_campaign  # noqa: F401

THREE_SEEDS = 'programs = ["lockstep_pso"]\nproblems = [1]\nseeds = [1, 2, 3]\n[set]\nproblem_repeats = 1\n'
RUN = "base/lockstep_pso-p1-s2"


@pytest.fixture
def failing_on_seed_2(tmp_path, programs_dir):
    """lockstep_pso that fails on seed 2: through standard error (status 3),
    or through its console only (status 1), as the program's own faults do."""
    def make(where):
        folder = tmp_path / ("failing_" + where)
        folder.mkdir()
        say = 'echo "first line" >&2; echo "made to fail" >&2; exit 3' if where == "stderr" else \
            'echo "Reading script2"; printf "\\a\\nCould not open bounds file b.txt, aborting program.\\n"; exit 1'
        wrapper = folder / "lockstep_pso"
        wrapper.write_text('#!/bin/sh\nif [ -z "$1" ] && grep -q "^random_seed = 2$" script2; then\n  %s\nfi\n'
                           'exec %s "$@"\n' % (say, programs_dir / "lockstep_pso"))
        wrapper.chmod(0o755)
        return folder
    return make


REASONS = [
    # (case, where the program says why, status shown, reason shown)
    ("reason on standard error", "stderr", 3, "made to fail"),
    ("reason on the console only", "console", 1, "Could not open bounds file b.txt, aborting program."),
]


@pytest.mark.parametrize("case, where, status, reason", REASONS, ids=[r[0] for r in REASONS])
def test_status_shows_each_failed_runs_last_line(tmp_path, failing_on_seed_2, case, where, status, reason):
    path = write_campaign(tmp_path, THREE_SEEDS)
    done = campaign_tool("run", path, "--programs", failing_on_seed_2(where))
    assert done.returncode == 1
    line = "failed  %s  exit status %d: %s" % (RUN, status, reason)
    assert campaign_tool("status", path).stdout.splitlines()[1:] == [line]
    # The reader takes a console left uncompressed (a run whose tool was killed) as well.
    folder = tmp_path / "study" / "runs" / RUN
    if where == "console":
        with gzip.open(folder / "console.txt.gz", "rb") as packed:
            (folder / "console.txt").write_bytes(packed.read())
        (folder / "console.txt.gz").unlink()
        assert campaign_tool("status", path).stdout.splitlines()[1:] == [line]


def test_each_runs_console_is_kept_compressed(tmp_path, programs_dir):
    path = write_campaign(tmp_path, THREE_SEEDS)
    assert campaign_tool("run", path, "--programs", programs_dir).returncode == 0
    for seed in (1, 2, 3):
        folder = tmp_path / "study" / "runs" / ("base/lockstep_pso-p1-s%d" % seed)
        assert not (folder / "console.txt").exists()
        by_hand = tmp_path / "by_hand"
        by_hand.mkdir()
        shutil.copy(folder / "script2", by_hand)
        expected = subprocess.run([str(programs_dir / "lockstep_pso")], cwd=by_hand, capture_output=True,
                                  timeout=300).stdout
        with gzip.open(folder / "console.txt.gz", "rb") as packed:
            console = packed.read()
        assert console.replace(b"\r", b"")[:200] == expected.replace(b"\r", b"")[:200]
        assert len(console) == len(expected)
        shutil.rmtree(by_hand)
