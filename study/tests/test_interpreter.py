"""The study tools started by a Python that lacks their libraries (a pyenv or
conda python3 first on PATH): one line that says what to use instead."""

import subprocess

import pytest

from conftest import STUDY


@pytest.mark.parametrize("tool, arguments", [("pso_report", ["."]), ("pso_campaign", ["status", "x.toml"])])
def test_a_python_without_numpy_gets_one_line_naming_debians_packages(tmp_path, tool, arguments):
    # -S leaves out the site folders, where Debian keeps numpy, matplotlib and scipy.
    done = subprocess.run(["/usr/bin/python3", "-S", str(STUDY / "bin" / tool), *arguments], cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    assert done.stdout == "" and done.stderr.count("\n") == 1, done.stderr
    for named in ("%s: " % tool, "numpy", "python3-numpy", "python3-matplotlib", "python3-scipy",
                  "/usr/bin/python3"):
        assert named in done.stderr
    assert list(tmp_path.iterdir()) == []
