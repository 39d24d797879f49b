#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "problems/external_evaluator.h"
#include "problems/objective_functions.h"
#include "run/records.h"
#include "support/run_state.h"

namespace {

namespace fs = std::filesystem;

// The particles the evaluations are handed.
pso::particle_record* particles() { return test_support::test_swarm().particles.get(); }

std::string read_file(const fs::path& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

// Processes of process group `group` that still run (zombies aside).
std::vector<pid_t> running_in_group(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        const auto after_name = stat.rfind(')');
        if (after_name == std::string::npos) continue;
        std::istringstream fields(stat.substr(after_name + 2));
        char state = 0;
        pid_t parent = 0, process_group = 0;
        fields >> state >> parent >> process_group;
        if (process_group == group && state != 'Z') members.push_back(std::stoi(name));
    }
    return members;
}

// How long a wait for a process may take before it counts as a hang: far
// beyond what these tests take on a busy machine.
constexpr auto hang_time = std::chrono::minutes(2);

// True once `condition` holds, polled in real time until the hang time.
bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + hang_time;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        usleep(5000);
    }
    return true;
}

// True once nothing of `group` runs (SIGKILL takes effect a moment after it
// is sent); what is left at the hang time is killed.
bool group_gone(pid_t group) {
    if (wait_until([&] { return running_in_group(group).empty(); })) return true;
    killpg(group, SIGKILL);
    return false;
}

// True once `pid` is gone or a zombie; one still running at the hang time
// is killed.
bool process_gone(pid_t pid) {
    std::string state;
    const bool gone = wait_until([&] {
        state.clear();
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), state);
        return state.empty() || state.find(") Z") != std::string::npos;
    });
    if (!gone) {
        ADD_FAILURE() << "still runs: " << state;
        kill(pid, SIGKILL);
    }
    return gone;
}

// Evaluator that scores the sum of squares of (x - 1) from its own design
// vector; later particles sleep less, so in a batch they finish first.
constexpr const char* sum_of_squares_evaluator =
    "i=$PSO_PARTICLE_INDEX\n"
    "sleep 0.0$((9 - i))\n"
    "awk '{ s = 0; for (k = 1; k <= NF; k++) s += ($k - 1) * ($k - 1); printf \"%.12e\\n\", s }'"
    " design_vector$i.txt > result_fitness$i.txt\n";

// Each test runs in a fresh temporary directory, where the exchange files go.
class ExternalEvaluator : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/pso_external_evaluator_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory_ = name;
        previous_directory_ = fs::current_path();
        fs::current_path(directory_);
        // The death tests read files their child wrote here: the child must
        // be a fork of this process, not a fresh run of the test.
        death_test_style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    void TearDown() override {
        GTEST_FLAG_SET(death_test_style, death_test_style_);
        fs::current_path(previous_directory_);
        fs::remove_all(directory_);
        std::fill_n(particles(), pso::MAX_PARTICLES, pso::particle_record{});
        pso::use_evaluator_options({});
    }

    static void place_particles(const std::vector<std::vector<double>>& positions) {
        for (std::size_t i = 0; i < positions.size(); ++i) {
            for (std::size_t d = 0; d < positions[i].size(); ++d) {
                particles()[i].position[d] = positions[i][d];
            }
        }
    }

    fs::path directory_;
    fs::path previous_directory_;
    std::string death_test_style_;
};

TEST_F(ExternalEvaluator, WritesDesignVectorRunsCommandAndReadsFirstToken) {
    write_file("answer.txt", "  3.25e-1 extra\nsecond line 9\n");
    const double position[2] = {1.5, -2};
    testing::internal::CaptureStdout();
    const double value =
        pso::evaluate_external(2, position, 0, "cp answer.txt result_fitness0.txt");
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(value, 0.325);
    EXPECT_EQ(read_file("design_vector0.txt"), "1.500000000000 -2.000000000000 \n");
    EXPECT_EQ(console, "\nx[0] = 1.500000\nx[1] = -2.000000\nanswer = 3.25e-1\nf = 0.3250000000");
    // The result file stays where the evaluator left it.
    EXPECT_EQ(read_file("result_fitness0.txt"), "  3.25e-1 extra\nsecond line 9\n");
}

TEST_F(ExternalEvaluator, ResultFileValues) {
    const std::string eighty_ones(80, '1');
    const struct {
        std::string content;
        std::string token;
        double value;
    } cases[] = {
        {"7\n99\n", "7", 7},
        {"  7", "7", 7},
        {"\t-2.5e2\r\n", "-2.5e2", -250},
        {"12abc", "12abc", 12},
        {"1e5xyz", "1e5xyz", 1e5},
        {"1e-3 2e-3", "1e-3", 0.001},
        // A penalty, not a failure.
        {"inf\n", "inf", HUGE_VAL},
        // Only 80 characters of the first line are read; a token that ends
        // within them counts, whatever follows it.
        {eighty_ones + "\n", eighty_ones, std::strtod(eighty_ones.c_str(), nullptr)},
        {eighty_ones + " 9\n", eighty_ones, std::strtod(eighty_ones.c_str(), nullptr)},
        {"1 " + std::string(100, '2'), "1", 1},
    };
    const double position[1] = {0.25};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write_file("answer.txt", c.content);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const double value =
            pso::evaluate_external(1, position, 0, "cp answer.txt result_fitness0.txt");
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(value, c.value);
        char f_line[512];
        std::snprintf(f_line, sizeof f_line, "%10.10f", c.value);
        EXPECT_EQ(console, "\nx[0] = 0.250000\nanswer = " + c.token + "\nf = " + f_line);
        double parsed = 0;
        EXPECT_TRUE(pso::parse_result_line(c.content.c_str(), parsed));
        EXPECT_EQ(parsed, c.value);
    }
}

TEST_F(ExternalEvaluator, ParseResultLineRejectsWhatHoldsNoNumber) {
    for (const std::string& text : std::vector<std::string>{"", "   \t", "\n7", "Error: license server unreachable", "abc 5", "nan",
                                   "-nan", "NAN(123)", "-", ".", "e5", std::string(80, ' ') + "5",
                                   // Minus infinity, and a token the 80-character limit cuts.
                                   "-inf", "-1e400", std::string(79, ' ') + "123", std::string(80, '1') + "9"}) {
        double value = 42;
        EXPECT_FALSE(pso::parse_result_line(text.c_str(), value)) << text;
        EXPECT_EQ(value, 42) << text;
    }
}

TEST_F(ExternalEvaluator, CommandLearnsItsParticleIndexFromTheEnvironment) {
    const double position[2] = {-0.5, 100};
    testing::internal::CaptureStdout();
    const double value = pso::evaluate_external(
        2, position, 12, "echo \"$PSO_PARTICLE_INDEX\" > seen.txt; echo 4 > result_fitness12.txt");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, 4);
    EXPECT_EQ(read_file("seen.txt"), "12\n");
    EXPECT_EQ(read_file("design_vector12.txt"), "-0.500000000000 100.000000000000 \n");
}

TEST_F(ExternalEvaluator, Problem21GoesThroughTheObjectiveFunction) {
    const double position[2] = {3, 1};
    testing::internal::CaptureStdout();
    const pso::evaluation_record evaluation = pso::evaluate_problem(pso::suite_of(0),
        21, 2, position, 1, "echo 2.5 > result_fitness$PSO_PARTICLE_INDEX.txt", 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(evaluation.value, 2.5);
    EXPECT_EQ(evaluation.infeasibility, 0);
    EXPECT_EQ(read_file("design_vector1.txt"), "3.000000000000 1.000000000000 \n");
}

TEST_F(ExternalEvaluator, MissingResultFileEndsTheRun) {
    const double position[2] = {1, 2};
    EXPECT_EXIT(
        {
            std::freopen("console.txt", "w", stdout);
            pso::evaluate_external(2, position, 0, "true");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file("console.txt"),
              "\nx[0] = 1.000000\nx[1] = 2.000000\a\nCould not open result_fitness.txt file \n");
}

TEST_F(ExternalEvaluator, StaleResultIsRemovedBeforeTheCommandRuns) {
    write_file("result_fitness0.txt", "5\n");
    const double position[1] = {1};
    EXPECT_EXIT(
        {
            std::freopen("console.txt", "w", stdout);
            pso::evaluate_external(1, position, 0, "exit 3");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file("console.txt"),
              "\nx[0] = 1.000000\a\nCould not open result_fitness.txt file \n");
    EXPECT_FALSE(fs::exists("result_fitness0.txt"));
}

// How each failed evaluation ends the run: the console message (stdout) and
// the line saying how it failed (stderr). A missing or unreadable result
// keeps its own message whatever the exit status.
TEST_F(ExternalEvaluator, FailedEvaluationEndsTheRun) {
    const std::string evaluator_failed = "\a\nEvaluator failed for particle 3, aborting program.\n";
    const std::string no_result = "\a\nNo result in result_fitness3.txt \n";
    const std::string no_file = "\a\nCould not open result_fitness.txt file \n";
    const struct {
        std::string command;
        std::string message;
        std::string how;
    } cases[] = {
        {"echo 'Error: license server unreachable' > result_fitness3.txt", no_result,
         "result 'Error:' is not a number"},
        {"echo nan > result_fitness3.txt", no_result, "result 'nan' is not a number"},
        {"echo -nan > result_fitness3.txt", no_result, "result '-nan' is not a number"},
        {": > result_fitness3.txt", no_result, "empty result"},
        {"printf '   \\t\\n5\\n' > result_fitness3.txt", no_result, "empty result"},
        {"true", no_file, "no result file"},
        {"echo 5 > result_fitness3.txt; exit 1", evaluator_failed, "exit status 1"},
        {"echo 5 > result_fitness3.txt; exit 3", evaluator_failed, "exit status 3"},
        {"echo 5 > result_fitness3.txt; kill -KILL $$", evaluator_failed, "killed by signal 9"},
        {"exit 3", no_file, "exit status 3, no result file"},
        {"echo Error: > result_fitness3.txt; exit 2", no_result, "exit status 2, result 'Error:' is not a number"},
        {"no_such_evaluator_program 2>/dev/null", no_file, "exit status 127, no result file"},
        // 101 characters: read as far as the limit, they would give 9.99e78.
        {"printf '%f' 1e100 > result_fitness3.txt", no_result, "the answer is longer than 80 characters"},
        {"echo -inf > result_fitness3.txt", no_result, "result '-inf' is minus infinity"},
        {"echo -1e400 > result_fitness3.txt", no_result, "result '-1e400' is minus infinity"},
    };
    const double position[1] = {1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EXIT(
            {
                std::freopen("console.txt", "w", stdout);
                std::freopen("errors.txt", "w", stderr);
                pso::evaluate_external(1, position, 3, c.command.c_str());
            },
            testing::ExitedWithCode(1), "");
        EXPECT_EQ(read_file("console.txt"), "\nx[0] = 1.000000" + c.message);
        EXPECT_EQ(read_file("errors.txt"), "\nEvaluation of particle 3 failed: " + c.how + "\n");
    }
}

TEST_F(ExternalEvaluator, ExitStatusZeroWithANumberIsAValue) {
    const double position[1] = {1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(pso::evaluate_external(1, position, 0, "echo 5 > result_fitness0.txt; exit 0"), 5);
    testing::internal::GetCapturedStdout();
}

// A hung evaluator is ended: SIGTERM to its group, and SIGKILL 2 s later for
// one that ignores it. Whatever its group started is gone with it, and a
// result it wrote before does not count.
TEST_F(ExternalEvaluator, TimedOutEvaluatorIsEndedAndFails) {
    const struct {
        const char* command;
    } cases[] = {
        {"echo 1 > result_fitness0.txt; sleep 600 & echo $! > pid.txt; wait"},
        {"trap '' TERM; echo 1 > result_fitness0.txt; sleep 600 & echo $! > pid.txt; wait; wait"},
    };
    const double position[1] = {1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove("pid.txt");
        EXPECT_EXIT(
            {
                std::freopen("console.txt", "w", stdout);
                std::freopen("errors.txt", "w", stderr);
                // Long enough for a loaded machine to start the shell and
                // write pid.txt before the limit.
                pso::use_evaluator_options({.timeout = 1});
                pso::evaluate_external(1, position, 0, c.command);
            },
            testing::ExitedWithCode(1), "");
        EXPECT_EQ(read_file("console.txt"),
                  "\nx[0] = 1.000000\a\nEvaluator failed for particle 0, aborting program.\n");
        EXPECT_EQ(read_file("errors.txt"), "\nEvaluation of particle 0 failed: timed out after 1 s\n");
        ASSERT_TRUE(fs::exists("pid.txt"));
        // SIGKILL takes effect a moment after it is sent.
        process_gone(std::stoi(read_file("pid.txt")));
    }
}

TEST_F(ExternalEvaluator, NoTimeLimitAtOrBelowZero) {
    const double position[1] = {1};
    for (double timeout : {0.0, -1.0}) {
        pso::use_evaluator_options({.timeout = timeout});
        testing::internal::CaptureStdout();
        EXPECT_EQ(pso::evaluate_external(1, position, 0, "sleep 0.2; echo 2 > result_fitness0.txt"), 2);
        testing::internal::GetCapturedStdout();
    }
}

// Fails on its first run for each particle (no result, a bad one, a bad exit
// status, a hang), then scores 2 + index. The retry gets fresh files: the
// design vector written again and the failed run's result gone.
constexpr const char* fails_once_evaluator =
    "i=$PSO_PARTICLE_INDEX\n"
    "if [ ! -e seen$i ]; then\n"
    "  touch seen$i; rm design_vector$i.txt\n"
    "  case $((i % 4)) in\n"
    "    0) ;;\n"
    "    1) echo Error: > result_fitness$i.txt ;;\n"
    "    2) echo 1 > result_fitness$i.txt; exit 3 ;;\n"
    "    3) echo 1 > result_fitness$i.txt; exec sleep 600 ;;\n"
    "  esac\n"
    "  exit 0\n"
    "fi\n"
    "[ -e result_fitness$i.txt ] && exit 9\n"
    "[ -s design_vector$i.txt ] || exit 8\n"
    "echo $((2 + i)) > result_fitness$i.txt\n";

TEST_F(ExternalEvaluator, FailedEvaluationIsRetriedWithFreshFiles) {
    write_file("evaluator.sh", fails_once_evaluator);
    place_particles({{1}, {2}, {3}, {4}});
    const char* how[] = {"no result file", "result 'Error:' is not a number", "exit status 3",
                         "timed out after 5 s"};
    for (int max_parallel : {1, 4}) {
        SCOPED_TRACE(max_parallel);
        for (int i = 0; i < 4; ++i) fs::remove("seen" + std::to_string(i));
        // Room for the good runs to finish on a loaded machine; only
        // particle 3's first run must outlast it.
        pso::use_evaluator_options({.timeout = 5, .retries = 1});
        double values[4] = {};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        if (max_parallel == 1) {
            for (int i = 0; i < 4; ++i)
                values[i] = pso::evaluate_external(1, particles()[i].position, i, "sh evaluator.sh");
        } else {
            pso::evaluate_external_batch(1, particles(), 4, "sh evaluator.sh", max_parallel, values);
        }
        const std::string console = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        std::string expected_console;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(values[i], 2 + i);
            expected_console += "\nx[0] = " + std::to_string(i + 1) + ".000000\nanswer = " + std::to_string(2 + i) +
                                "\nf = " + std::to_string(2 + i) + ".0000000000";
            const std::string line = "\nEvaluation of particle " + std::to_string(i) + " failed: " + how[i] +
                                     "; retry 1 of 1\n";
            EXPECT_NE(errors.find(line), std::string::npos) << errors;
        }
        EXPECT_EQ(console, expected_console);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 8) << errors;
    }
}

TEST_F(ExternalEvaluator, RetriesSpentEndTheRun) {
    const double position[1] = {1};
    EXPECT_EXIT(
        {
            std::freopen("console.txt", "w", stdout);
            std::freopen("errors.txt", "w", stderr);
            pso::use_evaluator_options({.retries = 2});
            pso::evaluate_external(1, position, 5, "echo x >> runs.txt; echo 1 > result_fitness5.txt; exit 4");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file("runs.txt"), "x\nx\nx\n");
    EXPECT_EQ(read_file("console.txt"), "\nx[0] = 1.000000\a\nEvaluator failed for particle 5, aborting program.\n");
    EXPECT_EQ(read_file("errors.txt"),
              "\nEvaluation of particle 5 failed: exit status 4; retry 1 of 2\n"
              "\nEvaluation of particle 5 failed: exit status 4; retry 2 of 2\n"
              "\nEvaluation of particle 5 failed: exit status 4\n");
}

// The script's keywords reach the evaluator's options: retries below 0 are
// none, only protocol 1 means workers, a failure value that names no value
// is not used.
TEST_F(ExternalEvaluator, OptionsComeFromTheSettings) {
    pso::settings values;
    values.evaluator_timeout = 2.5;
    values.evaluator_retries = -3;
    values.evaluator_protocol = 7;
    values.evaluator_failure_value = 9;
    values.use_failure_value = 0;
    pso::evaluator_options o = pso::evaluator_options_of(values);
    EXPECT_EQ(o.timeout, 2.5);
    EXPECT_EQ(o.retries, 0);
    EXPECT_FALSE(o.workers);
    EXPECT_FALSE(o.use_failure_value);
    values.evaluator_retries = 2;
    values.evaluator_protocol = 1;
    values.use_failure_value = 1;
    o = pso::evaluator_options_of(values);
    EXPECT_EQ(o.retries, 2);
    EXPECT_TRUE(o.workers);
    EXPECT_TRUE(o.use_failure_value);
    EXPECT_EQ(o.failure_value, 9);
}

// A failure past its retries takes the failure value, and the problem's end
// counts those under the problem number it is handed.
TEST_F(ExternalEvaluator, FailureValueIsTakenAndCountedPerProblem) {
    pso::use_evaluator_options({.use_failure_value = true, .failure_value = 1000});
    const double position[1] = {1};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pso::evaluate_external(1, position, 0, "exit 3"), 1000);
    pso::finish_external_problem(17);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nEvaluation of particle 0 failed: exit status 3, no result file; it takes the failure value 1000\n"
              "\n1 evaluations of problem 17 took the failure value 1000\n");
    EXPECT_EQ(console, "\nx[0] = 1.000000\nanswer = failed\nf = 1000.0000000000");
}

TEST_F(ExternalEvaluator, UnwritableDesignVectorEndsTheRun) {
    fs::create_directory("design_vector0.txt");
    const double position[1] = {1};
    EXPECT_EXIT(
        {
            std::freopen("console.txt", "w", stdout);
            pso::evaluate_external(1, position, 0, "echo 1 > result_fitness0.txt");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file("console.txt"), "\a\nCould not open design_vector file \n");
    EXPECT_FALSE(fs::exists("result_fitness0.txt"));
}

// A design vector that cannot be written is told by its own fault, even
// when an earlier particle's retry writes its own file before the run ends.
TEST_F(ExternalEvaluator, DesignVectorWriteErrorIsToldAfterAnotherParticlesRetry) {
    fs::create_symlink("/dev/full", "design_vector1.txt");
    place_particles({{1}, {2}});
    EXPECT_EXIT(
        {
            std::freopen("console.txt", "w", stdout);
            std::freopen("errors.txt", "w", stderr);
            pso::use_evaluator_options({.retries = 1});
            double values[2] = {};
            pso::evaluate_external_batch(
                1, particles(), 2,
                "[ -e seen ] || { touch seen; exit 1; }; echo 1 > result_fitness$PSO_PARTICLE_INDEX.txt", 2, values);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_TRUE(fs::exists("seen"));
    EXPECT_TRUE(read_file("console.txt").ends_with("\a\nCould not write design_vector1.txt, aborting program.\n"))
        << read_file("console.txt");
}

// A batch leaves the same files, values and console as one particle at a
// time in index order, however the evaluators' finishing order falls.
TEST_F(ExternalEvaluator, BatchMatchesOneAtATime) {
    const std::vector<std::vector<double>> positions = {
        {1.5, -2, 0}, {0, 0, 0}, {3, 1, 1}, {-7.25, 2, 10}, {1, 1, 1}, {0.125, -0.5, 99}};
    const int count = static_cast<int>(positions.size());
    place_particles(positions);
    const char* command = "sh ../evaluator.sh";
    write_file("evaluator.sh", sum_of_squares_evaluator);

    fs::create_directory("one");
    fs::current_path("one");
    std::vector<double> expected(count);
    testing::internal::CaptureStdout();
    for (int i = 0; i < count; ++i) {
        expected[i] = pso::evaluate_external(3, particles()[i].position, i, command);
    }
    const std::string expected_console = testing::internal::GetCapturedStdout();
    fs::current_path("..");
    ASSERT_EQ(expected[3], 8.25 * 8.25 + 1 + 81);

    for (int max_parallel : {1, 3, 8}) {
        const fs::path run = "many" + std::to_string(max_parallel);
        fs::create_directory(run);
        fs::current_path(run);
        std::vector<double> values(count, -1);
        testing::internal::CaptureStdout();
        pso::evaluate_external_batch(3, particles(), count, command, max_parallel, values.data());
        const std::string console = testing::internal::GetCapturedStdout();
        fs::current_path("..");

        EXPECT_EQ(values, expected) << max_parallel;
        EXPECT_EQ(console, expected_console) << max_parallel;
        for (int i = 0; i < count; ++i) {
            for (const std::string name : {"design_vector", "result_fitness"}) {
                const std::string file = name + std::to_string(i) + ".txt";
                EXPECT_EQ(read_file(run / file), read_file(fs::path("one") / file))
                    << max_parallel << " " << file;
            }
        }
    }
}

// The failing particle ends the run only after every other evaluator of the
// batch has ended, with the console lines one at a time would have printed.
TEST_F(ExternalEvaluator, FailureInsideBatchWaitsForTheOthersThenEndsTheRun) {
    const struct {
        const char* failure;
        const char* message;
    } cases[] = {
        {"", "\a\nCould not open result_fitness.txt file \n"},
        {": > result_fitness2.txt", "\a\nNo result in result_fitness2.txt \n"},
        {"echo 5 > result_fitness2.txt; exit 3", "\a\nEvaluator failed for particle 2, aborting program.\n"},
    };
    place_particles({{1}, {2}, {3}, {4}});
    for (const auto& c : cases) {
        write_file("evaluator.sh", std::string("i=$PSO_PARTICLE_INDEX\n"
                                               "if [ \"$i\" = 2 ]; then ") +
                                       (*c.failure ? c.failure : ":") +
                                       "; exit 0; fi\n"
                                       "sleep 0.3\n"
                                       "echo $i > result_fitness$i.txt\n"
                                       "touch done$i\n");
        for (int i = 0; i < 4; ++i) fs::remove("done" + std::to_string(i));
        EXPECT_EXIT(
            {
                std::freopen("console.txt", "w", stdout);
                double values[4];
                pso::evaluate_external_batch(1, particles(), 4, "sh evaluator.sh", 4, values);
            },
            testing::ExitedWithCode(1), "")
            << c.message;
        EXPECT_EQ(read_file("console.txt"),
                  "\nx[0] = 1.000000\nanswer = 0\nf = 0.0000000000"
                  "\nx[0] = 2.000000\nanswer = 1\nf = 1.0000000000"
                  "\nx[0] = 3.000000" +
                      std::string(c.message));
        for (int i : {0, 1, 3}) {
            EXPECT_TRUE(fs::exists("done" + std::to_string(i))) << c.message << " particle " << i;
        }
    }
}

// One at a time, an evaluator reads the program's input as it always did,
// unless that is a terminal, which a process outside its foreground group
// cannot read; side by side, evaluators cannot share it and read /dev/null.
TEST_F(ExternalEvaluator, EvaluatorInputIsTheProgramsUnlessSeveralRunAtOnce) {
    write_file("input.txt", "from the program's input\n");
    place_particles({{1}, {2}});
    for (int max_parallel : {1, 2}) {
        EXPECT_EXIT(
            {
                std::freopen("input.txt", "r", stdin);
                std::freopen("console.txt", "w", stdout);
                double values[2];
                pso::evaluate_external_batch(
                    1, particles(), 2,
                    "cat > seen$PSO_PARTICLE_INDEX.txt; echo 1 > result_fitness$PSO_PARTICLE_INDEX.txt", max_parallel,
                    values);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "")
            << max_parallel;
        const std::string seen = read_file("seen0.txt") + read_file("seen1.txt");
        EXPECT_EQ(seen, max_parallel == 1 ? "from the program's input\n" : "") << max_parallel;
    }
}

// What an evaluation leaves running in its group is ended once it is over:
// a background child at once by SIGTERM, one that ignores SIGTERM by SIGKILL
// after the grace time. The value stands.
TEST_F(ExternalEvaluator, LeftoversOfAnEvaluationAreEnded) {
    const double position[1] = {1};
    for (const char* leftover : {"sleep 300 &", "(trap '' TERM; exec sleep 300) &"}) {
        SCOPED_TRACE(leftover);
        testing::internal::CaptureStdout();
        const double value = pso::evaluate_external(
            1, position, 0, (std::string(leftover) + " echo $$ > group.txt; echo 6 > result_fitness0.txt").c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(value, 6);
        EXPECT_TRUE(group_gone(std::stoi(read_file("group.txt"))));
    }
}

// An evaluator stopped by job control would never go on: the evaluation
// fails with the reason, and nothing of its group is left.
TEST_F(ExternalEvaluator, StoppedEvaluatorFails) {
    const double position[1] = {1};
    EXPECT_EXIT(
        {
            std::freopen("console.txt", "w", stdout);
            std::freopen("errors.txt", "w", stderr);
            pso::evaluate_external(1, position, 0, "sleep 300 & echo $$ > group.txt; kill -STOP $$");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file("console.txt"), "\nx[0] = 1.000000\a\nEvaluator failed for particle 0, aborting program.\n");
    EXPECT_EQ(read_file("errors.txt"), "\nEvaluation of particle 0 failed: stopped by SIGSTOP\n");
    EXPECT_TRUE(group_gone(std::stoi(read_file("group.txt"))));
}

// The evaluator has no controlling terminal, so that using it cannot stop
// it; and the program's death by SIGKILL takes its evaluator along.
TEST_F(ExternalEvaluator, EvaluatorHasNoTerminalAndDiesWithTheProgram) {
    const double position[1] = {1};
    EXPECT_EXIT(
        {
            std::freopen("console.txt", "w", stdout);
            pso::evaluate_external(1, position, 0,
                                   "if cat /dev/null </dev/tty 2>/dev/null; then echo yes > tty.txt; fi; "
                                   "echo $$ > group.txt; kill -KILL $PPID; exec sleep 300");
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_FALSE(fs::exists("tty.txt"));
    ASSERT_TRUE(fs::exists("group.txt"));
    EXPECT_TRUE(group_gone(std::stoi(read_file("group.txt"))));
}

// One evaluator at a time runs as a batch of one: it leads a process group
// of its own, and an interrupt of the program reaches it and what it started.
TEST_F(ExternalEvaluator, OneAtATimeLeadsItsOwnProcessGroup) {
    const double position[1] = {1};
    testing::internal::CaptureStdout();
    pso::evaluate_external(1, position, 0,
                           "echo $$ > pid.txt; cut -d' ' -f5 /proc/$$/stat > group.txt; "
                           "echo 1 > result_fitness0.txt");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file("group.txt"), read_file("pid.txt"));
    EXPECT_NE(std::stoi(read_file("group.txt")), getpgrp());
}

TEST_F(ExternalEvaluator, InterruptDuringOneAtATimeEndsTheEvaluator) {
    const double position[1] = {1};
    EXPECT_EXIT(
        {
            std::freopen("console.txt", "w", stdout);
            pso::evaluate_external(1, position, 0,
                                   "sleep 600 & echo $! > pid.txt; kill -TERM $PPID; wait");
        },
        testing::KilledBySignal(SIGTERM), "");
    ASSERT_TRUE(fs::exists("pid.txt"));
    // The shell's background child: once orphaned, ended means a zombie
    // until whoever adopted it reaps it.
    process_gone(std::stoi(read_file("pid.txt")));
    EXPECT_EQ(read_file("console.txt"), "\nx[0] = 1.000000");
}

TEST_F(ExternalEvaluator, InterruptDuringBatchEndsTheRunningEvaluators) {
    place_particles({{1}, {2}});
    // Particle 1 interrupts the run once particle 0's evaluator is up; both
    // would then sleep far longer than the test.
    const char* command =
        "echo $$ > pid$PSO_PARTICLE_INDEX.txt; "
        "if [ \"$PSO_PARTICLE_INDEX\" = 1 ]; then "
        "while [ ! -s pid0.txt ]; do sleep 0.01; done; kill -TERM $PPID; fi; "
        "exec sleep 600";
    EXPECT_EXIT(
        {
            std::freopen("console.txt", "w", stdout);
            double values[2];
            pso::evaluate_external_batch(1, particles(), 2, command, 2, values);
        },
        testing::KilledBySignal(SIGTERM), "");
    for (const char* name : {"pid0.txt", "pid1.txt"}) {
        ASSERT_TRUE(fs::exists(name)) << name;
        const pid_t pid = std::stoi(read_file(name));
        // Ended and reaped: not even a zombie is left.
        const bool gone = kill(pid, 0) == -1 && errno == ESRCH;
        EXPECT_TRUE(gone) << name;
        if (!gone) kill(pid, SIGKILL);
    }
}

}  // namespace
