// freerun_pso moves one particle per step and tests the stop after each:
// its counts of evaluations, history lines and trace lines, set against
// those of lockstep_pso, and the few places where the two programs' files
// and console differ.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>

#include "e2e/e2e_support.h"

namespace {

using e2e::Program;
using e2e::RunResult;
using e2e::Script;
using e2e::WorkDir;

struct CountCase {
    const char* what;
    const Program* program;
    int particles;
    e2e::Script changes;
    long evaluations;  // in every repeat block
    std::size_t value_lines;  // per history block
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.program->name << ": " << c.what; }

class FreerunRunCounts : public testing::TestWithParam<CountCase> {};

// Evaluations, history value lines and parameter trace lines per repeat.
// freerun_pso: N + k evaluations, k value lines and k trace lines after k
// steps; lockstep_pso: N (k + 1) evaluations, k + 1 value lines (the start
// state's first) and k trace lines after the dump, after k iterations.
TEST_P(FreerunRunCounts, EvaluationsAndTraceLinesPerRepeat) {
    const CountCase& c = GetParam();
    Script script = e2e::script_with({{"history_output", "1"},
                                      {"parameter_output", "1"},
                                      {"first_problem", "6"},
                                      {"last_problem", "6"},
                                      {"amount_of_particles", std::to_string(c.particles)}});
    for (const auto& [key, value] : c.changes) script[key] = value;
    WorkDir dir;
    const RunResult run = e2e::run_script(dir, *c.program, script);
    ASSERT_EQ(run.exit_status, 0) << run.console;

    EXPECT_EQ(e2e::block_evaluations(dir.read("run.solution")), (std::vector<long>{c.evaluations, c.evaluations}));
    const auto blocks = e2e::history_blocks(dir.read("run.history"));
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& block : blocks) EXPECT_EQ(block.values.size(), c.value_lines);

    const std::string parameter = dir.read("run.parameter");
    const std::size_t steps = c.program->lockstep ? c.value_lines - 1 : c.value_lines;
    const auto lines = e2e::parameter_trace_lines(parameter);
    EXPECT_EQ(lines.size(), 2 * steps);
    const std::regex position_line("(-?\\d+\\.\\d{6} ){2}");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, position_line)) << line;
    EXPECT_EQ(e2e::count_of(parameter, "Begin initial particle positions dump\n \nParticle 1\n"),
              c.program->lockstep ? 2u : 0u);
    EXPECT_EQ(e2e::count_of(parameter, "\nParticle "), c.program->lockstep ? 2u * c.particles : 0u);
}

e2e::Script budget(const char* evaluations) {
    return {{"stopping_method", "4"}, {"max_function_evaluations", evaluations}};
}
const e2e::Script no_improvement_stop_0 = {{"stopping_method", "3"}, {"no_improvement_stop", "0"}};

INSTANTIATE_TEST_SUITE_P(
    Counts, FreerunRunCounts,
    testing::Values(
        CountCase{"budget 1000, 20 particles", &e2e::freerun_program, 20, budget("1000"), 1000, 980},
        CountCase{"budget 1000, 20 particles", &e2e::lockstep_program, 20, budget("1000"), 1000, 50},
        CountCase{"budget 50, one particle", &e2e::freerun_program, 1, budget("50"), 50, 49},
        CountCase{"budget 50, one particle", &e2e::lockstep_program, 1, budget("50"), 50, 50},
        // Budgets the step count does not meet exactly end at the first count past them.
        CountCase{"budget 10 = swarm size", &e2e::freerun_program, 10, budget("10"), 11, 1},
        CountCase{"budget 5 < swarm size", &e2e::freerun_program, 10, budget("5"), 11, 1},
        CountCase{"budget 5 < swarm size", &e2e::lockstep_program, 10, budget("5"), 20, 2},
        CountCase{"budget 105, not a multiple", &e2e::lockstep_program, 10, budget("105"), 110, 11},
        // The no-improvement rule with a limit of 0 fires at the first step.
        CountCase{"no-improvement stop 0", &e2e::freerun_program, 10, no_improvement_stop_0, 11, 1},
        CountCase{"no-improvement stop 0", &e2e::lockstep_program, 10, no_improvement_stop_0, 20, 2},
        CountCase{"no-improvement stop 0, one particle", &e2e::freerun_program, 1, no_improvement_stop_0, 2, 1}),
    [](const testing::TestParamInfo<CountCase>& info) {
        std::string name = std::string(info.param.program->name) + "_" + info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name + "_" + std::to_string(info.index);
    });

class FreerunRunBoth : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, FreerunRunBoth, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// With a no-improvement limit of 1 a repeat runs while every step beats the
// swarm best by more than the tolerance and ends at the first that does
// not, as the history shows.
TEST_P(FreerunRunBoth, NoImprovementStopOfOneEndsAtTheFirstStepWithoutGain) {
    const Program& program = GetParam();
    WorkDir dir;
    const RunResult run = e2e::run_script(dir, program,
                                          e2e::script_with({{"history_output", "1"},
                                                            {"first_problem", "3"},
                                                            {"last_problem", "3"},
                                                            {"amount_of_particles", "2"},
                                                            {"problem_repeats", "6"},
                                                            {"max_function_evaluations", "100000"},
                                                            {"stopping_method", "3"},
                                                            {"no_improvement_stop", "1"},
                                                            {"no_improvement_tolerance", "0.01"}}));
    ASSERT_EQ(run.exit_status, 0);
    const auto blocks = e2e::history_blocks(dir.read("run.history"));
    const auto evaluations = e2e::block_evaluations(dir.read("run.solution"));
    ASSERT_EQ(blocks.size(), 6u);
    ASSERT_EQ(evaluations.size(), 6u);
    for (std::size_t r = 0; r < blocks.size(); ++r) {
        SCOPED_TRACE(blocks[r].label);
        std::vector<double> v;
        for (const std::string& line : blocks[r].values) v.push_back(std::stod(line));
        ASSERT_FALSE(v.empty());
        const std::size_t steps = program.lockstep ? v.size() - 1 : v.size();
        EXPECT_EQ(evaluations[r], program.lockstep ? 2 * static_cast<long>(steps + 1) : 2 + static_cast<long>(steps));
        // Each line but the last follows a gain of more than the tolerance.
        // freerun_pso writes no start-state line, so its first step is not
        // judged; in lockstep_pso gains of several particles can add up
        // past the tolerance in the last iteration, so only freerun_pso's
        // last step is judged.
        for (std::size_t k = 1; k + 1 < v.size(); ++k) EXPECT_LT(v[k] + 0.01, v[k - 1]) << "line " << k;
        if (!program.lockstep && v.size() >= 2) {
            EXPECT_GE(v.back() + 0.01, v[v.size() - 2]);
        }
    }
}

// With a single particle a step is an iteration: both programs run the
// same swarm, draw for draw, and differ only in lockstep_pso's start-state
// history line.
TEST(FreerunRun, OneParticleRunsAsLockstepDoes) {
    const Script script = e2e::script_with({{"history_output", "1"},
                                            {"first_problem", "3"},
                                            {"last_problem", "3"},
                                            {"problem_repeats", "3"},
                                            {"amount_of_particles", "1"},
                                            {"bounds_method", "2"},
                                            {"modification", "1"},
                                            {"max_function_evaluations", "300"}});
    WorkDir lockstep_dir;
    WorkDir freerun_dir;
    ASSERT_EQ(e2e::run_script(lockstep_dir, e2e::lockstep_program, script).exit_status, 0);
    ASSERT_EQ(e2e::run_script(freerun_dir, e2e::freerun_program, script).exit_status, 0);
    const auto repeat_blocks = [](const WorkDir& dir) {
        const std::string solution = dir.read("run.solution");
        const auto first = solution.find("\n\nProblem iteration");
        const auto last = solution.rfind("Normalized infeasability");
        return solution.substr(first, last - first);
    };
    EXPECT_EQ(repeat_blocks(lockstep_dir), repeat_blocks(freerun_dir));
    EXPECT_EQ(e2e::block_evaluations(freerun_dir.read("run.solution")), (std::vector<long>{300, 300, 300}));
    const auto lockstep_history = e2e::history_blocks(lockstep_dir.read("run.history"));
    const auto freerun_history = e2e::history_blocks(freerun_dir.read("run.history"));
    ASSERT_EQ(lockstep_history.size(), 3u);
    ASSERT_EQ(freerun_history.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(freerun_history[r].values.size(), 299u);
        EXPECT_EQ(std::vector<std::string>(lockstep_history[r].values.begin() + 1, lockstep_history[r].values.end()),
                  freerun_history[r].values);
    }
}

// One script, both programs: the differences that show in the console and
// the files. Problem 4 converges in a repeat, problem 5 in none.
TEST(FreerunRun, BothProgramsOnOneScriptDifferWhereExpected) {
    const Script script = e2e::script_with({{"first_problem", "4"},
                                            {"last_problem", "5"},
                                            {"problem_repeats", "3"},
                                            {"amount_of_particles", "20"},
                                            {"max_function_evaluations", "1000"},
                                            {"bounds_method", "3"},
                                            {"modification", "1"},
                                            {"inertia_change_end", "4000"}});
    WorkDir lockstep_dir;
    WorkDir freerun_dir;
    const RunResult lockstep = e2e::run_script(lockstep_dir, e2e::lockstep_program, script);
    const RunResult freerun = e2e::run_script(freerun_dir, e2e::freerun_program, script);
    ASSERT_EQ(lockstep.exit_status, 0);
    ASSERT_EQ(freerun.exit_status, 0);
    const std::string lockstep_solution = lockstep_dir.read("run.solution");
    const std::string freerun_solution = freerun_dir.read("run.solution");

    // Both: the statistics of problem 4, then no solution for problem 5.
    for (const std::string* solution : {&lockstep_solution, &freerun_solution}) {
        ASSERT_EQ(e2e::count_of(*solution, "\nProblem number                =   4"), 1u);
        ASSERT_EQ(e2e::count_of(*solution, "\nSolution not found"), 1u);
        EXPECT_LT(solution->find("Problem number                =   4"), solution->find("Solution not found"));
    }

    // The driver's own tolerance-method line comes in lockstep_pso only.
    EXPECT_EQ(e2e::count_of(lockstep.console, "\ntolerance method = 1"), 4u);
    EXPECT_EQ(e2e::count_of(freerun.console, "\ntolerance method = 1"), 2u);
    EXPECT_EQ(e2e::count_of(lockstep.console, "\nAverage converged fitness value = "), 1u);
    EXPECT_EQ(e2e::count_of(freerun.console, "\nAverage converged fitness value = "), 0u);

    // Coordinates of the best repeat: "%+3.5f" against "%12e".
    const std::regex lockstep_x("x\\[[12]\\]                          = [+-]\\d\\.\\d{5}");
    const std::regex freerun_x("x\\[[12]\\]                          = [ -]?\\d\\.\\d{6}e[+-]\\d\\d");
    const auto coordinate_lines = [](const std::string& solution) {
        std::vector<std::string> lines;
        for (const std::string& line : e2e::lines_of(solution))
            if (line.rfind("x[", 0) == 0) lines.push_back(line);
        return lines;
    };
    const auto lockstep_lines = coordinate_lines(lockstep_solution);
    const auto freerun_lines = coordinate_lines(freerun_solution);
    EXPECT_EQ(lockstep_lines.size(), 2u);
    EXPECT_EQ(freerun_lines.size(), 2u);
    for (const std::string& line : lockstep_lines) EXPECT_TRUE(std::regex_match(line, lockstep_x)) << line;
    for (const std::string& line : freerun_lines) EXPECT_TRUE(std::regex_match(line, freerun_x)) << line;

    // No wall-clock line after "Solution not found" in freerun_pso.
    const std::string script_copy = "\n\n--------------- Start script file";
    EXPECT_EQ(e2e::count_of(lockstep_solution, "\nSolution not found\nWall clock time                          = "), 1u);
    EXPECT_EQ(e2e::count_of(freerun_solution, "\nSolution not found" + script_copy), 1u);
    EXPECT_EQ(e2e::count_of(lockstep_solution, "Wall clock time"), 2u);
    EXPECT_EQ(e2e::count_of(freerun_solution, "Wall clock time"), 1u);

    // Start positions are dumped by lockstep_pso only.
    EXPECT_TRUE(lockstep_dir.exists("pso_init_positions"));
    EXPECT_EQ(e2e::file_names(freerun_dir), (std::set<std::string>{"script2", "run.solution", "run.parameter",
                                                                   "run.distance"}));

    // The headers are the same.
    const auto header = [](const std::string& solution) {
        std::string lines;
        for (const std::string& line : e2e::lines_of(solution))
            if (line.rfind("Problem number      \t", 0) == 0 || line.rfind("Amount of problem", 0) == 0 ||
                line.find("method") != std::string::npos)
                lines += line + "\n";
        return lines;
    };
    EXPECT_EQ(header(lockstep_solution), header(freerun_solution));
    EXPECT_NE(header(freerun_solution).find("velocity stopping method\nBouncing bounds method\n"
                                            "Linear inertia reduction method\n"),
              std::string::npos);
}

}  // namespace
