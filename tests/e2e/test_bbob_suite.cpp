// The BBOB suite through both programs: runs with their files, the
// suite's keywords and their errors, and --evaluate on both suites.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/e2e_support.h"

namespace {

// The tests write a script2, start a program on it and compare the console, the result files or
// the streams with known figures. run_script serves complete runs and captures standard output
// alone; run_with serves the cases that need an argument, input or the error stream, and relies on
// the caller having written script2 where one is needed. suite_script puts the suite's settings
// over the base script, while script_with alone stays with the catalogue problems. Where a test
// writes script2 again in the same directory, the next start works on the new settings.
class BbobSuite : public testing::TestWithParam<e2e::Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, BbobSuite, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const auto& info) { return std::string(info.param.name); });

struct Outcome {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `argument` in `dir`, `input` on its standard input.
Outcome run_with(const e2e::WorkDir& dir, const e2e::Program& program, const std::string& argument,
                 const std::string& input = "") {
    // Written even when empty, so that the program meets the end of its input at once instead of
    // waiting on the terminal of the test.
    dir.write(".input", input);
    // The redirections come after the cd and are relative, so these files lie inside `dir` while
    // the program runs. `argument` is not quoted: an empty one adds no argument at all.
    const std::string command = "cd '" + dir.path().string() + "' && '" + program.path + "' " + argument +
                                " <.input >.out 2>.err";
    const int status = std::system(command.c_str());
    Outcome o;
    // -1 lies outside the range of exit statuses, 0 to 255, so it cannot be mistaken for one.
    o.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = dir.read(".out");
    o.err = dir.read(".err");
    // Removed after reading, so that later checks of the directory don't meet the captures.
    for (const char* name : {".input", ".out", ".err"}) e2e::fs::remove(dir.path() / name);
    return o;
}

e2e::Script suite_script(std::initializer_list<std::pair<const std::string, std::string>> changes) {
    e2e::Script s = e2e::script_with({{"problem_suite", "1"},
                                      {"problem_instance", "1"},
                                      {"problem_dimensions", "10"},
                                      {"first_problem", "1"},
                                      {"last_problem", "1"},
                                      {"tolerance", "1e-8"},
                                      {"tolerance_method", "1"},
                                      {"max_function_evaluations", "300"}});
    // Applied last, so the caller's value wins: {"problem_dimensions", "1"} replaces the 10 above.
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

// The script's dimension, the box [-5, 5] and the instance's optimum reach
// the echo and the solution file; the same script gives the same files.
TEST_P(BbobSuite, RunsInTheScriptsDimensionWithTheInstancesOptimum) {
    const e2e::Script script =
        suite_script({{"first_problem", "1"}, {"last_problem", "2"}, {"verbose_level", "1"}, {"history_output", "1"}});
    e2e::WorkDir dir;
    const e2e::RunResult run = e2e::run_script(dir, GetParam(), script);
    ASSERT_EQ(run.exit_status, 0) << run.console;
    // f1 and f2 of instance 1: optima 79.48 and -209.88.
    EXPECT_NE(run.console.find("Problem solution              = 79.480000"), std::string::npos);
    EXPECT_NE(run.console.find("Problem solution              = -209.880000"), std::string::npos);
    EXPECT_NE(run.console.find("\nProblem dimensions                 = 10"), std::string::npos);
    EXPECT_NE(run.console.find("\nDimension 10 lowerbound \t\t= -5.000000"), std::string::npos);
    EXPECT_EQ(run.console.find("Invalid problem selection"), std::string::npos);
    const std::string solution = dir.read("run.solution");
    // Coordinates count from 0 here, so x[9] is the tenth and x[10] must not occur. Two problems
    // with two repeats each give 4 blocks. The echo above counts its dimensions from 1.
    EXPECT_EQ(e2e::count_of(solution, "Solution x[9] coordinate"), 4u);
    EXPECT_EQ(e2e::count_of(solution, "Solution x[10] coordinate"), 0u);
    // The file mixes both problems, so the bound is the lower of the two optima.
    for (double best : e2e::reals_after(solution, "Swarm best value = ")) EXPECT_GT(best, -209.88);
    // A second directory keeps the first run's files out of reach. The script fixes random_seed at
    // 1234, and the wall-clock figures are masked before the comparison; the history is compared
    // as it stands.
    e2e::WorkDir again;
    const e2e::RunResult second = e2e::run_script(again, GetParam(), script);
    EXPECT_EQ(e2e::mask_wall_clock(second.console), e2e::mask_wall_clock(run.console));
    EXPECT_EQ(e2e::mask_wall_clock(again.read("run.solution")), e2e::mask_wall_clock(solution));
    EXPECT_EQ(again.read("run.history"), dir.read("run.history"));
}

// The check lists each function with the instance, the dimension and the
// optimum, and the ids outside the suite as such.
TEST_P(BbobSuite, CheckListsTheInstancesOptima) {
    e2e::WorkDir dir;
    dir.write("script2", e2e::script_text(suite_script({{"first_problem", "14"}, {"last_problem", "25"},
                                                        {"problem_instance", "2"}})));
    const Outcome o = run_with(dir, GetParam(), "--check");
    EXPECT_EQ(o.exit_status, 0) << o.err;
    EXPECT_NE(o.out.find("\n  15  bbob f15 Rastrigin (rotated), instance 2, 10 dimensions, optimum "), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("\n  25  not in the BBOB suite\n"), std::string::npos) << o.out;
    // Ids 14 to 24 make 24 - 14 + 1 = 11 lines; 25 is listed without an instance and does not
    // change the exit status.
    EXPECT_EQ(e2e::count_of(o.out, ", instance 2, 10 dimensions, optimum "), 11u);
}

// A function id outside 1 to 24 is handled as an invalid catalogue number.
TEST_P(BbobSuite, NumbersOutsideTheSuiteAreInvalidProblems) {
    e2e::WorkDir dir;
    const e2e::RunResult run =
        e2e::run_script(dir, GetParam(), suite_script({{"first_problem", "25"}, {"last_problem", "25"},
                                                       {"max_function_evaluations", "20"}}));
    EXPECT_EQ(run.exit_status, 0);
    // This message comes once although the script asks for two repeats. The two texts don't match
    // each other, since " !" has to follow "selection" directly here.
    EXPECT_EQ(e2e::count_of(run.console, "\nInvalid problem selection !"), 1u);
    EXPECT_GT(e2e::count_of(run.console, "\nInvalid problem selection (evaluation subroutine) !"), 0u);
}

TEST_P(BbobSuite, WrongSuiteSettingsStopTheRunBeforeAnyFile) {
    const struct {
        e2e::Script script;
        const char* message;
    } cases[] = {
        {suite_script({{"problem_suite", "2"}}), "'problem_suite' = 2 is not 0"},
        {suite_script({{"problem_dimensions", "1"}}), "'problem_dimensions' = 1 is below 2"},
        {suite_script({{"problem_instance", "0"}}), "'problem_instance' = 0 is below 1"},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so a run.solution found below can only come from this
        // start.
        e2e::WorkDir dir;
        dir.write("script2", e2e::script_text(c.script));
        const Outcome o = run_with(dir, GetParam(), "");
        // A bad script ends with status 1, whereas a refused command line ends with 2.
        EXPECT_EQ(o.exit_status, 1) << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(dir.exists("run.solution")) << c.message;
    }
}

// One line per point, 17 significant digits and the infeasibility.
TEST_P(BbobSuite, EvaluateWritesValuesOfBothSuites) {
    e2e::WorkDir dir;
    // last_problem stays at 1, below first_problem, which shows that --evaluate goes by
    // first_problem. The two points below also show that spaces and commas both separate
    // coordinates.
    dir.write("script2", e2e::script_text(suite_script({{"first_problem", "15"}, {"problem_dimensions", "5"}})));
    Outcome o = run_with(dir, GetParam(), "--evaluate",
                         "0 0 0 0 0\n-2.995975524,-3.360634981,-2.192123838,-3.025350714,2.930547883\n");
    EXPECT_EQ(o.exit_status, 0) << o.err;
    // Trailing zeros are dropped, so a value may show fewer than 17 digits: the first has 16, the
    // second 17. The text is compared exactly, so a change in the last digit fails.
    EXPECT_EQ(o.out, "1383.329773849239 0\n2151.0884653828707 0\n");
    EXPECT_FALSE(dir.exists("run.solution"));

    // Problem 7 takes two coordinates although the script says 5: catalogue problems keep their
    // own dimension. The second point is the exact minimiser listed by --catalogue, and its value
    // equals the exact optimum there.
    dir.write("script2", e2e::script_text(e2e::script_with({{"first_problem", "7"}, {"problem_dimensions", "5"}})));
    o = run_with(dir, GetParam(), "--evaluate", "0 0\n3.1415926475524909 2.2749999999999999\n");
    EXPECT_EQ(o.exit_status, 0) << o.err;
    EXPECT_EQ(o.out, "55.6021126423 0\n0.39788735770000017 0\n");
}

TEST_P(BbobSuite, EvaluateNamesTheWrongLine) {
    e2e::WorkDir dir;
    dir.write("script2", e2e::script_text(suite_script({{"problem_dimensions", "3"}})));
    const struct {
        const char* input;
        const char* message;
        // In the second case the valid third line is not evaluated either, so the count stays at
        // 1. An empty line is not skipped but counts as a point with 0 coordinates.
        std::size_t lines_before;  // the points before the wrong line are written
    } cases[] = {
        {"1 2 3\n1 2\n", "line 2: 2 coordinates, problem 1 takes 3", 1},
        {"1 2 3\n4 five 6\n7 8 9\n", "line 2: 'five' is not a number", 1},
        {"\n", "line 1: 0 coordinates", 0},
    };
    for (const auto& c : cases) {
        const Outcome o = run_with(dir, GetParam(), "--evaluate", c.input);
        EXPECT_EQ(o.exit_status, 2) << c.input;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(e2e::count_of(o.out, "\n"), c.lines_before) << c.input;
        // One message for the whole input: evaluation ends at the first wrong line.
        EXPECT_EQ(e2e::count_of(o.err, " --evaluate: "), 1u) << o.err;
    }
    // The user's program and numbers outside the suite are not evaluated.
    for (const e2e::Script& script : {e2e::script_with({{"first_problem", "21"}}), suite_script({{"first_problem", "30"}})}) {
        dir.write("script2", e2e::script_text(script));
        const Outcome o = run_with(dir, GetParam(), "--evaluate", "1 2\n");
        EXPECT_EQ(o.exit_status, 2);
        EXPECT_EQ(o.out, "");
    }
}

TEST_P(BbobSuite, CatalogueListsExactOptimaAndTheSuite) {
    // No script2 is written, so the listing has to work without one.
    e2e::WorkDir dir;
    const Outcome o = run_with(dir, GetParam(), "--catalogue");
    EXPECT_EQ(o.exit_status, 0);
    // Reals are printed with up to 17 digits, so 0.398 appears as 0.39800000000000002, which reads
    // back as the same double. The rounded published optimum and the exact one stand side by side.
    EXPECT_NE(o.out.find("\"optimum\": 0.39800000000000002, \"optimum_position\": [3.1419999999999999, 2.2749999999999999], "
                         "\"exact_optimum\": 0.39788735770000017, \"exact_minimiser\": [3.1415926475524909, 2.2749999999999999]"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("\"optimum\": null, \"optimum_position\": null, \"exact_optimum\": null, \"exact_minimiser\": null"),
              std::string::npos);
    EXPECT_NE(o.out.find("{\"number\": 24, \"name\": \"bbob f24 Lunacek bi-Rastrigin\"}"), std::string::npos);
}

}  // namespace
