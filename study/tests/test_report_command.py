"""The pso_report command as a user starts it."""

import os
import shutil
import subprocess

from conftest import PSO_REPORT, TEST_DATA


def test_help_names_the_options():
    done = subprocess.run([str(PSO_REPORT), "--help"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0
    for option in ("--prefix", "--program", "--optimum", "RUN_FOLDER"):
        assert option in done.stdout


def test_the_catalogue_comes_from_the_programs_named(tmp_path, lockstep):
    folder = tmp_path / "run"
    shutil.copytree(TEST_DATA / "golden" / "stop1_converge" / "freerun" / "files", folder)
    done = subprocess.run([str(PSO_REPORT), str(folder), "--programs", str(tmp_path / "nowhere")],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 1 and not (folder / "run.report").exists()
    assert done.stderr == ("pso_report: the problem catalogue is needed from the programs: neither lockstep_pso "
                           f"nor freerun_pso was found in {tmp_path / 'nowhere'}\n")
    done = subprocess.run([str(PSO_REPORT), str(folder), "--programs", os.path.dirname(lockstep)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{folder}/run.report/index.html\n"


class Terminal:
    def __init__(self, tty):
        self.tty, self.text = tty, ""

    def isatty(self):
        return self.tty

    def write(self, text):
        self.text += text

    def flush(self):
        pass


def test_progress_bar_draws_on_a_terminal_only_and_is_cleared(tmp_path):
    from pso_study import readers
    from pso_study.report import command as report
    history = tmp_path / "run.history"
    lines = "".join(f"\n{v:24.12f}" for v in range(200000))
    history.write_text(f"#start#1&1{lines}\n#end#1&1\n")  # about 5 MB
    seen = []
    blocks = list(readers.iter_history(str(history), lambda done, total: seen.append((done, total))))
    assert blocks[0].values.size == 200000
    assert seen[-1] == (history.stat().st_size,) * 2 and seen == sorted(seen)
    terminal, pipe = Terminal(True), Terminal(False)
    for stream in (terminal, pipe):
        bar = report.ProgressBar("pso_report: reading run.history", stream)
        for done, total in seen:
            bar(done, total)
        bar.clear()
    assert pipe.text == ""
    assert terminal.text.startswith("\rpso_report: reading run.history [")
    assert "100 %" in terminal.text and terminal.text.endswith("\r\033[K")
