// Problem 21 with several evaluator commands at once: whatever the program
// itself leaves (files, values, console) is that of the one-at-a-time run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/process_support.h"

namespace {

namespace fs = e2e::fs;

constexpr const char* keyword = "parallel_evaluations";

// Scores the sum of squares of (x - 1). It prints nothing itself; its own
// traces go to trace/, which the program never sees: running.log gets the
// number of evaluators busy at each start, finished.log the particle index
// at each end. When the test says in trace/at_once how many evaluators the
// program runs side by side, each of them but the last of its group of that
// many (of the eight particles) ends only after the next particle's
// evaluator of the same round has: the group is busy together and finishes
// in reverse order, however the machine schedules them. Only a program that
// fails to run them side by side makes that wait last (to its cap, some
// minutes), and then the order shows it.
constexpr const char* scoring_evaluator =
    "i=$PSO_PARTICLE_INDEX\n"
    "round=$(cat trace/round_$i 2>/dev/null || echo 0)\n"
    "echo $((round + 1)) > trace/round_$i\n"
    "touch trace/busy_$i\n"
    "ls trace | grep -c '^busy_' >> trace/running.log\n"
    "at_once=$(cat trace/at_once 2>/dev/null || echo 1)\n"
    "next=$((i + 1))\n"
    "if [ $at_once -gt 1 ] && [ $((next % at_once)) != 0 ] && [ $next -lt 8 ]; then\n"
    "  polls=0\n"
    "  while [ ! -e trace/ended_${next}_$round ] && [ $polls -lt 30000 ]; do sleep 0.01; polls=$((polls + 1)); done\n"
    "fi\n"
    "awk '{ s = 0; for (k = 1; k <= NF; k++) s += ($k - 1) * ($k - 1); printf \"%.12e\\n\", s }'"
    " design_vector$i.txt > result_fitness$i.txt\n"
    "rm trace/busy_$i\n"
    "echo $i >> trace/finished.log\n"
    "touch trace/ended_${i}_$round\n";

// Eight particles, start state and two iterations, with every trace on.
std::map<std::string, std::string> external_script() {
    auto entries = e2e::base_script();
    entries["first_problem"] = "21";
    entries["last_problem"] = "21";
    entries["problem_repeats"] = "1";
    entries["amount_of_particles"] = "8";
    entries["max_function_evaluations"] = "24";
    entries["history_output"] = "1";
    entries["split_history_output"] = "1";
    entries["parameter_output"] = "1";
    entries["verbose_level"] = "1";
    return entries;
}

struct Outcome {
    e2e::RunResult run;
    std::map<std::string, std::string> files;  // every file the run leaves, by name
    std::vector<int> running;                  // evaluators busy at each start
    std::string finished;                      // particle indices in the order they ended
};

std::vector<int> numbers_in(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream in(text);
    for (int n; in >> n;) numbers.push_back(n);
    return numbers;
}

// `at_once`: how many evaluators the program is to run side by side (see
// the scoring evaluator).
void prepare(const e2e::WorkDir& dir, const std::map<std::string, std::string>& entries,
             const std::string& evaluator, int at_once = 1) {
    dir.write("script2", e2e::script_text(entries));
    dir.write("eval.sh", evaluator);
    fs::create_directory(dir.path() / "trace");
    if (at_once > 1) dir.write("trace/at_once", std::to_string(at_once) + "\n");
}

// What a run left in `dir`: script copies and wall-clock figures are masked,
// and the script line of the keyword is left out, so runs with and without
// it compare.
Outcome collect(const e2e::WorkDir& dir, e2e::RunResult run, const std::map<std::string, std::string>& entries) {
    Outcome out;
    out.run = run;
    out.run.console = e2e::mask_wall_clock(out.run.console);
    std::string keyword_line;
    if (const auto it = entries.find(keyword); it != entries.end()) keyword_line = it->first + " = " + it->second + "\n";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        std::string text = e2e::mask_wall_clock(e2e::read_file(entry.path()));
        if (!keyword_line.empty()) {
            if (const auto at = text.find(keyword_line); at != std::string::npos) text.erase(at, keyword_line.size());
        }
        out.files[entry.path().filename().string()] = text;
    }
    out.running = numbers_in(dir.read("trace/running.log"));
    out.finished = dir.read("trace/finished.log");
    return out;
}

// Runs `program` on `entries` with `evaluator` as eval.sh in a fresh directory.
Outcome run_case(const char* program, const std::map<std::string, std::string>& entries,
                 const std::string& evaluator = scoring_evaluator, int at_once = 1) {
    e2e::WorkDir dir;
    prepare(dir, entries, evaluator, at_once);
    return collect(dir, dir.run(program), entries);
}

// Starts `program` in `dir` in a process group of its own, as a shell starts
// a job, with its stdout in `dir`/.console; optionally with SIGCHLD ignored,
// as some launchers leave it.
pid_t start_program(const e2e::WorkDir& dir, const char* program, bool child_signal_ignored) {
    const fs::path console = dir.path() / ".console";
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (child_signal_ignored) signal(SIGCHLD, SIG_IGN);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        if (freopen(console.c_str(), "w", stdout) == nullptr) _exit(126);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    e2e::RunLifetime::started(pid);
    return pid;
}

e2e::RunResult finished_run(const e2e::WorkDir& dir, int status) {
    e2e::RunResult r;
    r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.console = dir.read(".console");
    fs::remove(dir.path() / ".console");
    return r;
}

int most_running(const Outcome& o) {
    int most = 0;
    for (const int n : o.running) most = std::max(most, n);
    return most;
}

void expect_same_run(const Outcome& expected, const Outcome& actual) {
    EXPECT_EQ(expected.run.exit_status, actual.run.exit_status);
    EXPECT_EQ(expected.run.console, actual.run.console);
    std::set<std::string> expected_names, actual_names;
    for (const auto& [name, text] : expected.files) expected_names.insert(name);
    for (const auto& [name, text] : actual.files) actual_names.insert(name);
    EXPECT_EQ(expected_names, actual_names);
    for (const auto& [name, text] : expected.files) {
        const auto it = actual.files.find(name);
        if (it != actual.files.end()) {
            EXPECT_EQ(text, it->second) << "file " << name;
        }
    }
}

// The one-at-a-time lockstep run, the reference of most cases here; made
// once, on first use.
const Outcome& one_at_a_time() {
    static const Outcome reference = run_case(lockstep_pso_path, external_script());
    return reference;
}

TEST(ParallelEvaluations, ReferenceRunEvaluatesOneAtATimeInParticleOrder) {
    const Outcome& ref = one_at_a_time();
    ASSERT_EQ(ref.run.exit_status, 0) << ref.run.console;
    EXPECT_EQ(ref.running, std::vector<int>(24, 1));
    std::string in_order;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 8; ++i) in_order += std::to_string(i) + "\n";
    EXPECT_EQ(ref.finished, in_order);
    for (const char* name : {"run.solution", "run.history", "run.parameter", "design_vector7.txt",
                             "result_fitness7.txt", "pso_init_positions"})
        EXPECT_EQ(ref.files.count(name), 1u) << name;
}

TEST(ParallelEvaluations, BatchOfFourLeavesTheFilesAndConsoleOfOneAtATime) {
    auto entries = external_script();
    entries[keyword] = "4";
    const Outcome batch = run_case(lockstep_pso_path, entries, scoring_evaluator, 4);
    expect_same_run(one_at_a_time(), batch);
    // The evaluators really overlapped, never more than four, and finished out of order.
    EXPECT_GT(most_running(batch), 1);
    EXPECT_LE(most_running(batch), 4);
    EXPECT_NE(batch.finished, one_at_a_time().finished);
}

struct KeywordCase {
    const char* value;
    int most_running;  // evaluators at once with eight particles
};


TEST(ParallelEvaluations, ValuesBelowOneCountAsOneAndTheBuildLimitIsAccepted) {
    for (const KeywordCase c : {KeywordCase{"0", 1}, KeywordCase{"-3", 1}, KeywordCase{"500", 8}}) {
        SCOPED_TRACE(std::string(keyword) + " = " + c.value);
        auto entries = external_script();
        entries[keyword] = c.value;
        const Outcome o = run_case(lockstep_pso_path, entries, scoring_evaluator, c.most_running);
        expect_same_run(one_at_a_time(), o);
        if (c.most_running == 1) {
            EXPECT_EQ(o.running, one_at_a_time().running);
            EXPECT_EQ(o.finished, one_at_a_time().finished);
        } else {
            EXPECT_GT(most_running(o), 1);
            EXPECT_LE(most_running(o), c.most_running);
        }
    }
}

TEST(ParallelEvaluations, AboveTheBuildLimitIsRejectedBeforeAnyOutputFile) {
    for (const char* program : {lockstep_pso_path, freerun_pso_path}) {
        SCOPED_TRACE(program);
        auto entries = external_script();
        entries[keyword] = "501";
        const Outcome o = run_case(program, entries);
        EXPECT_EQ(o.run.exit_status, 1);
        // Whatever reading the script printed, then the message; the run never starts.
        EXPECT_TRUE(o.run.console.ends_with(
            "\a\n'parallel_evaluations' = 501 exceeds the build limit of 500, aborting program.\n"))
            << o.run.console;
        EXPECT_EQ(o.run.console.find("Random seed"), std::string::npos);
        std::set<std::string> names;
        for (const auto& [name, text] : o.files) names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{"script2", "eval.sh"}));
        EXPECT_TRUE(o.running.empty());
    }
}

TEST(ParallelEvaluations, BatchDoesNotHangWhenStartedWithChildSignalIgnored) {
    auto entries = external_script();
    entries[keyword] = "4";
    e2e::WorkDir dir;
    prepare(dir, entries, scoring_evaluator, 4);
    const pid_t pid = start_program(dir, lockstep_pso_path, true);
    const Outcome batch = collect(dir, finished_run(dir, e2e::wait_for_end(pid)), entries);
    expect_same_run(one_at_a_time(), batch);
    EXPECT_GT(most_running(batch), 1);
}

// A design vector that cannot be written (here: a directory of its name)
// ends the run at that particle, with the lines of the particles before it.
TEST(ParallelEvaluations, UnwritableDesignVectorInBatchEndsTheRunAsOneAtATime) {
    auto entries = external_script();
    Outcome results[2];
    for (Outcome& result : results) {
        e2e::WorkDir dir;
        prepare(dir, entries, scoring_evaluator);
        fs::create_directory(dir.path() / "design_vector2.txt");
        result = collect(dir, dir.run(lockstep_pso_path), entries);
        entries[keyword] = "4";
    }
    const Outcome& alone = results[0];
    const Outcome& batch = results[1];
    EXPECT_EQ(alone.run.exit_status, 1);
    EXPECT_TRUE(alone.run.console.ends_with("\a\nCould not open design_vector file \n")) << alone.run.console;
    expect_same_run(alone, batch);
}

TEST(ParallelEvaluations, FreerunAcceptsTheKeywordAndEvaluatesOneAtATime) {
    auto entries = external_script();
    const Outcome without = run_case(freerun_pso_path, entries);
    ASSERT_EQ(without.run.exit_status, 0) << without.run.console;
    entries[keyword] = "4";
    const Outcome with = run_case(freerun_pso_path, entries);
    expect_same_run(without, with);
    EXPECT_EQ(most_running(with), 1);
    EXPECT_EQ(with.finished, without.finished);
}

// Particle 2 fails on its second evaluation, in the first iteration's batch.
// The other evaluators of that batch take 150 ms and leave a start and an end
// mark named by their shell's pid.
std::string failing_evaluator(const std::string& failure) {
    return "i=$PSO_PARTICLE_INDEX\n"
           "touch trace/started_$$\n"
           "if [ -e trace/seen_$i ]; then again=1; else again=0; touch trace/seen_$i; fi\n"
           "if [ $i = 2 ] && [ $again = 1 ]; then\n" +
           failure +
           "\nelse\n"
           "  [ $again = 1 ] && sleep 0.15\n"
           "  awk '{ printf \"%.12e\\n\", $1 * $1 + $2 * $2 }' design_vector$i.txt > result_fitness$i.txt\n"
           "fi\n"
           "echo $i >> trace/finished.log\n"
           "touch trace/ended_$$\n";
}

struct FailureCase {
    const char* name;
    const char* failure;  // what particle 2's evaluator does in place of scoring
    const char* message;
};

TEST(ParallelEvaluations, FailingEvaluatorInBatchEndsTheRunAfterTheOthersEnd) {
    const FailureCase cases[] = {
        {"no result file", "  :", "\a\nCould not open result_fitness.txt file \n"},
        {"empty result", "  : > result_fitness2.txt", "\a\nNo result in result_fitness2.txt \n"},
    };
    auto entries = external_script();
    entries["amount_of_particles"] = "4";
    entries["max_function_evaluations"] = "40";
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string evaluator = failing_evaluator(c.failure);
        const Outcome alone = run_case(lockstep_pso_path, entries, evaluator);

        auto parallel_entries = entries;
        parallel_entries[keyword] = "4";
        e2e::WorkDir dir;
        prepare(dir, parallel_entries, evaluator);
        e2e::RunResult batch = dir.run(lockstep_pso_path);
        batch.console = e2e::mask_wall_clock(batch.console);

        EXPECT_EQ(alone.run.exit_status, 1);
        EXPECT_TRUE(alone.run.console.ends_with(c.message)) << alone.run.console;
        // The same console, up to and including the message.
        EXPECT_EQ(batch.exit_status, 1);
        EXPECT_EQ(batch.console, alone.run.console);
        for (const char* name : {"run.solution", "run.history", "run.parameter"})
            EXPECT_EQ(dir.read(name), alone.files.at(name)) << name;

        // The whole first iteration's batch ran, and every evaluator had
        // ended when the program did: none is left running.
        EXPECT_EQ(numbers_in(dir.read("trace/finished.log")).size(), 8u);
        std::set<std::string> started, ended;
        for (const auto& entry : fs::directory_iterator(dir.path() / "trace")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("started_", 0) == 0) started.insert(name.substr(8));
            if (name.rfind("ended_", 0) == 0) ended.insert(name.substr(6));
        }
        EXPECT_EQ(started.size(), 8u);
        EXPECT_EQ(started, ended);
        for (const std::string& pid : started) EXPECT_FALSE(e2e::process_running(std::stoi(pid))) << "evaluator " << pid;
    }
}

}  // namespace

namespace {

// An interrupt ends the evaluators of the batch, which would sleep on for
// longer than the test waits, with the program, which dies of it rather
// than going on to read their results: Ctrl-C, which the terminal sends to
// the whole job, and a SIGTERM sent to the program alone, which must reach
// what the evaluator shells started.
struct Interrupt {
    const char* name;
    int signal_number;
    bool whole_job;
};

void PrintTo(const Interrupt& interrupt, std::ostream* os) { *os << interrupt.name; }

class ParallelEvaluationsInterrupt : public testing::TestWithParam<Interrupt> {};

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = e2e::read_file(entry.path() / "stat");
        const auto after_name = stat.rfind(')');
        int parent_of = 0;
        if (after_name != std::string::npos && std::sscanf(stat.c_str() + after_name + 1, " %*c %d", &parent_of) == 1 &&
            parent_of == parent)
            children.push_back(std::stoi(name));
    }
    return children;
}

TEST_P(ParallelEvaluationsInterrupt, EndsTheProgramAndItsEvaluators) {
    const Interrupt interrupt = GetParam();
    auto entries = external_script();
    entries[keyword] = "4";
    e2e::WorkDir dir;
    prepare(dir, entries,
            "echo $$ > trace/pid_$PSO_PARTICLE_INDEX\n"
            "sleep 600\n"
            "echo 1 > result_fitness$PSO_PARTICLE_INDEX.txt\n");
    const pid_t pid = start_program(dir, lockstep_pso_path, false);
    std::vector<pid_t> evaluators;
    const auto evaluator_pids = [&] {
        evaluators.clear();
        for (int i = 0; i < 4; ++i) {
            const std::string text = dir.read("trace/pid_" + std::to_string(i));
            if (!text.ends_with("\n")) return false;
            evaluators.push_back(std::stoi(text));
        }
        return true;
    };
    ASSERT_TRUE(e2e::wait_until(evaluator_pids)) << "the evaluators did not start";
    // Each evaluator asleep: its shell waits for the sleep it started.
    std::vector<pid_t> sleeps;
    for (const pid_t evaluator : evaluators) {
        ASSERT_TRUE(e2e::wait_until([&] {
            for (const pid_t child : children_of(evaluator))
                if (e2e::read_file("/proc/" + std::to_string(child) + "/comm") == "sleep\n" &&
                    e2e::process_state(child) == 'S') {
                    sleeps.push_back(child);
                    return true;
                }
            return false;
        })) << "evaluator " << evaluator << " never slept";
    }
    kill(interrupt.whole_job ? -pid : pid, interrupt.signal_number);
    const int status = e2e::wait_for_end(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == interrupt.signal_number) << "wait status " << status;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(e2e::process_gone(evaluators[i])) << "evaluator of particle " << i;
        EXPECT_FALSE(dir.exists("result_fitness" + std::to_string(i) + ".txt"));
    }
    for (const pid_t sleep : sleeps) EXPECT_TRUE(e2e::process_gone(sleep)) << "a sleep an evaluator started";
    EXPECT_FALSE(dir.exists("design_vector4.txt"));
    fs::remove(dir.path() / ".console");
}

INSTANTIATE_TEST_SUITE_P(Signals, ParallelEvaluationsInterrupt,
                         testing::Values(Interrupt{"CtrlCToTheJob", SIGINT, true},
                                         Interrupt{"TerminateTheProgramAlone", SIGTERM, false}),
                         [](const testing::TestParamInfo<Interrupt>& info) { return std::string(info.param.name); });

}  // namespace
