// The repeat summary (repeats_output = 1, PREFIX.repeats): a line per ended
// repeat that agrees with the solution file, written beside the other files
// without changing any of them, in both programs, on threads and for every
// problem; it fails, is interrupted and is replaced as the other files are.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "e2e/process_support.h"

namespace {

using e2e::Program;
using e2e::WorkDir;
namespace fs = e2e::fs;

struct SummaryLine {
    std::string program, version;
    int problem = 0, repeat = 0;
    long evaluations = 0;
    double best = 0;
    int converged = -1;
    std::string rule;
};

std::vector<SummaryLine> summary_lines(const std::string& text) {
    std::vector<SummaryLine> out;
    for (const std::string& line : e2e::lines_of(text)) {
        std::istringstream fields(line);
        SummaryLine s;
        std::string best, extra;
        fields >> s.program >> s.version >> s.problem >> s.repeat >> s.evaluations >> best >> s.converged >> s.rule;
        EXPECT_TRUE(fields && !(fields >> extra)) << "not eight fields: " << line;
        s.best = std::strtod(best.c_str(), nullptr);
        out.push_back(s);
    }
    return out;
}

// Everything a run leaves, the solution file without its copy of the
// script (which holds the keyword) and wall-clock figures masked.
std::map<std::string, std::string> run_files(const WorkDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "run.repeats" || name == "script2" || !entry.is_regular_file()) continue;
        std::string text = e2e::mask_wall_clock(e2e::read_file(entry.path()));
        if (name == "run.solution") text = text.substr(0, text.find("--------------- Start script file"));
        files[name] = text;
    }
    return files;
}

class RepeatsFile : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, RepeatsFile, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// Problems 1 to 7 (some repeats converge, some do not), then the same run
// without the summary: every other file and the console are the same, and
// each line agrees with its repeat's block and the problem's count of
// converged repeats.
TEST_P(RepeatsFile, AgreesWithTheSolutionFileAndChangesNoOtherFile) {
    const Program& program = GetParam();
    e2e::Script script = e2e::script_with({{"first_problem", "1"}, {"last_problem", "7"}, {"problem_repeats", "3"},
                                           {"max_function_evaluations", "1000"}, {"history_output", "1"},
                                           {"split_history_output", "1"}, {"parameter_output", "1"}});
    WorkDir plain;
    const e2e::RunResult without = e2e::run_script(plain, program, script);
    ASSERT_EQ(without.exit_status, 0);
    EXPECT_FALSE(plain.exists("run.repeats"));
    script["repeats_output"] = "1";
    WorkDir dir;
    const e2e::RunResult with = e2e::run_script(dir, program, script);
    ASSERT_EQ(with.exit_status, 0);
    EXPECT_EQ(with.console, without.console);
    EXPECT_EQ(run_files(dir), run_files(plain));

    const std::string solution = dir.read("run.solution");
    const std::vector<long> evaluations = e2e::block_evaluations(solution);
    const std::vector<double> bests = e2e::reals_after(solution, "\nSwarm best value = ");
    const std::vector<SummaryLine> lines = summary_lines(dir.read("run.repeats"));
    ASSERT_EQ(lines.size(), 21u);
    ASSERT_EQ(evaluations.size(), lines.size());
    const std::string name = program.lockstep ? "lockstep_pso" : "freerun_pso";
    std::map<int, int> converged;
    int any_converged = 0, any_not = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const SummaryLine& s = lines[i];
        EXPECT_EQ(s.program, name);
        EXPECT_FALSE(s.version.empty());
        EXPECT_EQ(s.problem, static_cast<int>(i / 3) + 1);
        EXPECT_EQ(s.repeat, static_cast<int>(i % 3) + 1);
        EXPECT_EQ(s.evaluations, evaluations[i]);
        // The solution file prints the value with 7 digits.
        EXPECT_NEAR(s.best, bests[i], 1e-6 * std::max(1.0, std::fabs(bests[i])));
        EXPECT_EQ(s.rule, "evaluation_budget");
        ASSERT_TRUE(s.converged == 0 || s.converged == 1);
        converged[s.problem] += s.converged;
        (s.converged ? any_converged : any_not)++;
    }
    EXPECT_GT(any_converged, 0);
    EXPECT_GT(any_not, 0);
    // "Convergence ratio" or "Solution not found" per problem: the count of
    // converged lines is the one the statistics divide.
    for (int problem = 1; problem <= 7; ++problem) {
        const auto header = solution.find("Problem number      \t  = " + std::to_string(problem) + "\n");
        ASSERT_NE(header, std::string::npos) << problem;
        const auto next = solution.find("Problem number      \t  = ", header + 1);
        const std::string section = solution.substr(header, next == std::string::npos ? next : next - header);
        if (converged[problem] == 0)
            EXPECT_NE(section.find("Solution not found"), std::string::npos) << problem;
        else
            EXPECT_EQ(section.find("Solution not found"), std::string::npos) << problem;
    }
}

// Each stopping rule names itself; under methods 1 to 3 a repeat the budget
// ends names the budget and is not converged.
TEST_P(RepeatsFile, NamesTheRuleThatEndedEachRepeat) {
    const Program& program = GetParam();
    struct Case {
        const char* method;
        const char* budget;
        const char* inertia_stop;
        const char* modification;
        const char* rule;
        int converged;
    } cases[] = {
        {"1", "200000", "0.5", "1", "absolute_tolerance", 1},
        {"1", "40", "0.5", "1", "evaluation_budget", 0},
        {"2", "200000", "0.95", "3", "inertia_limit", 1},
        {"3", "200000", "0.5", "1", "no_improvement_limit", 1},
        {"4", "200", "0.5", "1", "evaluation_budget", -1},
    };
    for (const Case& c : cases) {
        WorkDir dir;
        const e2e::RunResult run = e2e::run_script(
            dir, program,
            e2e::script_with({{"stopping_method", c.method}, {"max_function_evaluations", c.budget},
                              {"inertia_stop", c.inertia_stop}, {"modification", c.modification},
                              {"inertia_change_end", "2000"}, {"repeats_output", "1"}}));
        ASSERT_EQ(run.exit_status, 0) << c.method << " " << c.budget;
        const std::vector<SummaryLine> lines = summary_lines(dir.read("run.repeats"));
        ASSERT_EQ(lines.size(), 2u);
        for (const SummaryLine& s : lines) {
            EXPECT_EQ(s.rule, c.rule) << "method " << c.method << ", budget " << c.budget;
            if (c.converged >= 0) {
                EXPECT_EQ(s.converged, c.converged) << "method " << c.method;
            }
        }
    }
}

// A file of an earlier run is replaced; a run that stops at start-up
// (a wrong stopping method) creates none.
TEST_P(RepeatsFile, IsReplacedAndNotCreatedByARunThatStopsAtStartUp) {
    const Program& program = GetParam();
    WorkDir dir;
    dir.write("run.repeats", "an earlier run's line\n");
    ASSERT_EQ(e2e::run_script(dir, program, e2e::script_with({{"repeats_output", "1"}})).exit_status, 0);
    EXPECT_EQ(e2e::lines_of(dir.read("run.repeats")).size(), 2u);
    EXPECT_EQ(dir.read("run.repeats").find("earlier"), std::string::npos);

    WorkDir refused;
    const e2e::RunResult run =
        e2e::run_script(refused, program, e2e::script_with({{"repeats_output", "1"}, {"stopping_method", "9"}}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_FALSE(refused.exists("run.repeats"));
    EXPECT_FALSE(refused.exists("run.solution"));
}

// A summary that cannot be written ends the run with status 1 and names it.
TEST_P(RepeatsFile, WriteFailureEndsTheRunAndNamesTheFile) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(e2e::script_with({{"repeats_output", "1"}})));
    fs::create_symlink("/dev/full", dir.path() / "run.repeats");
    const e2e::Ended run = e2e::run_program(dir.path(), GetParam().path, dir.path());
    EXPECT_TRUE(run.exited_with(1)) << "status " << run.status;
    EXPECT_TRUE(run.out.ends_with("\a\nCould not write run.repeats, aborting program.\n")) << run.out;
    EXPECT_EQ(run.out.find("Output files closed"), std::string::npos);
    EXPECT_EQ(run.err, "run.repeats: No space left on device\n");
}

// An interrupt leaves a whole line for every repeat the solution file holds.
TEST_P(RepeatsFile, InterruptLeavesAWholeLinePerEndedRepeat) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(e2e::script_with(
                             {{"problem_repeats", "1000"}, {"max_function_evaluations", "100000"}, {"repeats_output", "1"}})));
    e2e::Started started(dir.path(), GetParam().path, dir.path());
    ASSERT_TRUE(e2e::wait_until([&] { return e2e::count_of(dir.read("run.solution"), "Problem iteration") >= 3; },
                                30000));
    kill(started.pid(), SIGTERM);
    const e2e::Ended run = started.wait(60000);
    ASSERT_TRUE(run.killed_by(SIGTERM)) << "status " << run.status;
    const std::string text = dir.read("run.repeats");
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.ends_with("\n"));
    const std::vector<long> evaluations = e2e::block_evaluations(dir.read("run.solution"));
    const std::vector<SummaryLine> lines = summary_lines(text);
    ASSERT_EQ(lines.size(), evaluations.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].repeat, static_cast<int>(i) + 1);
}

// The BBOB functions and the user's evaluator (problem 21) have their lines
// as the catalogue's problems do.
TEST_P(RepeatsFile, CoversTheBbobSuiteAndTheExternalProblem) {
    const Program& program = GetParam();
    WorkDir bbob;
    ASSERT_EQ(e2e::run_script(bbob, program,
                              e2e::script_with({{"problem_suite", "1"}, {"first_problem", "23"}, {"last_problem", "24"},
                                                {"repeats_output", "1"}}))
                  .exit_status,
              0);
    const std::vector<SummaryLine> bbob_lines = summary_lines(bbob.read("run.repeats"));
    ASSERT_EQ(bbob_lines.size(), 4u);
    EXPECT_EQ(bbob_lines[0].problem, 23);
    EXPECT_EQ(bbob_lines[3].problem, 24);
    EXPECT_EQ(bbob_lines.size(), e2e::block_evaluations(bbob.read("run.solution")).size());

    WorkDir external;
    external.write("eval.sh",
                   "i=$PSO_PARTICLE_INDEX\n"
                   "awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf \"%.12e\\n\", s }'"
                   " design_vector$i.txt > result_fitness$i.txt\n");
    ASSERT_EQ(e2e::run_script(external, program,
                              e2e::script_with({{"first_problem", "21"}, {"last_problem", "21"},
                                                {"problem_repeats", "1"}, {"amount_of_particles", "4"},
                                                {"max_function_evaluations", "12"}, {"tolerance", "0.01"},
                                                {"repeats_output", "1"}}))
                  .exit_status,
              0);
    const std::vector<SummaryLine> external_lines = summary_lines(external.read("run.repeats"));
    ASSERT_EQ(external_lines.size(), 1u);
    EXPECT_EQ(external_lines[0].problem, 21);
    EXPECT_EQ(external_lines[0].evaluations, e2e::block_evaluations(external.read("run.solution")).at(0));
    EXPECT_EQ(external_lines[0].rule, "evaluation_budget");
}

// lockstep_pso on four threads writes the summary it writes on one.
TEST(RepeatsFileThreads, FourThreadsWriteTheSameSummary) {
    const e2e::Script script = e2e::script_with({{"first_problem", "17"}, {"last_problem", "20"},
                                                 {"problem_repeats", "2"}, {"max_function_evaluations", "400"},
                                                 {"amount_of_particles", "40"}, {"repeats_output", "1"}});
    WorkDir one, four;
    ASSERT_EQ(e2e::run_script(one, e2e::lockstep_program, script).exit_status, 0);
    e2e::Script threaded = script;
    threaded["parallel_evaluations"] = "4";
    ASSERT_EQ(e2e::run_script(four, e2e::lockstep_program, threaded).exit_status, 0);
    EXPECT_EQ(summary_lines(one.read("run.repeats")).size(), 8u);
    EXPECT_EQ(four.read("run.repeats"), one.read("run.repeats"));
}

}  // namespace
