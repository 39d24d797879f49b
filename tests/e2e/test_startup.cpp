// Start-up of both programs as a user meets it: the script is found, read
// and checked, and the output files are created, or the run stops with its
// message and status 1 before any output file exists.
#include <gtest/gtest.h>

#include "e2e/console_run.h"

namespace {

using e2e::Program;
using e2e::RunResult;
using e2e::Script;
using e2e::WorkDir;

const std::string tolerance_line = "\ntolerance_method = 1.\n";
const std::string script_banner_start = "\n\n--------------- Start script file --------------\n";
const std::string script_banner_end = "\n\n---------------- End script file ---------------\n";

class Startup : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, Startup, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

void expect_only_script_left(const WorkDir& dir) {
    EXPECT_EQ(e2e::file_names(dir), std::set<std::string>{"script2"});
}

TEST_P(Startup, WithoutScriptStopsBeforeAnyFile) {
    WorkDir dir;
    const RunResult run = dir.run(GetParam().path);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.console, "\a\nCould not open input script file \n");
    EXPECT_TRUE(e2e::file_names(dir).empty());
}

TEST_P(Startup, SolutionFileInMissingFolderStops) {
    WorkDir dir;
    const RunResult run = e2e::run_script(dir, GetParam(), e2e::script_with({{"output_prefix", "no_such_folder/run"}}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.console, tolerance_line + "\a\nCould not open solution output file \n");
    expect_only_script_left(dir);
}

// The first keyword missing in reading order is the one reported; the
// tolerance-method line comes before it once that keyword is reached.
TEST_P(Startup, MissingKeywordNamesTheFirstOneAndStops) {
    struct Case {
        std::vector<std::string> removed;
        std::string console;
    };
    const Case cases[] = {
        {{"history_output"}, "\n'history_output' entry not found in script file, aborting program.\n"},
        {{"posinit_filename"}, "\n'posinit_filename' entry not found in script file, aborting program.\n"},
        {{"tolerance_method"},
         "\ntolerance_method = 0.\n\n'tolerance_method' entry not found in script file, aborting program.\n"},
        {{"output_prefix", "random_seed"},
         tolerance_line + "\n'random_seed' entry not found in script file, aborting program.\n"},
        {{"executable_filename"},
         tolerance_line + "\n'executable_filename' entry not found in script file, aborting program.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed.front());
        Script script = e2e::base_script();
        for (const std::string& key : c.removed) script.erase(key);
        WorkDir dir;
        const RunResult run = e2e::run_script(dir, GetParam(), script);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.console, c.console);
        expect_only_script_left(dir);
    }
}

TEST_P(Startup, LineWithoutEqualsSignSpoilsTheWholeScript) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(e2e::base_script()) + "a remark\n");
    const RunResult run = dir.run(GetParam().path);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.console, "\n'history_output' entry not found in script file, aborting program.\n");
    expect_only_script_left(dir);
}

// Values beyond the build limits are refused right after reading, naming
// the keyword; the values at the limits run.
TEST_P(Startup, BuildLimitsAreCheckedBeforeAnyOutputFile) {
    const Program& program = GetParam();
    const std::string max_dimensions = program.lockstep ? "200" : "1000";
    const std::string over_dimensions = program.lockstep ? "201" : "1001";
    struct Case {
        std::string keyword;
        std::string value;
        bool refused;
    };
    const Case cases[] = {
        {"problem_dimensions", over_dimensions, true},
        {"problem_dimensions", max_dimensions, false},
        {"amount_of_particles", "501", true},
        {"amount_of_particles", "0", true},
        {"amount_of_particles", "-3", true},
        {"amount_of_particles", "500", false},
        {"problem_repeats", "1001", true},
        {"problem_repeats", "1000", false},
        {"output_prefix", std::string(60, 'p'), true},
        {"output_prefix", std::string(59, 'p'), false},
        {"stopping_method", "0", true},
        {"stopping_method", "5", true},
        {"stopping_method", "-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword + " = " + c.value);
        // A budget of one iteration keeps the accepted runs short.
        Script script = e2e::script_with({{c.keyword, c.value}, {"max_function_evaluations", "20"}});
        if (c.keyword == "amount_of_particles") script["max_function_evaluations"] = "1000";
        if (c.keyword == "output_prefix") script["history_output"] = "1";  // the longest suffix
        WorkDir dir;
        const RunResult run = e2e::run_script(dir, program, script);
        if (c.refused) {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.console.rfind(tolerance_line + "\a\n'" + c.keyword + "'", 0), 0u) << run.console;
            EXPECT_EQ(run.console.back(), '\n');
            expect_only_script_left(dir);
        } else {
            EXPECT_EQ(run.exit_status, 0) << run.console;
            const std::string prefix = c.keyword == "output_prefix" ? c.value : "run";
            EXPECT_TRUE(dir.exists(prefix + ".solution"));
            if (c.keyword == "output_prefix") {
                EXPECT_TRUE(dir.exists(prefix + ".unconverged_history"));
            }
        }
    }
}

TEST_P(Startup, StringValueOver79CharactersStops) {
    struct Case {
        std::string keyword;
        std::string value;
        bool refused;
    };
    const std::string long_value(80, 'n');
    const Case cases[] = {
        {"posinit_filename", long_value, true},
        {"output_prefix", long_value, true},  // read-time check, before the prefix limit
        {"bounds_filename", long_value, true},
        {"executable_filename", long_value, true},
        {"executable_filename", std::string(79, 'n'), false},
        {"executable_filename", "\"" + std::string(79, 'n') + "\" and more", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword + " = " + c.value);
        WorkDir dir;
        const RunResult run = e2e::run_script(dir, GetParam(), e2e::script_with({{c.keyword, c.value}}));
        if (c.refused) {
            // posinit_filename is read before tolerance_method.
            const std::string before = c.keyword == "posinit_filename" ? "" : tolerance_line;
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.console,
                      before + "\a\n'" + c.keyword + "' entry is longer than 79 characters, aborting program.\n");
            expect_only_script_left(dir);
        } else {
            EXPECT_EQ(run.exit_status, 0) << run.console;
        }
    }
}

// No problem runs: the console shows only the tolerance-method, seed and
// closing lines, and the solution file only the script copy.
TEST_P(Startup, EmptyProblemRangeLeavesOnlyTheScriptCopy) {
    WorkDir dir;
    const Script script = e2e::script_with({{"first_problem", "5"}, {"last_problem", "4"}});
    const RunResult run = e2e::run_script(dir, GetParam(), script);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.console, tolerance_line + "\nRandom seed = 1234\n" + "\nOutput files closed\n");
    EXPECT_EQ(dir.read("run.solution"), script_banner_start + e2e::script_text(script) + script_banner_end);
    EXPECT_EQ(e2e::file_names(dir), (std::set<std::string>{"script2", "run.solution", "run.parameter", "run.distance"}));
}

// Entries in any order, blank lines, an unknown keyword and a repeated one
// (the last entry wins) read the same in both programs.
TEST_P(Startup, ScriptSyntaxReadsTheSameInBothPrograms) {
    std::string text = "\n   \nsome_other_setting = 7\nproblem_repeats = 5\n";
    Script script = e2e::script_with({{"problem_repeats", "3"}});
    for (auto it = script.rbegin(); it != script.rend(); ++it) text += it->first + " = " + it->second + "\n\n";
    WorkDir dir;
    dir.write("script2", text);
    const RunResult run = dir.run(GetParam().path);
    EXPECT_EQ(run.exit_status, 0) << run.console;
    const std::string solution = dir.read("run.solution");
    EXPECT_EQ(e2e::count_of(solution, "\nAmount of problem repeats = 3"), 1u);
    EXPECT_EQ(e2e::block_evaluations(solution).size(), 3u);
    EXPECT_EQ(solution.substr(solution.size() - text.size() - script_banner_end.size()), text + script_banner_end);
}

// The parameter trace and the distance file are created on every run; they
// stay empty unless their flag is exactly 1 (the distance file always).
TEST_P(Startup, ParameterAndDistanceFilesExistEmptyWhenOff) {
    const std::pair<std::string, std::string> flags[] = {{"0", "0"}, {"2", "1"}, {"-1", "0"}};
    for (const auto& [parameter_output, distance_output] : flags) {
        SCOPED_TRACE("parameter_output " + parameter_output + ", distance_output " + distance_output);
        WorkDir dir;
        const RunResult run = e2e::run_script(
            dir, GetParam(),
            e2e::script_with({{"parameter_output", parameter_output}, {"distance_output", distance_output}}));
        EXPECT_EQ(run.exit_status, 0);
        ASSERT_TRUE(dir.exists("run.parameter"));
        ASSERT_TRUE(dir.exists("run.distance"));
        EXPECT_EQ(dir.read("run.parameter"), "");
        EXPECT_EQ(dir.read("run.distance"), "");
        EXPECT_FALSE(dir.exists("run.history"));
        EXPECT_FALSE(dir.exists("run.best_history"));
    }
}

// A run that its start-up knows will stop at its first problem prints the
// start-up's lines and the fault's own message, and leaves the files of the
// run before it in the folder as they were.
TEST_P(Startup, RunThatWouldStopAtOnceLeavesTheLastRunsFilesAlone) {
    const Program& program = GetParam();
    struct Case {
        const char* what;
        Script changes;
        std::string console;
        bool lockstep_only;
    };
    const std::string tolerance_message = program.lockstep ? "\nIncorrect tolerance method specification, aborting \n"
                                                           : "\nIncorrect tolerance method specification !";
    const std::string malformed = "\a\nMalformed initial position file, line 2, aborting program.\n";
    const Case cases[] = {
        {"tolerance method", {{"tolerance_method", "3"}}, "\ntolerance_method = 3.\n" + tolerance_message, false},
        {"tolerance method of a problem outside the catalogue", {{"tolerance_method", "0"}, {"first_problem", "0"}},
         "\ntolerance_method = 0.\n" + tolerance_message, false},
        {"placement method", {{"position_initialization_method", "7"}},
         tolerance_line + "\nIncorrect particle position initialization selection method, aborting", true},
        {"missing position file", {{"position_initialization_method", "3"}, {"posinit_filename", "none.txt"}},
         tolerance_line + "\a\nCould not open initialized x_vector data intput file \n", true},
        {"malformed position file", {{"position_initialization_method", "3"}, {"posinit_filename", "short.txt"}},
         tolerance_line + malformed, true},
    };
    const Script finished = e2e::script_with({{"history_output", "1"}, {"split_history_output", "1"},
                                              {"parameter_output", "1"}});
    for (const Case& c : cases) {
        if (c.lockstep_only && !program.lockstep) continue;
        SCOPED_TRACE(c.what);
        WorkDir dir;
        dir.write("short.txt", "1,2\n");
        ASSERT_EQ(e2e::run_script(dir, program, finished).exit_status, 0);
        const auto files_before = e2e::snapshot(dir);
        Script failing = finished;
        for (const auto& [key, value] : c.changes) failing[key] = value;
        const RunResult run = e2e::run_script(dir, program, failing);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.console, c.console);
        auto files_after = e2e::snapshot(dir);
        files_after["script2"] = files_before.at("script2");
        EXPECT_EQ(files_after, files_before);
    }
}

// Problems 20 and 21 set the absolute method themselves, so the script's
// wrong method never reaches the check.
TEST_P(Startup, ToleranceMethodOfTheCatalogueOverridesTheScript) {
    WorkDir dir;
    const RunResult run = e2e::run_script(
        dir, GetParam(), e2e::script_with({{"tolerance_method", "3"}, {"first_problem", "20"}, {"last_problem", "20"}}));
    EXPECT_EQ(run.exit_status, 0) << run.console;
    EXPECT_NE(run.console.find("\ntolerance method = 1\ntolerance = 0.010000"), std::string::npos);
}

}  // namespace
