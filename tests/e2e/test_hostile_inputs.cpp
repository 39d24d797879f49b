// Inputs and events a careless or hostile environment brings: numbers that
// are not numbers, FIFOs and devices where files belong, a console nobody
// reads or that closes, a file-size limit. Each row is one such case: the
// message, the status (or the signal the program ends by), the input files
// untouched, and no process of the run left behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <functional>

#include "e2e/process_support.h"

namespace {

using e2e::Program;
using e2e::Script;
using e2e::WorkDir;
namespace fs = e2e::fs;

// Where the program's standard output goes.
enum class Console {
    file,         // a file of the test's
    unread_pipe,  // a pipe whose reader never reads: writes wait once it is full
    head,         // a pipe whose reader takes a few bytes and goes, as "| head -c" does
};

struct Row {
    const char* name;
    Program program;
    Script script = {};
    std::function<void(const WorkDir&)> prepare = {};  // the inputs (files, FIFOs, links, the evaluator)
    Console console = Console::file;
    std::size_t evaluators_before_close = 0;  // Console::head: the reader goes once so many have started
    rlim_t file_size_limit = RLIM_INFINITY;
    // Sent once the program waits in this system call (0: none sent).
    int signal_number = 0;
    long waiting_in = 0;
    // The end: a status, or the signal the program dies by.
    int exit_status = -1;
    int killed_by = 0;
    std::string console_ends_with = "";  // "" for any
    std::string errors_hold = "";        // "" for any
    bool creates_outputs = true;
    std::function<void(const WorkDir&)> check = {};  // what else the row's files must show
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The regular files of `dir` with their contents; FIFOs and other kinds by name only.
std::map<std::string, std::string> inputs_of(const WorkDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_regular_file() ? e2e::read_file(entry.path()) : "(not a regular file)";
    }
    return files;
}

struct Ended {
    int status = 0;
    std::string out;
    std::string err;
};

// Runs the row's program in `dir` in a process group of its own, its
// standard error in a file, its standard output as the row says.
Ended run_row(const WorkDir& dir, const Row& row) {
    const fs::path out_path = dir.path().string() + ".out";
    const fs::path err_path = dir.path().string() + ".err";
    int console[2] = {-1, -1};
    if (row.console != Console::file && pipe(console) != 0) ADD_FAILURE() << "pipe";
    // A pipe of one page fills after a few hundred console lines, however
    // slowly a loaded machine runs the program.
    if (row.console == Console::unread_pipe) fcntl(console[1], F_SETPIPE_SZ, 4096);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(s, SIG_DFL);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = row.console == Console::file ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                                     : console[1];
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const int fd : {in, out, err, console[0]})
            if (fd > 2) close(fd);
        const rlimit limit{row.file_size_limit, row.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        execl(row.program.path, row.program.path, static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    e2e::RunLifetime::started(pid);
    if (console[1] >= 0) close(console[1]);
    std::string console_text;
    if (row.console == Console::head) {
        char bytes[100];
        pollfd first_text{console[0], POLLIN, 0};
        EXPECT_EQ(poll(&first_text, 1, e2e::hang_ms), 1) << "nothing on the console";
        const ssize_t n = read(console[0], bytes, sizeof bytes);
        if (n > 0) console_text.assign(bytes, static_cast<std::size_t>(n));
        if (row.evaluators_before_close > 0) {
            EXPECT_TRUE(e2e::wait_until([&] {
                return dir.exists("pids") && e2e::lines_of(dir.read("pids")).size() >= row.evaluators_before_close;
            })) << "the evaluators did not start";
        }
        close(console[0]);
        console[0] = -1;
        dir.write("closed", "");
    }
    if (row.signal_number != 0) {
        // A write that waits is one to the console (1) or to a FIFO output
        // (3 and on); the run's other files do not make it wait. Asleep in
        // the call, with the handler set: not one of the loader's quick opens
        // but the run itself waiting for a reader or for room, which without
        // one it does until the signal comes.
        const auto waits = [&] {
            return e2e::sleeps_in(pid, row.waiting_in,
                                  [&](unsigned long fd) { return row.waiting_in != SYS_write || fd != 2; }) &&
                   e2e::catches(pid, row.signal_number);
        };
        EXPECT_TRUE(e2e::wait_until(waits))
            << "not waiting in system call " << row.waiting_in << " but " << e2e::system_call_of(pid).number
            << " (state " << e2e::process_state(pid) << ")"
            << (e2e::catches(pid, row.signal_number) ? "" : ", no handler set");
        kill(pid, row.signal_number);
    }
    Ended ended;
    ended.status = e2e::wait_for_end(pid);
    // Killed at the deadline: the program hung.
    if (WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == SIGKILL) ADD_FAILURE() << "hung: killed";
    if (console[0] >= 0) close(console[0]);
    ended.out = row.console == Console::file ? e2e::read_file(out_path) : console_text;
    ended.err = e2e::read_file(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    // The program's own group, and the group of every evaluator that said its pid.
    std::vector<pid_t> groups = {pid};
    if (fs::exists(dir.path() / "pids"))
        for (const std::string& line : e2e::lines_of(dir.read("pids"))) groups.push_back(std::stoi(line));
    for (const pid_t group : groups) EXPECT_TRUE(e2e::group_gone(group)) << "process group " << group << " still runs";
    return ended;
}

void check_row(const Row& row) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(row.script));
    if (row.prepare) row.prepare(dir);
    const auto before = inputs_of(dir);
    const Ended run = run_row(dir, row);

    if (row.killed_by != 0) {
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == row.killed_by) << "status " << run.status;
        EXPECT_NE(run.err.find("\ninterrupted in problem "), std::string::npos) << run.err;
    } else {
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == row.exit_status) << "status " << run.status;
    }
    EXPECT_TRUE(run.out.ends_with(row.console_ends_with)) << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    EXPECT_NE(run.err.find(row.errors_hold), std::string::npos) << run.err;

    const auto after = inputs_of(dir);
    for (const auto& [name, content] : before) {
        const auto now = after.find(name);
        ASSERT_NE(now, after.end()) << name << " is gone";
        EXPECT_EQ(now->second, content) << name << " changed";
    }
    if (row.check) row.check(dir);
    if (!row.creates_outputs) {
        EXPECT_EQ(after.size(), before.size()) << "a file was created";
    }
    // What an interrupted run wrote ends on a whole line.
    for (const char* name : {"run.history", "run.parameter"}) {
        if (row.killed_by == 0 || before.count(name) != 0 || !dir.exists(name)) continue;
        const std::string text = dir.read(name);
        EXPECT_TRUE(text.empty() || text.ends_with("\n")) << name << " ends mid-line";
    }
}

// --- Garbage inputs: a clear message and a status, never a run over nonsense.

Script position_script() {
    return e2e::script_with({{"first_problem", "4"}, {"last_problem", "4"}, {"amount_of_particles", "3"},
                             {"max_function_evaluations", "9"}, {"position_initialization_method", "3"}});
}

Script bounds_script() {
    return e2e::script_with({{"first_problem", "21"}, {"last_problem", "21"}, {"use_external_bounds_file", "1"},
                             {"tolerance", "0.01"}});
}

std::function<void(const WorkDir&)> file(const std::string& name, const std::string& text) {
    return [=](const WorkDir& dir) { dir.write(name, text); };
}

const std::string malformed_positions = "\a\nMalformed initial position file, line ";

const Row garbage_rows[] = {
    {.name = "BoundsSpanBeyondTheLargestDouble", .program = e2e::lockstep_program, .script = bounds_script(),
     .prepare = file("bounds.txt", "-1e308 1e308\n"), .exit_status = 1,
     .console_ends_with = "\a\nMalformed bounds file bounds.txt, line 1, aborting program.\n",
     .creates_outputs = false},
    {.name = "PositionNaN", .program = e2e::lockstep_program, .script = position_script(),
     .prepare = file("pos.txt", "1,2\nnan,1\n3,4\n"), .exit_status = 1,
     .console_ends_with = malformed_positions + "2, aborting program.\n",
     .creates_outputs = false},
    {.name = "PositionInfinite", .program = e2e::lockstep_program, .script = position_script(),
     .prepare = file("pos.txt", "1,2\n3,4\n5,-inf\n"), .exit_status = 1,
     .console_ends_with = malformed_positions + "3, aborting program.\n",
     .creates_outputs = false},
    {.name = "PositionBeyondTheLargestDouble", .program = e2e::lockstep_program, .script = position_script(),
     .prepare = file("pos.txt", "1e400,2\n3,4\n5,6\n"), .exit_status = 1,
     .console_ends_with = malformed_positions + "1, aborting program.\n",
     .creates_outputs = false},
    {.name = "PositionTextAfterTheNumber", .program = e2e::lockstep_program, .script = position_script(),
     .prepare = file("pos.txt", "1,2x\n3,4\n5,6\n"), .exit_status = 1,
     .console_ends_with = malformed_positions + "1, aborting program.\n",
     .creates_outputs = false},
};

class GarbageInput : public testing::TestWithParam<Row> {};

TEST_P(GarbageInput, IsRefusedOrReadAsItStands) { check_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, GarbageInput, testing::ValuesIn(garbage_rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The position note comes once, and the run starts from the values it read.
TEST(GarbageInput, ExtraPositionValuesAreNotedOnceAndIgnored) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(position_script()));
    dir.write("pos.txt", "1,2,9\n3,4\n5,6,7\n");
    const e2e::Ended run = e2e::run_program(dir.path(), lockstep_pso_path, dir.path());
    EXPECT_TRUE(run.exited_with(0)) << run.out;
    EXPECT_EQ(e2e::count_of(run.err, "more values than the 2 dimensions"), 1u) << run.err;
    EXPECT_EQ(dir.read("pso_init_positions"),
              "+1.000000000000e+00 +2.000000000000e+00 \n"
              "+3.000000000000e+00 +4.000000000000e+00 \n"
              "+5.000000000000e+00 +6.000000000000e+00 \n");
}

TEST(GarbageInput, NoDimensionsGiveAnEmptyParameterLinePerIteration) {
    for (const Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        SCOPED_TRACE(program.name);
        WorkDir dir;
        dir.write("script2", e2e::read_file(fs::path(test_data_dir) /
                                            "fuzz_regressions/script/edge_no_dimensions_parameter_trace"));
        const e2e::Ended run = e2e::run_program(dir.path(), program.path, dir.path());
        EXPECT_TRUE(run.exited_with(0)) << run.out;
        // 3 particles, 12 evaluations: lockstep_pso 3 iterations after the
        // start state, freerun_pso 9 particle steps.
        EXPECT_EQ(e2e::parameter_trace_lines(dir.read("run.parameter")),
                  std::vector<std::string>(program.lockstep ? 3 : 9, ""));
    }
}

// --- Hangs and orphans: a FIFO, a directory or a device where an input
// belongs is refused at once; a wait on an output or the console ends with
// the interrupt; a console that closes ends the run as an interrupt does;
// a file-size limit is a write failure.

Script long_script() {
    return e2e::script_with({{"first_problem", "7"}, {"last_problem", "7"}, {"problem_repeats", "1000"},
                             {"stopping_method", "3"}, {"no_improvement_stop", "2000"},
                             {"max_function_evaluations", "1000000"}, {"history_output", "1"},
                             {"split_history_output", "1"}, {"parameter_output", "1"}});
}

std::function<void(const WorkDir&)> fifo(const std::string& name) {
    return [=](const WorkDir& dir) { ASSERT_EQ(mkfifo((dir.path() / name).c_str(), 0644), 0); };
}

// Problem 21, four particles evaluated at once; each evaluator shell leads
// its process group (exec), so that what it is sent reaches its traps.
Script evaluator_script() {
    return e2e::script_with({{"first_problem", "21"}, {"last_problem", "21"}, {"problem_repeats", "1"},
                             {"amount_of_particles", "4"}, {"max_function_evaluations", "1000"},
                             {"tolerance", "0.01"}, {"history_output", "1"}, {"parameter_output", "1"},
                             {"parallel_evaluations", "4"}, {"executable_filename", "exec sh eval.sh"}});
}

// Four at once: particle 0 answers once the console's reader has gone (the
// test then leaves the file "closed"), so that the program's next write
// meets the closed pipe while the other three wait, each with a child that
// ignores SIGTERM and would outlive the run, and any wait of the test's, by
// minutes. Each evaluator
// says its pid, its process group's, in "pids"; the reader goes once all
// four have. The three that wait tell the signal that ends them: SIGTERM, as
// a closed console means nothing to them.
const std::function<void(const WorkDir&)> waiting_evaluators = file(
    "eval.sh",
    "if [ $PSO_PARTICLE_INDEX = 0 ]; then\n"
    "  echo $$ >> pids\n"
    "  while [ ! -e closed ]; do sleep 0.02; done\n"
    "  echo 1.5 > result_fitness0.txt; exit 0\n"
    "fi\n"
    "(trap '' TERM; exec sleep 600) &\n"
    "trap 'echo TERM >> signals; exit 1' TERM\n"
    "trap 'echo PIPE >> signals; exit 1' PIPE\n"
    "echo $$ >> pids\n"
    "wait\n");

// Enough evaluations that their console lines fill a pipe.
Script long_evaluator_script() {
    Script script = evaluator_script();
    script["max_function_evaluations"] = "100000";
    return script;
}

const std::function<void(const WorkDir&)> answering_evaluator =
    file("eval.sh", "echo 1.5 > result_fitness$PSO_PARTICLE_INDEX.txt\n");

std::function<void(const WorkDir&)> replace_script(std::function<void(const WorkDir&)> make) {
    return [=](const WorkDir& dir) {
        fs::remove(dir.path() / "script2");
        make(dir);
    };
}

const std::string no_script = "\a\nCould not open input script file \n";
const std::string no_positions = "\a\nCould not open initialized x_vector data intput file \n";

const Row hang_rows[] = {
    {.name = "ScriptIsAFifo", .program = e2e::lockstep_program, .prepare = replace_script(fifo("script2")),
     .exit_status = 1, .console_ends_with = no_script, .errors_hold = "script2: a FIFO, not a regular file\n",
     .creates_outputs = false},
    {.name = "ScriptIsADirectory", .program = e2e::freerun_program,
     .prepare = replace_script([](const WorkDir& dir) { fs::create_directory(dir.path() / "script2"); }),
     .exit_status = 1, .console_ends_with = no_script, .errors_hold = "script2: a directory, not a regular file\n",
     .creates_outputs = false},
    // /dev/zero would be read without end.
    {.name = "ScriptIsALinkToADevice", .program = e2e::lockstep_program,
     .prepare = replace_script([](const WorkDir& dir) { fs::create_symlink("/dev/zero", dir.path() / "script2"); }),
     .exit_status = 1, .console_ends_with = no_script,
     .errors_hold = "script2: a character device, not a regular file\n", .creates_outputs = false},
    {.name = "BoundsFileIsAFifo", .program = e2e::freerun_program, .script = bounds_script(),
     .prepare = fifo("bounds.txt"), .exit_status = 1,
     .console_ends_with = "\a\nCould not open bounds file bounds.txt, aborting program.\n",
     .errors_hold = "bounds.txt: a FIFO, not a regular file\n", .creates_outputs = false},
    {.name = "PositionFileIsAFifo", .program = e2e::lockstep_program, .script = position_script(),
     .prepare = fifo("pos.txt"), .exit_status = 1, .console_ends_with = no_positions,
     .errors_hold = "pos.txt: a FIFO, not a regular file\n", .creates_outputs = false},
    {.name = "PositionFileIsADevice", .program = e2e::lockstep_program, .script = position_script(),
     .prepare = [](const WorkDir& dir) { fs::create_symlink("/dev/zero", dir.path() / "pos.txt"); },
     .exit_status = 1, .console_ends_with = no_positions,
     .errors_hold = "pos.txt: a character device, not a regular file\n", .creates_outputs = false},
    {.name = "ResultFileIsAFifo", .program = e2e::lockstep_program, .script = evaluator_script(),
     .prepare = file("eval.sh", "echo $$ >> pids\nmkfifo result_fitness$PSO_PARTICLE_INDEX.txt\n"),
     .exit_status = 1, .console_ends_with = "\a\nCould not open result_fitness.txt file \n",
     .errors_hold = "result_fitness0.txt: a FIFO, not a regular file\n"},
    {.name = "SolutionFifoWithoutReader_SIGINT", .program = e2e::lockstep_program, .script = e2e::base_script(),
     .prepare = fifo("run.solution"), .signal_number = SIGINT, .waiting_in = SYS_openat, .killed_by = SIGINT},
    {.name = "SolutionFifoWithoutReader_SIGTERM", .program = e2e::freerun_program, .script = e2e::base_script(),
     .prepare = fifo("run.solution"), .signal_number = SIGTERM, .waiting_in = SYS_openat, .killed_by = SIGTERM},
    {.name = "DumpFifoWithoutReader_SIGTERM", .program = e2e::lockstep_program, .script = e2e::base_script(),
     .prepare = fifo("pso_init_positions"), .signal_number = SIGTERM, .waiting_in = SYS_openat,
     .killed_by = SIGTERM},
    // Opened for reading and writing, a FIFO opens at once; its writes wait.
    {.name = "HistoryFifoNobodyReads_SIGHUP", .program = e2e::lockstep_program, .script = long_script(),
     .prepare = fifo("run.history"), .signal_number = SIGHUP, .waiting_in = SYS_write, .killed_by = SIGHUP},
    {.name = "UnreadConsole_SIGINT", .program = e2e::lockstep_program, .script = long_script(),
     .console = Console::unread_pipe, .signal_number = SIGINT, .waiting_in = SYS_write, .killed_by = SIGINT},
    {.name = "UnreadConsole_SIGTERM", .program = e2e::freerun_program, .script = long_script(),
     .console = Console::unread_pipe, .signal_number = SIGTERM, .waiting_in = SYS_write, .killed_by = SIGTERM},
    {.name = "UnreadConsole_SIGHUP", .program = e2e::lockstep_program, .script = long_script(),
     .console = Console::unread_pipe, .signal_number = SIGHUP, .waiting_in = SYS_write, .killed_by = SIGHUP},
    // Evaluations print their lines with the interrupts blocked for the
    // wait on the evaluators: there too a write that waits is cut short.
    {.name = "UnreadConsoleWhileEvaluatorsRun_SIGTERM", .program = e2e::lockstep_program,
     .script = long_evaluator_script(), .prepare = answering_evaluator, .console = Console::unread_pipe,
     .signal_number = SIGTERM, .waiting_in = SYS_write, .killed_by = SIGTERM},
    {.name = "DesignVectorFifoWithoutReader_SIGINT", .program = e2e::lockstep_program, .script = evaluator_script(),
     .prepare = [](const WorkDir& dir) {
         answering_evaluator(dir);
         fifo("design_vector0.txt")(dir);
     },
     .signal_number = SIGINT, .waiting_in = SYS_openat, .killed_by = SIGINT},
    {.name = "ConsoleIntoHead", .program = e2e::freerun_program, .script = long_script(), .console = Console::head,
     .killed_by = SIGPIPE},
    {.name = "ConsoleIntoHeadWhileEvaluatorsRun", .program = e2e::lockstep_program, .script = evaluator_script(),
     .prepare = waiting_evaluators, .console = Console::head, .evaluators_before_close = 4, .killed_by = SIGPIPE,
     .errors_hold = "\ninterrupted in problem 21, repeat 1 after ",
     .check = [](const WorkDir& dir) { EXPECT_EQ(dir.read("signals"), "TERM\nTERM\nTERM\n"); }},
    {.name = "FileSizeLimit", .program = e2e::lockstep_program, .script = long_script(),
     .file_size_limit = 64 * 1024, .exit_status = 1,
     .console_ends_with = "\a\nCould not write run.history, aborting program.\n",
     .errors_hold = "run.history: File too large\n"},
};

class HangOrOrphan : public testing::TestWithParam<Row> {};

TEST_P(HangOrOrphan, EndsAtOnceAndLeavesNoProcess) { check_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, HangOrOrphan, testing::ValuesIn(hang_rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
