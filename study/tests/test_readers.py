"""Readers of the run files, on the reference runs of tests/data and on
damaged copies of them."""

import re
import subprocess

import numpy as np
import pytest

from conftest import BASE_SCRIPT, TEST_DATA
from pso_study import programs, readers, runs, script

REFERENCE_RUNS = sorted(p.parent for p in TEST_DATA.glob("*/*/*/files/run.solution"))
PROGRAM_OF = {"lockstep": programs.LOCKSTEP, "freerun": programs.FREERUN}


@pytest.fixture(scope="module")
def labels(lockstep):
    return runs.header_labels(programs.load_catalogue(lockstep))


def test_header_labels_come_from_the_programs_tables(lockstep, labels):
    # Every label of the catalogue, with the values a run prints, reads as its own code.
    methods = programs.load_catalogue(lockstep).methods
    assert [m.code for m in methods["stopping_methods"]] == [1, 2, 3, 4]
    for method in methods["stopping_methods"]:
        line = method.label.replace("%i", "-12").replace("%f", "0.001000")
        assert [code for pattern, code in labels.stopping if pattern.match(line)] == [method.code], line
    for family in ("bounds_methods", "modifications"):
        for method in methods[family]:
            assert any(p.match(method.label.replace("%i", "10")) for p in labels.others), method.label
    assert not any(p.match("Standard method with a twist") for p in labels.others)


def console_flags(stdout_text):
    return [(int(m.group(1)), m.group(2) == "converged")
            for m in re.finditer(r"\nRun +(\d+) (converged|did not converge)", stdout_text)]


@pytest.mark.parametrize("files", REFERENCE_RUNS, ids=lambda p: "/".join(p.parts[-4:-1]))
def test_reference_runs_read_whole(files, labels):
    program = PROGRAM_OF[files.parent.name]
    solution = readers.read_solution(str(files / "run.solution"), labels)
    settings = solution.settings
    assert not solution.partial
    assert len(solution.sections) == max(0, settings.last_problem - settings.first_problem + 1)
    for section in solution.sections:
        assert [b.repeat for b in section.repeats] == list(range(1, settings.problem_repeats + 1))
        assert section.stopping_method == settings.stopping_method
        assert section.finished

    history = files / "run.history"
    blocks = list(readers.iter_history(str(history))) if history.exists() and history.stat().st_size else []
    repeats = [(s, r) for s, section in enumerate(solution.sections) for r in range(len(section.repeats))]
    lengths = []
    if blocks:
        assert len(blocks) == len(repeats) and all(b.complete for b in blocks)
        for (s, r), block in zip(repeats, blocks):
            section = solution.sections[s]
            assert (block.problem, block.repeat) == (section.number, r + 1)
            evaluations = section.repeats[r].evaluations
            assert runs.evaluations_agree(program, settings.amount_of_particles, block.values.size, evaluations)
            assert runs.line_evaluations(program, settings.amount_of_particles, block.values.size,
                                            evaluations)[-1] == evaluations
            # The solution block holds the history's last value to 7 digits.
            assert block.values[-1] == pytest.approx(section.repeats[r].fitness, rel=1e-6, abs=1e-300)
            lengths.append((s, r, block.values.size))
    dump = (files / "pso_init_positions").exists()
    assert runs.identify_program(solution, lengths, dump) == program
    assert runs.identify_program(solution, lengths, dump, settings.amount_of_particles) == program

    stdout = files.parent / "stdout"
    if stdout.exists():
        expected = console_flags(stdout.read_text())
        found, index = [], 0
        for section in solution.sections:
            finals = [blocks[index + i].values[-1] if blocks else b.fitness for i, b in enumerate(section.repeats)]
            index += len(section.repeats)
            flags = runs.converged_flags(section, settings.stopping_method, settings.max_function_evaluations,
                                            program, finals, None if section.header_band is None else
                                            section.header_band)
            if section.statistics:  # the console lists repeats only for such problems
                found += [(i + 1, f) for i, f in enumerate(flags)]
        assert found == expected


# Lines appended to the reference script (problem_repeats = 2 there): the
# repeats the programs' reader takes from it, None where the line makes the
# programs refuse the script. The same table goes through the Python reader
# and through lockstep_pso --check.
SCRIPT_LINES = [
    ("problem_repeats = 3\n", 3),
    ("problem_repeats=4\r\n", 4),                        # CR LF line end
    ("  problem_repeats \t=\t 5 apples\n", 5),            # white space around; atoi stops at the space
    ("problem_repeats = +6\n", 6),
    ("problem_repeats = 3.9\n", 3),
    ("problem_repeats =\f\v 8\n", 8),                     # the C locale's white space after the '='
    ("#problem_repeats = 9\n", 2),                        # a comment
    ("   \t# problem_repeats = 9\n", 2),                  # a comment after white space
    ("\n\n   \n", 2),                                     # blank lines
    ("problem_repeats = 7\x85\n", 7),                     # a Latin-1 byte that is not a line end here
    ("problem_repeats = \n", None),                       # no value
    ("problem_repeats 3\n", None),                        # no '='
    ("problem_repeats = 3\0 junk\n", None),               # a NUL byte
    ("problem_repeats = 3", None),                         # the last line without its newline
]


@pytest.mark.parametrize("line, repeats", SCRIPT_LINES)
def test_script_lines_are_read_as_lockstep_pso_check_reads_them(tmp_path, lockstep, line, repeats):
    text = BASE_SCRIPT + line
    lines = script.script_lines(text)
    refused = any(item.kind not in (script.ENTRY, script.BLANK, script.COMMENT) for item in lines)
    assert (None if refused else script.script_int(script.parse_script(text)["problem_repeats"])) == repeats
    (tmp_path / "script2").write_bytes(text.encode("latin-1"))
    done = subprocess.run([lockstep, "--check"], cwd=tmp_path, capture_output=True, text=True,
                          encoding="latin-1", timeout=60)
    if repeats is None:
        assert done.returncode != 0, done.stdout
    else:
        assert done.returncode == 0, done.stdout + done.stderr
        assert re.search(r"Problems 1 to 7, (\d+) repeats each", done.stdout).group(1) == str(repeats)


def test_script_entries_read_as_the_programs_read_them():
    text = ("tolerance = 0.5\n\n   problem_repeats =3.9\ntolerance\t= 0.1\n"
            'output_prefix = "run 1" and more\nrandom_seed = x12\nexecutable_filename = a=b  \n')
    entries = script.parse_script(text)
    assert entries["executable_filename"] == "a=b  "
    settings = script.Settings.from_script(text)
    assert (settings.tolerance, settings.problem_repeats, settings.output_prefix, settings.random_seed) == (
        0.1, 3, "run 1", 0)


@pytest.mark.parametrize("program, particles, lines, final, expected", [
    (programs.LOCKSTEP, 10, 3, 30, [10, 20, 30]),
    (programs.FREERUN, 10, 3, 13, [11, 12, 13]),
    (programs.LOCKSTEP, 10, 3, 25, [10, 20, 25]),   # a count held below the last whole iteration
])
def test_line_evaluations(program, particles, lines, final, expected):
    assert runs.line_evaluations(program, particles, lines, final).tolist() == expected
    assert runs.evaluations_agree(program, particles, lines, final)


def test_evaluations_disagree_when_the_lines_do_not_fit():
    assert not runs.evaluations_agree(programs.LOCKSTEP, 10, 3, 40)
    assert not runs.evaluations_agree(programs.FREERUN, 10, 3, 30)
    assert runs.infer_particles(programs.LOCKSTEP, [(3, 30), (5, 50)]) == 10
    assert runs.infer_particles(programs.LOCKSTEP, [(3, 30), (5, 40)]) is None
    assert runs.infer_particles(programs.FREERUN, [(3, 13), (7, 17)]) == 10


GOLDEN_BUDGET = TEST_DATA / "golden" / "prob01_07_budget" / "lockstep" / "files"


def test_interrupted_solution_file_reads_as_far_as_its_repeats_ended(tmp_path, labels):
    text = (GOLDEN_BUDGET / "run.solution").read_text()
    # Cut inside the third problem's second repeat block, script copy gone.
    third = text.index("Problem number      \t  = 3")
    second_block = text.index("Problem iteration      \t       = 2", third)
    cut = tmp_path / "run.solution"
    cut.write_text(text[: second_block + 60])
    solution = readers.read_solution(str(cut), labels)
    assert solution.partial and solution.settings is None
    assert [len(s.repeats) for s in solution.sections] == [2, 2, 1]
    assert [s.finished for s in solution.sections] == [True, True, False]



def test_a_solution_file_a_kill_cut_anywhere_reads_as_far_as_its_repeats_ended(tmp_path, labels):
    # A killed run leaves its file at any byte: inside a header, a block, the script copy.
    text = (GOLDEN_BUDGET / "run.solution").read_text()
    cut = tmp_path / "run.solution"
    ended = []
    for size in range(text.index("\n", text.index("Amount of problem repeats")) + 1, len(text)):
        cut.write_text(text[:size])
        solution = readers.read_solution(str(cut), labels)
        assert solution.partial
        ended.append(sum(len(s.repeats) for s in solution.sections))
    assert ended == sorted(ended) and ended[-1] == 14

@pytest.mark.parametrize("old, new, line_of", [
    ("Amount of function evaluations = 300", "Amount of function evaluations = lots", "Amount of function"),
    ("Problem iteration      \t       = 2", "Problem iteration      \t       = 3", "Problem iteration      \t       = 3"),
    ("Standard method", "Hand-made method", "Hand-made method"),
    ("Swarm best value", "Swarm worst value", "Swarm worst value"),
])
def test_damaged_solution_file_names_its_line(tmp_path, labels, old, new, line_of):
    text = (GOLDEN_BUDGET / "run.solution").read_text().replace(old, new, 1)
    damaged = tmp_path / "run.solution"
    damaged.write_text(text)
    with pytest.raises(readers.RunFileError) as raised:
        readers.read_solution(str(damaged), labels)
    expected_line = text[: text.index(line_of)].count("\n") + 1
    assert raised.value.line == expected_line
    assert str(raised.value).startswith(f"{damaged}:{expected_line}: ")


def test_a_file_that_is_not_a_solution_file(tmp_path, labels):
    other = tmp_path / "notes.solution"
    other.write_text("shopping list\nmilk\n")
    with pytest.raises(readers.RunFileError):
        readers.read_solution(str(other), labels)


def write_history(path, text):
    path.write_text(text)
    return str(path)


def test_history_blocks_stream_with_an_unended_last_block(tmp_path):
    path = write_history(tmp_path / "run.history",
                         "#start#1&1\n    2.5\n    1.25\n#end#1&1\n#start#1&2\n   nan\n    3.0\n")
    blocks = list(readers.iter_history(path))
    assert [(b.problem, b.repeat, b.complete, b.line) for b in blocks] == [(1, 1, True, 1), (1, 2, False, 5)]
    assert blocks[0].values.tolist() == [2.5, 1.25]
    assert np.isnan(blocks[1].values[0]) and blocks[1].values[1] == 3.0


@pytest.mark.parametrize("tail, complete", [
    ("\n#end#1&2", True),     # the end marker's own newline lost
    ("\n#end#1&", False),     # a cut marker
    ("\n   0.12", False),     # a cut value line: not taken as a value
])
def test_history_cut_inside_its_last_line(tmp_path, tail, complete):
    path = write_history(tmp_path / "run.history", "#start#1&1\n 1.0\n#end#1&1\n#start#1&2\n 0.5" + tail)
    blocks = list(readers.iter_history(path))
    assert blocks[1].complete == complete and blocks[1].values.tolist() == [0.5]


def test_history_blocks_across_read_chunks(tmp_path, monkeypatch):
    monkeypatch.setattr(readers, "CHUNK_BYTES", 7)
    lines = "".join(f"\n{v:24.12f}" for v in (9.0, 4.0, 1.0))
    path = write_history(tmp_path / "run.history", f"#start#3&1{lines}\n#end#3&1\n#start#3&2{lines}\n#end#3&2\n")
    blocks = list(readers.iter_history(path))
    assert [b.values.tolist() for b in blocks] == [[9.0, 4.0, 1.0]] * 2
    assert [b.line for b in blocks] == [1, 6]


@pytest.mark.parametrize("text, line", [
    ("#start#1&1\n 1.0\n two\n#end#1&1\n", 3),
    ("#start#1&1\n 1.0\n#end#1&2\n", 3),
    ("#start#1&1\n 1.0\n#start#1&2\n", 3),
    (" 1.0\n#start#1&1\n", 1),
    ("#start#1&1\n 1.0\n#stop#1&1\n", 3),
])
def test_damaged_history_names_its_line(tmp_path, text, line):
    path = write_history(tmp_path / "run.history", text)
    with pytest.raises(readers.RunFileError) as raised:
        list(readers.iter_history(path))
    assert raised.value.line == line


def test_diversity_trace_reads_by_repeat_and_names_a_bad_line(tmp_path):
    path = tmp_path / "run.diversity"
    path.write_text("20 1.500000e-01 2.000000e-01\n30 1.000000e-01 1.000000e-01\nend of repeat 1\n"
                    "end of repeat 2\n20 3.000000e-01 4.000000e-01\n")
    first, empty, open_end = readers.read_diversity(str(path))
    assert (first.repeat, first.ended, list(first.evaluations), list(first.position)) == (1, True, [20, 30], [0.15, 0.1])
    assert empty.evaluations.size == 0 and empty.repeat == 2
    assert (open_end.repeat, open_end.ended, list(open_end.velocity)) == (3, False, [0.4])
    path.write_text("20 1.5e-01\n")
    with pytest.raises(readers.RunFileError, match=r"run.diversity:1: not"):
        readers.read_diversity(str(path))
