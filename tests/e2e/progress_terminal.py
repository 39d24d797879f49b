"""The progress line on a terminal, through a pseudo-terminal.

Usage: progress_terminal.py LOCKSTEP_PSO FREERUN_PSO

The terminal's output is played through a small screen model (the cursor
movements the display uses), and the screen at the end must read exactly as
the same run shows with the display off (TERM=dumb): the line was drawn,
never overwrote the program's text on either stream, and was erased.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

PROGRAMS = {}
WIDTH = 60
# How long a wait for the program may take before it counts as a hang: far
# beyond what these runs take on a busy machine.
HANG_SECONDS = 120

SCRIPT = """history_output = 0
split_history_output = 0
distance_output = 0
verbose_level = 1
parameter_output = 0
first_problem = 20
last_problem = 20
problem_repeats = 4
problem_dimensions = 128
amount_of_particles = 20
stopping_method = 1
position_initialization_method = 1
posinit_filename = positions.txt
bounds_method = 1
modification = 1
limit_max_velocity = 1
tolerance = 0.01
tolerance_method = 1
max_function_evaluations = 60000
no_improvement_stop = 200
no_improvement_tolerance = 0.000001
allowable_infeasability = 0.1
initial_velocity = 1.0
final_velocity = 0.0
velocity_change_end = 100
velocity_fraction = 0.5
initial_inertia = 0.9
final_inertia = 0.4
inertia_change_end = 60000
inertia_stop = 0.5
wait_for_improvement = 10
inertia_reduction_fraction = 0.1
velocity_reduction_fraction = 0.1
velocity_stop = 0.001
initial_lambda = 1.0
final_lambda = 0.5
lambda_change_end = 100
personal_scaler = 2.0
group_scaler = 2.0
use_craziness = 0
craziness_period = 10
random_seed = 99
output_prefix = run
use_external_bounds_file = 0
bounds_filename = bounds.txt
executable_filename = none
"""


# Problem 21 with an evaluator that fails every 7th call: each failure puts
# a line on standard error, amid the console text of the evaluations.
EVALUATOR = """n=$(cat calls 2>/dev/null || echo 0); n=$((n + 1)); echo $n > calls
[ $((n % 7)) -eq 0 ] && exit 3
sleep 0.005  # the run lasts long enough for the line to be drawn
i=$PSO_PARTICLE_INDEX
awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf "%.12e\\n", s }' \\
    design_vector$i.txt > result_fitness$i.txt
"""


def external_script():
    script = SCRIPT
    for keyword, value in (("first_problem", "21"), ("last_problem", "21"), ("problem_repeats", "1"),
                           ("problem_dimensions", "2"), ("amount_of_particles", "10"),
                           ("stopping_method", "4"), ("max_function_evaluations", "60"),
                           ("executable_filename", "sh evaluator.sh")):
        script = "\n".join(line if not line.startswith(keyword + " =") else keyword + " = " + value
                           for line in script.split("\n"))
    return script + "evaluator_retries = 1\n"


class Screen:
    """A terminal of `width` columns and unbounded height."""

    def __init__(self, width):
        self.width = width
        self.lines = [[]]
        self.row = self.col = 0
        self.saved = (0, 0)

    def _line(self):
        while len(self.lines) <= self.row:
            self.lines.append([])
        return self.lines[self.row]

    def _put(self, char):
        if self.col >= self.width:  # deferred wrap, as terminals do
            self.row, self.col = self.row + 1, 0
        line = self._line()
        line.extend(" " * (self.col + 1 - len(line)))
        line[self.col] = char
        self.col += 1

    def feed(self, data):
        i = 0
        while i < len(data):
            c = data[i]
            if c == 0x1B and data[i + 1] == ord("["):
                j = i + 2
                while chr(data[j]) in "0123456789;":
                    j += 1
                params, final = data[i + 2:j].decode(), chr(data[j])
                if final != "K":
                    raise AssertionError("unexpected control sequence %r" % data[i:j + 1])
                line = self._line()
                if params == "2":
                    line.clear()
                else:
                    del line[self.col:]
                i = j + 1
                continue
            if c == 0x1B:
                kind = chr(data[i + 1])
                if kind == "D":
                    self.row += 1
                elif kind == "M":
                    self.row = max(0, self.row - 1)
                elif kind == "7":
                    self.saved = (self.row, self.col)
                elif kind == "8":
                    self.row, self.col = self.saved
                else:
                    raise AssertionError("unexpected escape %r" % data[i:i + 2])
                i += 2
                continue
            if c == 0x0D:
                self.col = 0
            elif c == 0x0A:
                self.row += 1
            elif c == 0x09:
                self.col = min(self.width - 1, (self.col // 8 + 1) * 8)
            elif c == 0x08:
                self.col = max(0, self.col - 1)
            elif c >= 0x20:
                self._put(chr(c))
            i += 1

    def text(self):
        rows = ["".join(line).rstrip() for line in self.lines]
        while rows and not rows[-1]:
            rows.pop()
        return rows


def screen_of(data, width=WIDTH):
    screen = Screen(width)
    screen.feed(data)
    return screen.text()


def open_terminal(width):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, width, 0, 0))
    return master, slave


def read_all(master, process):
    chunks = []
    while True:
        ready, _, _ = select.select([master], [], [], HANG_SECONDS)
        if not ready:
            process.kill()
            raise AssertionError("the program did not finish")
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's far side is closed
            break
        if not chunk:
            break
        chunks.append(chunk)
    process.wait()
    return b"".join(chunks)


class ProgressOnTerminal(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.write("script2", SCRIPT)
        self.env = dict(os.environ, TERM="xterm")

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "w") as file:
            file.write(text)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def plain_run(self, program):
        """The console of a run without a terminal."""
        done = subprocess.run([PROGRAMS[program]], cwd=self.folder, env=self.env,
                              capture_output=True, check=True)
        self.assertEqual(done.stderr, b"")
        return done.stdout

    def run_on_terminal(self, program, stdout_on_terminal=True, stderr_on_terminal=True, term="xterm",
                        width=WIDTH):
        self.env["TERM"] = term
        master, slave = open_terminal(width)
        out = slave if stdout_on_terminal else open(os.path.join(self.folder, "console"), "wb")
        err = slave if stderr_on_terminal else subprocess.PIPE
        process = subprocess.Popen([PROGRAMS[program]], cwd=self.folder, env=self.env,
                                   stdout=out, stderr=err, stdin=slave)
        os.close(slave)
        if not stdout_on_terminal:
            out.close()
        shown = read_all(master, process)
        errors = b""
        if not stderr_on_terminal:
            errors = process.stderr.read()
            process.stderr.close()
        os.close(master)
        self.assertEqual(process.returncode, 0)
        return shown, errors

    def test_line_drawn_beside_the_console_and_erased(self):
        for program in ("lockstep_pso", "freerun_pso"):
            with self.subTest(program=program):
                plain = self.run_on_terminal(program, term="dumb")[0]
                shown, _ = self.run_on_terminal(program)
                self.assertRegex(shown, rb"\rproblem 20 (Griewank, n-dimensional form )?\(1 of 1\)  repeat [1-4]/4  evals \d+/60000  best ")
                # The progress line is cut to the terminal's width.
                for line in shown.split(b"\r"):
                    if line.startswith(b"problem "):
                        self.assertLess(len(line.split(b"\x1b")[0]), WIDTH)
                # The console text keeps every byte, the tty's newline
                # translation aside, and the screen ends as without progress.
                self.assertIn(b"Output files closed", shown)
                self.assertEqual(screen_of(shown), screen_of(plain))

    def test_messages_on_standard_error_amid_the_console(self):
        self.write("script2", external_script())
        self.write("evaluator.sh", EVALUATOR)
        # Wide enough that the progress line is longer than the messages.
        wide = 160
        plain = self.run_on_terminal("lockstep_pso", term="dumb", width=wide)[0]
        os.remove(os.path.join(self.folder, "calls"))
        shown, _ = self.run_on_terminal("lockstep_pso", width=wide)
        self.assertIn(b"\x1b7\rproblem 21 external evaluator program (1 of 1)", shown)
        self.assertRegex(shown, rb"Evaluation of particle \d+ failed: exit status 3, no result file; retry 1 of 1")
        self.assertEqual(screen_of(shown, wide), screen_of(plain, wide))

    def test_line_below_a_partial_console_line(self):
        # lockstep_pso leaves "stopped on max FE's ..." open while the next
        # repeat runs: the line is drawn below it and the cursor comes back.
        shown, _ = self.run_on_terminal("lockstep_pso")
        self.assertIn(b"\x1bD\x1b7\rproblem ", shown)

    def test_console_in_a_file(self):
        plain = self.plain_run("lockstep_pso")
        shown, _ = self.run_on_terminal("lockstep_pso", stdout_on_terminal=False)
        with open(os.path.join(self.folder, "console"), "rb") as console:
            self.assertEqual(console.read(), plain)
        self.assertIn(b"  evals ", shown)
        self.assertEqual(screen_of(shown), [])

    def test_nothing_when_stderr_is_not_a_terminal(self):
        plain = self.plain_run("freerun_pso")
        shown, errors = self.run_on_terminal("freerun_pso", stderr_on_terminal=False)
        self.assertEqual(errors, b"")
        self.assertEqual(shown, plain.replace(b"\n", b"\r\n"))

    def test_nothing_on_a_dumb_terminal(self):
        plain = self.plain_run("lockstep_pso")
        shown, _ = self.run_on_terminal("lockstep_pso", term="dumb")
        self.assertEqual(shown, plain.replace(b"\n", b"\r\n"))

    def test_interrupt_while_the_terminal_output_is_stopped(self):
        # Ctrl-S stops the terminal's output, so every write to it waits;
        # Ctrl-C must still end the run, by SIGINT, at once.
        for program in ("lockstep_pso", "freerun_pso"):
            with self.subTest(program=program):
                master, slave = open_terminal(WIDTH)
                process = subprocess.Popen([PROGRAMS[program]], cwd=self.folder, env=self.env,
                                           stdout=slave, stderr=slave, stdin=slave)
                try:
                    # Once the line is drawn, the console's text goes through it.
                    shown = b""
                    while b"  evals " not in shown:
                        ready, _, _ = select.select([master], [], [], HANG_SECONDS)
                        self.assertTrue(ready, "the line was never drawn")
                        shown += os.read(master, 65536)
                    termios.tcflow(slave, termios.TCOOFF)
                    self.assertTrue(waits_in_write(process.pid), "never waited on the terminal")
                    process.send_signal(signal.SIGINT)
                    process.wait(timeout=HANG_SECONDS)
                finally:
                    process.kill()
                    process.wait()
                    termios.tcflow(slave, termios.TCOON)
                    os.close(slave)
                    os.close(master)
                self.assertEqual(process.returncode, -signal.SIGINT)


def sleeps_in_write(pid):
    """True while `pid` is asleep in write(2): off the processor, waiting for
    room on the terminal, not merely passing through the call."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            before = stat.read().rsplit(")", 1)[1].split()[0]
        with open(f"/proc/{pid}/syscall") as calls:
            call = calls.read().split(" ")[0]
        with open(f"/proc/{pid}/stat") as stat:
            after = stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return before == after == "S" and call == str(WRITE_SYSCALL)


# write(2)'s number in /proc/PID/syscall.
WRITE_SYSCALL = {"x86_64": 1, "aarch64": 64, "riscv64": 64, "ppc64le": 4, "s390x": 4}.get(os.uname().machine, 1)


def waits_in_write(pid):
    """True once `pid` waits in write(2); False if it never does."""
    deadline = time.monotonic() + HANG_SECONDS
    while time.monotonic() < deadline:
        if sleeps_in_write(pid):
            return True
        time.sleep(0.005)
    return False


if __name__ == "__main__":
    PROGRAMS["lockstep_pso"], PROGRAMS["freerun_pso"] = (os.path.abspath(path) for path in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
