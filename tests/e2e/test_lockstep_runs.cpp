// Whole runs of lockstep_pso (and, where the behaviour is shared, of
// freerun_pso) observed through the files they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "e2e/e2e_support.h"

namespace {

using e2e::fs::path;
using e2e::Program;
using e2e::RunResult;
using e2e::Script;
using e2e::WorkDir;

const path expected_dir = path(test_data_dir) / "expected";

// The script of the recomputed run below: problem 3, 3 particles, budget 150,
// two repeats of which the first ends within the tolerance.
Script small_budget_script() {
    Script script;
    for (const std::string& line : e2e::lines_of(e2e::read_file(expected_dir / "lockstep_p3_budget.script2"))) {
        const auto eq = line.find(" = ");
        script[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return script;
}

double goldstein_price(double x1, double x2) {
    const double t = x1 + x2 + 1;
    const double s = 2 * x1 - 3 * x2;
    return (1 + t * t * (19 - 14 * x1 + 3 * x1 * x1 - 14 * x2 + 6 * x1 * x2 + 3 * x2 * x2)) *
           (30 + s * s * (18 - 32 * x1 + 12 * x1 * x1 + 48 * x2 - 36 * x1 * x2 + 27 * x2 * x2));
}

// lockstep_p3_budget.{solution,stdout,pso_init_positions} were not taken from
// the program: recompute_lockstep_p3_budget.py (next to them) recomputes the
// C library generator (checked against rand() itself), the start positions
// and velocities, every velocity, position and best update and the schedule
// of the 49 iterations of each repeat, then writes the three files from the
// documented formats. The test below adds a check that does not depend on
// that calculation: the printed best values agree with the Goldstein-Price
// formula at the printed coordinates.
TEST(LockstepRun, SmallBudgetRunMatchesRecomputedFiles) {
    WorkDir dir;
    e2e::fs::copy(expected_dir / "lockstep_p3_budget.script2", dir.path() / "script2");
    const RunResult run = dir.run(lockstep_pso_path);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.console, e2e::read_file(expected_dir / "lockstep_p3_budget.stdout"));
    const std::string solution = dir.read("run.solution");
    EXPECT_EQ(e2e::mask_wall_clock(solution),
              e2e::mask_wall_clock(e2e::read_file(expected_dir / "lockstep_p3_budget.solution")));
    EXPECT_EQ(dir.read("pso_init_positions"), e2e::read_file(expected_dir / "lockstep_p3_budget.pso_init_positions"));
    EXPECT_EQ(e2e::file_names(dir),
              (std::set<std::string>{"script2", "run.solution", "run.parameter", "run.distance", "pso_init_positions"}));

    const std::regex block(
        "Solution x\\[0\\] coordinate = (\\S+)\nSolution x\\[1\\] coordinate = (\\S+)\nSwarm best value = (\\S+)");
    int blocks = 0;
    for (std::sregex_iterator it(solution.begin(), solution.end(), block), end; it != end; ++it, ++blocks) {
        const double value = goldstein_price(std::stod((*it)[1]), std::stod((*it)[2]));
        EXPECT_NEAR(value, std::stod((*it)[3]), 1e-5 * value) << (*it)[0];
    }
    EXPECT_EQ(blocks, 2);
}

class LockstepRunBoth : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, LockstepRunBoth, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// Every file, history copies and traces included, is the same on a second
// run of the same script, apart from the wall-clock figures.
TEST_P(LockstepRunBoth, SameScriptGivesTheSameFiles) {
    const Script script = e2e::script_with({{"history_output", "1"},
                                            {"split_history_output", "1"},
                                            {"parameter_output", "1"},
                                            {"first_problem", "3"},
                                            {"last_problem", "4"},
                                            {"problem_repeats", "3"},
                                            {"stopping_method", "1"},
                                            {"max_function_evaluations", "2000"}});
    WorkDir first;
    WorkDir second;
    const RunResult a = e2e::run_script(first, GetParam(), script);
    const RunResult b = e2e::run_script(second, GetParam(), script);
    EXPECT_EQ(a.exit_status, 0);
    EXPECT_EQ(b.exit_status, 0);
    EXPECT_EQ(a.console, b.console);
    ASSERT_EQ(e2e::file_names(first), e2e::file_names(second));
    for (const std::string& name : e2e::file_names(first))
        EXPECT_EQ(e2e::mask_wall_clock(first.read(name)), e2e::mask_wall_clock(second.read(name))) << name;
    EXPECT_NE(first.read("run.history"), "");
}

// Under a method whose rule the swarm cannot meet the budget ends every
// repeat unconverged, its real record kept; only lockstep_pso says so.
TEST_P(LockstepRunBoth, BudgetEndsRepeatsWhoseRuleNeverFires) {
    const Program& program = GetParam();
    const std::vector<Script> scripts = {
        // Percent of an optimum of 0: a band of 0 that Griewank does not reach in 100 evaluations.
        e2e::script_with({{"stopping_method", "1"}, {"tolerance_method", "2"}, {"max_function_evaluations", "100"}}),
        // Standard inertia is 1.0 after the first step, never at or below -1.
        e2e::script_with({{"stopping_method", "2"}, {"inertia_stop", "-1"}, {"max_function_evaluations", "100"}}),
        e2e::script_with(
            {{"stopping_method", "3"}, {"no_improvement_stop", "1000000"}, {"max_function_evaluations", "100"}}),
    };
    for (const Script& script : scripts) {
        const std::string method = script.at("stopping_method");
        SCOPED_TRACE("stopping_method " + method);
        WorkDir dir;
        const RunResult run = e2e::run_script(dir, program, script);
        EXPECT_EQ(run.exit_status, 0);
        const std::string solution = dir.read("run.solution");
        EXPECT_EQ(e2e::block_evaluations(solution), (std::vector<long>{100, 100}));
        EXPECT_EQ(e2e::count_of(solution, "\nSwarm best value = 0.000000e+00"), 0u);
        EXPECT_EQ(e2e::count_of(run.console, "Algorithm reached solution"), 0u);
        const std::string stopped = "\nstopped on max FE's, stopping method = " + method;
        if (program.lockstep) {
            EXPECT_EQ(e2e::count_of(run.console, stopped), 2u) << run.console;
            EXPECT_EQ(e2e::count_of(solution, "\nSolution not found\nWall clock time                          = "), 1u);
        } else {
            EXPECT_EQ(e2e::count_of(run.console, "stopped on max FE's"), 0u);
            EXPECT_EQ(e2e::count_of(solution, "\nSolution not found\n\n--------------- Start script file"), 1u);
        }
    }
}

// A repeat that the budget ends before its rule fires is listed as not
// converged with its real value and evaluations, and stays out of the ratio
// and the averages. The budgets give a mix of both kinds in each program.
TEST_P(LockstepRunBoth, BudgetEndedRepeatKeepsItsRecordInTheStatistics) {
    const Program& program = GetParam();
    const long budget = program.lockstep ? 400 : 600;
    WorkDir dir;
    const RunResult run = e2e::run_script(dir, program,
                                          e2e::script_with({{"first_problem", "4"},
                                                            {"last_problem", "4"},
                                                            {"problem_repeats", "3"},
                                                            {"stopping_method", "1"},
                                                            {"modification", "1"},
                                                            {"inertia_change_end", "1000"},
                                                            {"max_function_evaluations", std::to_string(budget)}}));
    ASSERT_EQ(run.exit_status, 0);
    const std::regex line("\nRun +(\\d+) (converged,       |did not converge,) fitness value = (\\S+), evaluations = (\\d+)");
    const std::vector<double> block_values = e2e::reals_after(dir.read("run.solution"), "\nSwarm best value = ");
    const std::vector<long> block_evals = e2e::block_evaluations(dir.read("run.solution"));
    ASSERT_EQ(block_values.size(), 3u);
    int converged = 0;
    int unconverged = 0;
    long converged_evaluations = 0;
    for (std::sregex_iterator it(run.console.begin(), run.console.end(), line), end; it != end; ++it) {
        const std::size_t r = std::stoul((*it)[1]) - 1;
        const long evaluations = std::stol((*it)[4]);
        ASSERT_LT(r, 3u);
        EXPECT_NEAR(std::stod((*it)[3]), block_values[r], 1e-6);
        EXPECT_EQ(evaluations, block_evals[r]);
        if ((*it)[2] == "did not converge,") {
            ++unconverged;
            EXPECT_EQ(evaluations, budget);
        } else {
            ++converged;
            converged_evaluations += evaluations;
            EXPECT_LE(block_values[r], -1.0316285 + 0.001);
        }
    }
    ASSERT_EQ(converged + unconverged, 3);
    ASSERT_GT(converged, 0);
    ASSERT_GT(unconverged, 0);
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "\nConvergence ratio             = %6i/%2i", converged, 3);
    EXPECT_EQ(e2e::count_of(run.console, ratio), 1u) << run.console;
    EXPECT_EQ(e2e::reals_after(dir.read("run.solution"), "\nAverage function evaluations  = "),
              std::vector<double>{std::nearbyint(static_cast<double>(converged_evaluations) / converged)});
    EXPECT_EQ(e2e::count_of(run.console, "\nstopped on max FE's, stopping method = 1"),
              program.lockstep ? static_cast<std::size_t>(unconverged) : 0u);
}

// An allowance of 0 flags every particle of the start state, yet the swarm
// best comes from this repeat's particles, not from the zeroed record (0.0,
// below Goldstein-Price's minimum 3) or from the repeat before.
TEST_P(LockstepRunBoth, SwarmBestIsSeededWhenNoStartParticleIsFeasible) {
    const Program& program = GetParam();
    WorkDir dir;
    const RunResult run = e2e::run_script(dir, program,
                                          e2e::script_with({{"history_output", "1"},
                                                            {"first_problem", "3"},
                                                            {"last_problem", "3"},
                                                            {"allowable_infeasability", "0"}}));
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(e2e::count_of(run.console, "\nConstraints violated = 0.000000"), 2u * 10u);
    EXPECT_EQ(e2e::count_of(run.console, "\nconstraints violated"), 0u);
    for (double value : e2e::reals_after(dir.read("run.solution"), "\nSwarm best value = ")) EXPECT_GE(value, 3.0);
    const auto blocks = e2e::history_blocks(dir.read("run.history"));
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& block : blocks) EXPECT_GE(std::stod(block.values.front()), 3.0);
    // The second repeat's first line is its own start (lockstep_pso) or first step.
    EXPECT_NE(blocks[1].values.front(), blocks[0].values.back());
}

// Easy problems under the absolute tolerance converge in every repeat,
// well inside the budget, to their known optimum.
TEST_P(LockstepRunBoth, EasyProblemsReachTheirKnownOptimum) {
    struct Case {
        int problem;
        double optimum;
        double tolerance;
    };
    const Case cases[] = {{3, 3, 0.001}, {4, -1.0316285, 0.001}, {6, -2, 0.001}, {7, 0.398, 0.001}};
    for (const Case& c : cases) {
        SCOPED_TRACE("problem " + std::to_string(c.problem));
        WorkDir dir;
        const RunResult run = e2e::run_script(dir, GetParam(),
                                              e2e::script_with({{"first_problem", std::to_string(c.problem)},
                                                                {"last_problem", std::to_string(c.problem)},
                                                                {"problem_repeats", "5"},
                                                                {"amount_of_particles", "20"},
                                                                {"stopping_method", "1"},
                                                                {"modification", "1"},
                                                                {"bounds_method", "3"},
                                                                {"inertia_change_end", "4000"},
                                                                {"max_function_evaluations", "20000"}}));
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(e2e::count_of(run.console, "\nConvergence ratio             =      5/ 5"), 1u) << run.console;
        EXPECT_EQ(e2e::count_of(run.console, "stopped on max FE's"), 0u);
        const std::string solution = dir.read("run.solution");
        for (long evaluations : e2e::block_evaluations(solution)) EXPECT_LT(evaluations, 20000);
        const std::vector<double> best = e2e::reals_after(solution, "\nBest result found             = ");
        ASSERT_EQ(best.size(), 1u);
        EXPECT_NEAR(best[0], c.optimum, c.tolerance);
    }
}

// Which files exist, and which are filled, for every combination of the
// three output flags. The run has a converged and an unconverged repeat.
TEST(LockstepRun, OutputFlagsLeaveTheirFiles) {
    for (int history = 0; history <= 1; ++history) {
        for (int split = 0; split <= 1; ++split) {
            for (int parameter = 0; parameter <= 1; ++parameter) {
                SCOPED_TRACE(testing::Message() << "history " << history << " split " << split << " parameter "
                                                << parameter);
                Script script = small_budget_script();
                script["history_output"] = std::to_string(history);
                script["split_history_output"] = std::to_string(split);
                script["parameter_output"] = std::to_string(parameter);
                WorkDir dir;
                ASSERT_EQ(e2e::run_script(dir, e2e::lockstep_program, script).exit_status, 0);
                const auto filled = [&](const char* name) { return dir.exists(name) && !dir.read(name).empty(); };
                for (const char* name : {"run.history", "run.best_history", "run.converged_history",
                                         "run.unconverged_history"})
                    EXPECT_EQ(dir.exists(name), history == 1) << name;
                EXPECT_EQ(filled("run.history"), history == 1);
                EXPECT_EQ(filled("run.best_history"), history == 1);
                EXPECT_EQ(filled("run.converged_history"), history == 1 && split == 1);
                EXPECT_EQ(filled("run.unconverged_history"), history == 1 && split == 1);
                EXPECT_TRUE(dir.exists("run.parameter"));
                EXPECT_EQ(filled("run.parameter"), parameter == 1);
                EXPECT_EQ(dir.read("run.distance"), "");
            }
        }
    }
}

std::string copied_block(int problem, int repeat, const std::vector<std::string>& values) {
    char start[80];
    char end[80];
    std::snprintf(start, sizeof start, "#--------- Start problem %3i, iteration %4i -------------\n", problem, repeat);
    std::snprintf(end, sizeof end, "#--------- End   problem %3i, iteration %4i -------------\n", problem, repeat);
    std::string text = start;
    for (const std::string& v : values) text += v + "\n";
    return text + end;
}

// The history holds a start-state line and one line per iteration for each
// repeat, falling to the repeat's final best; the copies carry exactly the
// blocks of the best, the converged and the unconverged repeats.
TEST(LockstepRun, HistoryCopiesHoldTheirRepeatsLines) {
    Script script = small_budget_script();
    script["history_output"] = "1";
    script["split_history_output"] = "1";
    WorkDir dir;
    const RunResult run = e2e::run_script(dir, e2e::lockstep_program, script);
    ASSERT_EQ(run.exit_status, 0);
    const auto blocks = e2e::history_blocks(dir.read("run.history"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].label, "3&1");
    EXPECT_EQ(blocks[1].label, "3&2");
    const std::vector<double> final_values = e2e::reals_after(dir.read("run.solution"), "\nSwarm best value = ");
    ASSERT_EQ(final_values.size(), 2u);
    for (std::size_t r = 0; r < blocks.size(); ++r) {
        ASSERT_EQ(blocks[r].values.size(), 50u);
        for (std::size_t k = 0; k < 50; ++k) {
            EXPECT_EQ(blocks[r].values[k].size(), 24u);
            if (k > 0) {
                EXPECT_LE(std::stod(blocks[r].values[k]), std::stod(blocks[r].values[k - 1]));
            }
        }
        const double final_value = final_values.at(r);
        EXPECT_NEAR(std::stod(blocks[r].values.back()), final_value, 1e-6 * final_value);
    }
    EXPECT_EQ(dir.read("run.best_history"), copied_block(3, 1, blocks[0].values));
    EXPECT_EQ(dir.read("run.converged_history"), copied_block(3, 1, blocks[0].values));
    EXPECT_EQ(dir.read("run.unconverged_history"), copied_block(3, 2, blocks[1].values));
    EXPECT_NE(run.console.find("\ncopying converged history,   run    1\ncopying unconverged history, run    2"),
              std::string::npos);
}

Script position_file_script(const std::string& method) {
    return e2e::script_with({{"first_problem", "4"},
                             {"last_problem", "4"},
                             {"amount_of_particles", "3"},
                             {"max_function_evaluations", "9"},
                             {"position_initialization_method", method}});
}

// Every repeat starts from the file as it stands: fields may carry spaces,
// extra fields and lines are ignored, and positions outside the bounds stay.
TEST(LockstepRun, PositionFileGivesTheStartPositions) {
    WorkDir dir;
    dir.write("pos.txt", "0.5, -1.25,9\n  1e-1 ,2\n-3,4,extra\nnot read\n");
    const RunResult run = e2e::run_script(dir, e2e::lockstep_program, position_file_script("3"));
    EXPECT_EQ(run.exit_status, 0) << run.console;
    EXPECT_EQ(e2e::count_of(run.console, "\nposition init filename = >pos.txt<"), 2u);
    EXPECT_EQ(dir.read("pso_init_positions"),
              "+5.000000000000e-01 -1.250000000000e+00 \n"
              "+1.000000000000e-01 +2.000000000000e+00 \n"
              "-3.000000000000e+00 +4.000000000000e+00 \n");
}

// The start-up reads the file as the first repeat will: a run it cannot
// start stops with the placement's message before any output file exists.
TEST(LockstepRun, UnusablePositionFileStopsBeforeAnyOutputFile) {
    struct Case {
        const char* what;
        std::string content;
        std::string message;
    };
    const std::string malformed = "\a\nMalformed initial position file, line ";
    const Case cases[] = {
        {"fewer lines than particles", "1,2\n3,4\n", malformed + "3, aborting program.\n"},
        {"fewer fields than dimensions", "1,2\n3\n5,6\n", malformed + "2, aborting program.\n"},
        {"empty line", "\n1,2\n3,4\n", malformed + "1, aborting program.\n"},
        {"field over 95 characters", "1,2\n3,4\n" + std::string(96, '1') + ",2\n", malformed + "3, aborting program.\n"},
        {"no file", "", "\a\nCould not open initialized x_vector data intput file \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        if (!c.content.empty()) dir.write("pos.txt", c.content);
        const RunResult run = e2e::run_script(dir, e2e::lockstep_program, position_file_script("3"));
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.console, "\ntolerance_method = 1.\n" + c.message);
        std::set<std::string> left{"script2"};
        if (!c.content.empty()) left.insert("pos.txt");
        EXPECT_EQ(e2e::file_names(dir), left);
    }
}

// A file that serves the first problem but not a later one with more
// dimensions stops the run there, the first problem's results kept.
TEST(LockstepRun, PositionFileUnfitForALaterProblemStopsThere) {
    WorkDir dir;
    dir.write("pos.txt", "1,2\n3,4\n-1,0.5\n");
    Script script = position_file_script("3");
    script["last_problem"] = "8";  // Hartman 3: three dimensions
    script["first_problem"] = "7";
    const RunResult run = e2e::run_script(dir, e2e::lockstep_program, script);
    EXPECT_EQ(run.exit_status, 1);
    const std::string tail = "\nposition init filename = >pos.txt<\a\nMalformed initial position file, line 1, "
                             "aborting program.\n";
    ASSERT_GE(run.console.size(), tail.size());
    EXPECT_EQ(run.console.substr(run.console.size() - tail.size()), tail);
    const std::string solution = dir.read("run.solution");
    EXPECT_EQ(e2e::count_of(solution, "\nProblem number      \t  = 7"), 1u);
    EXPECT_EQ(e2e::block_evaluations(solution).size(), 2u);
    EXPECT_NE(solution.find("\nProblem number      \t  = 8"), std::string::npos);
}

// In every dimension the Latin hypercube takes each of the N evenly spaced
// levels once; a single particle starts on the lower bounds.
TEST(LockstepRun, LatinHypercubeUsesEveryLevelOnce) {
    struct Case {
        int particles;
        std::vector<std::string> x1_levels;  // problem 4: x1 in [-3, 3]
        std::vector<std::string> x2_levels;  // x2 in [-2, 2]
    };
    const Case cases[] = {
        {1, {"-3.000000000000e+00"}, {"-2.000000000000e+00"}},
        {2, {"+3.000000000000e+00", "-3.000000000000e+00"}, {"+2.000000000000e+00", "-2.000000000000e+00"}},
        {5,
         {"+0.000000000000e+00", "+1.500000000000e+00", "+3.000000000000e+00", "-1.500000000000e+00",
          "-3.000000000000e+00"},
         {"+0.000000000000e+00", "+1.000000000000e+00", "+2.000000000000e+00", "-1.000000000000e+00",
          "-2.000000000000e+00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.particles << " particles");
        Script script = position_file_script("2");
        script["amount_of_particles"] = std::to_string(c.particles);
        script["max_function_evaluations"] = std::to_string(3 * c.particles);
        WorkDir dir;
        const RunResult run = e2e::run_script(dir, e2e::lockstep_program, script);
        EXPECT_EQ(run.exit_status, 0) << run.console;
        EXPECT_EQ(e2e::count_of(run.console, "\nLatin hypercube seed generator"), 2u);
        std::vector<std::string> x1;
        std::vector<std::string> x2;
        for (const std::string& line : e2e::lines_of(dir.read("pso_init_positions"))) {
            ASSERT_EQ(line.size(), 40u) << line;
            x1.push_back(line.substr(0, 19));
            x2.push_back(line.substr(20, 19));
        }
        std::sort(x1.begin(), x1.end());
        std::sort(x2.begin(), x2.end());
        EXPECT_EQ(x1, c.x1_levels);
        EXPECT_EQ(x2, c.x2_levels);
    }
}

struct Example {
    const char* folder;
    const Program* program;
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.folder << "/" << e.program->name; }

class LockstepRunExample : public testing::TestWithParam<Example> {};

// Each example folder runs as shipped to a complete solution file; the
// Griewank example runs one repeat without the parameter trace to stay quick.
TEST_P(LockstepRunExample, RunsToCompletion) {
    const Example& e = GetParam();
    WorkDir dir;
    for (const auto& entry : e2e::fs::directory_iterator(path(examples_dir) / e.folder))
        e2e::fs::copy(entry.path(), dir.path() / entry.path().filename());
    std::string script = dir.read("script2");
    if (std::string(e.folder) == "griewank_128_traces") {
        script = std::regex_replace(script, std::regex("problem_repeats = \\d+"), "problem_repeats = 1");
        script = std::regex_replace(script, std::regex("parameter_output = \\d+"), "parameter_output = 0");
        dir.write("script2", script);
    }
    const RunResult run = dir.run(e.program->path);
    EXPECT_EQ(run.exit_status, 0) << run.console;
    ASSERT_GE(run.console.size(), 21u);
    EXPECT_EQ(run.console.substr(run.console.size() - 21), "\nOutput files closed\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(script, m, std::regex("output_prefix = (\\S+)")));
    const std::string solution = dir.read(m[1].str() + ".solution");
    const long first = e2e::numbers_after(script, "first_problem = ").at(0);
    const long last = e2e::numbers_after(script, "last_problem = ").at(0);
    EXPECT_EQ(e2e::count_of(solution, "\n\n\nProblem number      \t  = "), static_cast<std::size_t>(last - first + 1));
    const std::string end_banner = "\n\n---------------- End script file ---------------\n";
    ASSERT_GE(solution.size(), script.size() + end_banner.size());
    EXPECT_EQ(solution.substr(solution.size() - script.size() - end_banner.size()), script + end_banner);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, LockstepRunExample,
    testing::Values(Example{"classic_sweep", &e2e::lockstep_program}, Example{"classic_sweep", &e2e::freerun_program},
                    Example{"griewank_128_traces", &e2e::lockstep_program},
                    Example{"griewank_128_traces", &e2e::freerun_program},
                    Example{"latin_hypercube_restarts", &e2e::lockstep_program},
                    Example{"external_evaluator", &e2e::lockstep_program},
                    Example{"external_evaluator", &e2e::freerun_program}),
    [](const testing::TestParamInfo<Example>& info) {
        return std::string(info.param.folder) + "_" + info.param.program->name;
    });

}  // namespace
