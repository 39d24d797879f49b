"""An evaluator that uses the terminal the program runs on.

Usage: evaluator_terminal.py LOCKSTEP_PSO FREERUN_PSO

The program runs as the foreground job of a pseudo-terminal with `tostop`
set; its evaluator resets the terminal through /dev/tty and writes to it.
Had the evaluator the terminal as its controlling one, from its background
process group, both would stop it by SIGTTOU and the run would wait for
ever; it has none, so the run ends as usual.
"""
import fcntl
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from progress_terminal import SCRIPT

PROGRAMS = {}

EVALUATOR = """{ stty sane </dev/tty; } 2>/dev/null
echo "evaluator $PSO_PARTICLE_INDEX writes"
i=$PSO_PARTICLE_INDEX
awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf "%.12e\\n", s }' \\
    design_vector$i.txt > result_fitness$i.txt
"""


def script(parallel):
    text = SCRIPT
    for keyword, value in (("first_problem", "21"), ("last_problem", "21"), ("problem_repeats", "1"),
                           ("problem_dimensions", "2"), ("amount_of_particles", "4"), ("verbose_level", "0"),
                           ("stopping_method", "4"), ("max_function_evaluations", "8"),
                           ("executable_filename", "sh evaluator.sh")):
        text = "\n".join(line if not line.startswith(keyword + " =") else keyword + " = " + value
                         for line in text.split("\n"))
    return text + "parallel_evaluations = %d\n" % parallel


def take_terminal():
    """In the child: the terminal on standard input becomes the controlling one."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class EvaluatorOnTerminal(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        with open(os.path.join(self.folder, "evaluator.sh"), "w") as file:
            file.write(EVALUATOR)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_on_terminal(self, program, parallel):
        with open(os.path.join(self.folder, "script2"), "w") as file:
            file.write(script(parallel))
        master, slave = pty.openpty()
        attributes = termios.tcgetattr(slave)
        attributes[3] |= termios.TOSTOP
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        process = subprocess.Popen([PROGRAMS[program]], cwd=self.folder, stdin=slave, stdout=slave,
                                   stderr=slave, start_new_session=True, preexec_fn=take_terminal)
        os.close(slave)
        chunks = []
        # A hang detector: a run that waits for ever still fails, a slow one does not.
        deadline = time.monotonic() + 120
        while True:
            ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                os.killpg(process.pid, 9)
                process.wait()
                os.close(master)
                self.fail("the run waits for ever: %r" % b"".join(chunks)[-300:])
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's far side is closed
                break
            if not chunk:
                break
            chunks.append(chunk)
        process.wait()
        os.close(master)
        return process.returncode, b"".join(chunks)

    def test_run_ends_as_usual(self):
        for program, parallel in (("lockstep_pso", 1), ("lockstep_pso", 4), ("freerun_pso", 1)):
            with self.subTest(program=program, parallel=parallel):
                status, shown = self.run_on_terminal(program, parallel)
                self.assertEqual(status, 0, shown[-500:])
                self.assertIn(b"Output files closed", shown)
                self.assertEqual(shown.count(b"evaluator 0 writes"), 2)


if __name__ == "__main__":
    PROGRAMS["lockstep_pso"], PROGRAMS["freerun_pso"] = (os.path.abspath(path) for path in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
