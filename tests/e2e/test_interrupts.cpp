// An interrupt (Ctrl-C, SIGTERM, a hang-up) stops a run between evaluations:
// the files hold every repeat that ended and end on complete lines, nothing
// is added to the solution file, one line on standard error says where the
// run stopped, no evaluator process is left, and the program ends by the
// signal it was sent.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/process_support.h"

namespace {

using e2e::Program;
using e2e::WorkDir;
namespace fs = e2e::fs;

struct Interrupt {
    const char* name;
    int signal_number;
};

const Interrupt interrupts[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

struct Where {
    int problem = -1;
    int repeat = -1;
    long evaluations = -1;
};

// The line on standard error, taken apart.
Where where_stopped(const std::string& err) {
    static const std::regex line("\ninterrupted in problem (\\d+), repeat (\\d+) after (\\d+) evaluations\n");
    std::smatch m;
    Where w;
    if (std::regex_match(err, m, line)) w = {std::stoi(m[1]), std::stoi(m[2]), std::stol(m[3])};
    return w;
}

struct BuiltinCase {
    Program program;
    Interrupt interrupt;
};

void PrintTo(const BuiltinCase& c, std::ostream* os) { *os << c.program.name << " " << c.interrupt.name; }

std::vector<BuiltinCase> builtin_cases() {
    std::vector<BuiltinCase> cases;
    for (const Program& program : {e2e::lockstep_program, e2e::freerun_program})
        for (const Interrupt& interrupt : interrupts) cases.push_back({program, interrupt});
    return cases;
}

class InterruptedBuiltinRun : public testing::TestWithParam<BuiltinCase> {};

// 1000 repeats that each end on the no-improvement rule after a few
// thousand evaluations, every file on: the signal comes once three repeats
// have reported, long before the run would end.
TEST_P(InterruptedBuiltinRun, KeepsEveryEndedRepeatAndEndsByTheSignal) {
    const auto& [program, interrupt] = GetParam();
    constexpr int particles = 10;
    WorkDir dir;
    dir.write("script2", e2e::script_text(e2e::script_with(
                             {{"first_problem", "7"}, {"last_problem", "7"}, {"problem_repeats", "1000"},
                              {"stopping_method", "3"}, {"no_improvement_stop", "2000"},
                              {"max_function_evaluations", "1000000"}, {"history_output", "1"},
                              {"split_history_output", "1"}, {"parameter_output", "1"}})));
    e2e::Started started(dir.path(), program.path, dir.path());
    ASSERT_TRUE(e2e::wait_until(
        [&] { return e2e::count_of(started.out_so_far(), "Algorithm reached solution") >= 3; }));
    kill(started.pid(), interrupt.signal_number);
    const e2e::Ended run = started.wait();

    EXPECT_TRUE(run.killed_by(interrupt.signal_number)) << "status " << run.status;
    const Where where = where_stopped(run.err);
    EXPECT_EQ(where.problem, 7) << run.err;
    ASSERT_GE(where.repeat, 4) << run.err;
    const int ended = where.repeat - 1;
    EXPECT_EQ(e2e::count_of(run.out, "Algorithm reached solution"), static_cast<std::size_t>(ended));

    // Solution file: the header and one whole block per ended repeat, nothing after.
    const std::string solution = dir.read("run.solution");
    const std::vector<long> evaluations = e2e::block_evaluations(solution);
    ASSERT_EQ(evaluations.size(), static_cast<std::size_t>(ended));
    EXPECT_EQ(e2e::numbers_after(solution, "\n\nProblem iteration      \t       = ").back(), ended);
    EXPECT_EQ(e2e::count_of(solution, "\nNormalized infeasability  = "), static_cast<std::size_t>(ended));
    EXPECT_TRUE(solution.ends_with("\n"));
    EXPECT_EQ(solution.find("****"), std::string::npos);
    EXPECT_EQ(solution.find("Start script file"), std::string::npos);

    // History: the ended repeats' blocks with their end markers, then the
    // open block, whose value lines account for every evaluation so far.
    const std::string history = dir.read("run.history");
    EXPECT_TRUE(history.ends_with("\n"));
    EXPECT_EQ(e2e::count_of(history, "#end#"), static_cast<std::size_t>(ended));
    const auto blocks = e2e::history_blocks(history);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(where.repeat));
    const auto evaluations_of = [&](std::size_t lines) {
        return program.lockstep ? static_cast<long>(lines) * particles : static_cast<long>(lines) + particles;
    };
    std::size_t value_lines = 0;
    for (int r = 0; r < where.repeat; ++r) {
        EXPECT_EQ(blocks[r].label, "7&" + std::to_string(r + 1));
        const long expected = r < ended ? evaluations[r] : where.evaluations;
        EXPECT_EQ(evaluations_of(blocks[r].values.size()), expected) << "repeat " << r + 1;
        value_lines += blocks[r].values.size();
    }

    // Parameter trace: a line per history value line, the start state's
    // first lines of lockstep_pso aside, and a dump per repeat begun.
    const std::string parameter = dir.read("run.parameter");
    EXPECT_TRUE(parameter.ends_with("\n"));
    const std::size_t starts = program.lockstep ? where.repeat : 0;
    EXPECT_EQ(e2e::parameter_trace_lines(parameter).size(), value_lines - starts);
    EXPECT_EQ(e2e::count_of(parameter, "\nEnd initial particle positions dump\n"), starts);
    // No history copy is made for a problem that did not end.
    EXPECT_EQ(dir.read("run.best_history"), "");
}

INSTANTIATE_TEST_SUITE_P(EachSignal, InterruptedBuiltinRun, testing::ValuesIn(builtin_cases()),
                         [](const testing::TestParamInfo<BuiltinCase>& info) {
                             return std::string(info.param.program.name) + "_" + info.param.interrupt.name;
                         });

// The start-up of a long script takes seconds; an interrupt in its scan
// ends the program at once, by the signal: nothing of the later start-up
// is printed and no file is created. The program is held still (SIGSTOP)
// while the test makes sure it is in the scan (the script open, no
// interrupt handler yet), and the interrupt meets it right there.
TEST(InterruptedStartUp, EndsAtOnceByTheSignal) {
    WorkDir dir;
    WorkDir capture;
    dir.write("script2", e2e::script_text(e2e::base_script()) + std::string(40 << 20, ' ') + "\n");
    e2e::Started started(dir.path(), lockstep_pso_path, capture.path());
    const pid_t pid = started.pid();
    const auto reads_script = [&] {
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
            std::error_code ec;
            if (fs::read_symlink(fd.path(), ec) == dir.path() / "script2") return true;
        }
        return false;
    };
    ASSERT_TRUE(e2e::wait_until([&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::path(lockstep_pso_path) &&
               reads_script();
    })) << "the program never opened its script";
    kill(pid, SIGSTOP);
    ASSERT_TRUE(e2e::wait_until([&] { return e2e::process_state(pid) == 'T'; }));
    EXPECT_FALSE(e2e::catches(pid, SIGINT)) << "the start-up was over before the interrupt";
    kill(pid, SIGINT);
    kill(pid, SIGCONT);
    const e2e::Ended run = started.wait();
    EXPECT_TRUE(run.killed_by(SIGINT)) << "status " << run.status;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(e2e::file_names(dir), std::set<std::string>{"script2"});
}

// An interrupt ignored by whoever started the program, as nohup ignores
// SIGHUP, stays ignored: the run goes on to its end.
TEST(IgnoredInterrupt, StaysIgnored) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(e2e::script_with({{"first_problem", "7"}, {"last_problem", "7"},
                                                            {"problem_repeats", "20"}, {"stopping_method", "3"},
                                                            {"no_improvement_stop", "2000"},
                                                            {"max_function_evaluations", "1000000"}})));
    e2e::Started started(dir.path(), freerun_pso_path, dir.path(), SIGHUP);
    ASSERT_TRUE(e2e::wait_until([&] { return e2e::count_of(started.out_so_far(), "Algorithm reached") >= 1; }));
    kill(started.pid(), SIGHUP);
    const e2e::Ended run = started.wait();
    EXPECT_TRUE(run.exited_with(0)) << "status " << run.status;
    EXPECT_EQ(e2e::count_of(run.out, "Algorithm reached"), 20u);
    EXPECT_EQ(run.err, "");
}

// Problem 21 with four particles: each particle's evaluator answers three
// times and then hangs in its fourth, in a child that ignores every
// interrupt, so only SIGKILL to its process group ends it. Both programs
// have made 12 evaluations when the first evaluator hangs: the start state
// and two iterations (lockstep_pso), the start state and eight steps
// (freerun_pso); with four at a time all four hang.
constexpr const char* hanging_evaluator =
    "i=$PSO_PARTICLE_INDEX\n"
    "n=$(cat trace/count_$i 2>/dev/null || echo 0)\n"
    "echo $((n + 1)) > trace/count_$i\n"
    "if [ $n -lt 3 ]; then echo 1.5 > result_fitness$i.txt; exit 0; fi\n"
    "echo $$ > trace/pid_$i\n"
    "(trap '' INT TERM HUP; exec sleep 600) &\n"
    "echo $! > trace/child_$i\n"
    "wait\n";

struct EvaluatorCase {
    const char* name;
    Program program;
    int at_once;
    Interrupt interrupt;
    bool whole_job;  // as Ctrl-C reaches every process of the terminal's job
};

void PrintTo(const EvaluatorCase& c, std::ostream* os) { *os << c.name; }

class InterruptedEvaluator : public testing::TestWithParam<EvaluatorCase> {};

TEST_P(InterruptedEvaluator, LeavesNoProcessAndEndsByTheSignal) {
    const EvaluatorCase& c = GetParam();
    WorkDir dir;
    fs::create_directory(dir.path() / "trace");
    dir.write("eval.sh", hanging_evaluator);
    dir.write("script2", e2e::script_text(e2e::script_with(
                             {{"first_problem", "21"}, {"last_problem", "21"}, {"problem_repeats", "1"},
                              {"amount_of_particles", "4"}, {"max_function_evaluations", "1000"},
                              {"history_output", "1"}, {"parameter_output", "1"},
                              {"parallel_evaluations", std::to_string(c.at_once)}})));
    e2e::Started started(dir.path(), c.program.path, dir.path());
    const int hanging = c.at_once;
    const auto hanging_children = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir.path() / "trace"))
            n += entry.path().filename().string().starts_with("child_") ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(e2e::wait_until([&] { return hanging_children() == hanging; }));
    // Each hanging evaluator asleep in its wait for the child (a wait for
    // the child, or for a signal, as some shells wait).
    for (int i = 0; i < 4; ++i) {
        const fs::path pid_file = dir.path() / "trace" / ("pid_" + std::to_string(i));
        if (!fs::exists(pid_file)) continue;
        const pid_t pid = std::stoi(e2e::read_file(pid_file));
        ASSERT_TRUE(e2e::wait_until(
            [&] { return e2e::sleeps_in(pid, SYS_wait4) || e2e::sleeps_in(pid, SYS_rt_sigsuspend); }))
            << "evaluator " << i << " never waited for its child";
    }
    kill(c.whole_job ? -started.pid() : started.pid(), c.interrupt.signal_number);
    const e2e::Ended run = started.wait();

    EXPECT_TRUE(run.killed_by(c.interrupt.signal_number)) << "status " << run.status;
    EXPECT_TRUE(run.err.ends_with("\ninterrupted in problem 21, repeat 1 after 12 evaluations\n")) << run.err;
    for (const auto& entry : fs::directory_iterator(dir.path() / "trace")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("pid_") && !name.starts_with("child_")) continue;
        const pid_t pid = std::stoi(e2e::read_file(entry.path()));
        EXPECT_TRUE(e2e::process_gone(pid)) << name << " still runs";
    }

    const std::string solution = dir.read("run.solution");
    EXPECT_EQ(solution.find("Problem iteration"), std::string::npos);
    EXPECT_EQ(solution.find("Start script file"), std::string::npos);
    const std::string history = dir.read("run.history");
    EXPECT_TRUE(history.ends_with("\n"));
    const auto blocks = e2e::history_blocks(history);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].values.size(), c.program.lockstep ? 3u : 8u);
    EXPECT_EQ(e2e::count_of(history, "#end#"), 0u);
    const std::string parameter = dir.read("run.parameter");
    EXPECT_TRUE(parameter.ends_with("\n"));
    EXPECT_EQ(e2e::parameter_trace_lines(parameter).size(), c.program.lockstep ? 2u : 8u);
}

INSTANTIATE_TEST_SUITE_P(
    OneAtATimeAndSideBySide, InterruptedEvaluator,
    testing::Values(EvaluatorCase{"OneAtATime_CtrlC", e2e::lockstep_program, 1, interrupts[0], true},
                    EvaluatorCase{"OneAtATime_SIGTERM", e2e::lockstep_program, 1, interrupts[1], false},
                    EvaluatorCase{"OneAtATime_SIGHUP", e2e::lockstep_program, 1, interrupts[2], false},
                    EvaluatorCase{"FourAtOnce_CtrlC", e2e::lockstep_program, 4, interrupts[0], true},
                    EvaluatorCase{"FourAtOnce_SIGTERM", e2e::lockstep_program, 4, interrupts[1], false},
                    EvaluatorCase{"FourAtOnce_SIGHUP", e2e::lockstep_program, 4, interrupts[2], false},
                    EvaluatorCase{"Freerun_SIGTERM", e2e::freerun_program, 1, interrupts[1], false}),
    [](const testing::TestParamInfo<EvaluatorCase>& info) { return std::string(info.param.name); });

}  // namespace
