// Start-up of both programs as a user meets it: the script is found, read
// and checked, and the output files are created, or the run stops with its
// message and status 1 before any output file exists.
#include <gtest/gtest.h>

#include <functional>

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

// Sizes and shapes from the script that the run could not use: each is
// refused at start-up with its message and status 1, by --check too, and
// nothing is created.
TEST_P(Startup, UnusableScriptIsRefusedBeforeAnyFile) {
    const Program& program = GetParam();
    struct Case {
        const char* what;
        std::function<void(const WorkDir&)> prepare;
        std::string message;  // the end of the run's standard output
    };
    const auto script = [](Script changes) {
        return [changes](const WorkDir& dir) {
            Script s = e2e::base_script();
            for (const auto& [key, value] : changes) s[key] = value;
            dir.write("script2", e2e::script_text(s));
        };
    };
    const std::string below = "\a\n'problem_dimensions' = -1 is below 0, aborting program.\n";
    const Case cases[] = {
        {"negative dimensions of problem 0 on a Latin hypercube",
         script({{"first_problem", "0"}, {"problem_dimensions", "-1"}, {"position_initialization_method", "2"}}), below},
        {"negative dimensions of problem 22 from a position file",
         script({{"first_problem", "22"}, {"last_problem", "22"}, {"problem_dimensions", "-1"},
                 {"position_initialization_method", "3"}}),
         below},
        {"a script larger than 64 MiB",
         [](const WorkDir& dir) {
             dir.write("script2", e2e::script_text(e2e::base_script()));
             e2e::fs::resize_file(dir.path() / "script2", (std::uintmax_t{64} << 20) + 1);
         },
         "\a\nThe script file is larger than 64 MiB, aborting program.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        c.prepare(dir);
        const e2e::Console check = e2e::run_capturing(dir, program.path, "--check");
        EXPECT_EQ(check.exit_status, 1);
        const RunResult run = dir.run(program.path);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_TRUE(run.console.ends_with(c.message)) << run.console;
        expect_only_script_left(dir);
    }
}

// A fault no check foresees, here memory that runs out while a long script
// is read, ends the program with one fatal line and status 1, not with an
// abort. (The sanitizers reserve more address space than the limit allows.)
TEST_P(Startup, UncaughtFaultEndsWithOneFatalLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address-space limit under a sanitizer";
#endif
    WorkDir dir;
    dir.write("script2", e2e::script_text(e2e::base_script()) + std::string(60'000'000, ' ') + "\n");
    const e2e::Console run =
        e2e::run_capturing(dir, "/bin/sh", std::string("-c 'ulimit -v 100000; exec ") + GetParam().path + "'");
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_TRUE(run.out.ends_with("\a\nFatal error: out of memory, aborting program.\n")) << run.out;
    EXPECT_EQ(run.err, "");
    expect_only_script_left(dir);
}

// A folder where an output file should be, or a file the run may not
// write: --check says the run stops, and the run stops before it writes.
TEST_P(Startup, OutputFileThatCannotBeWrittenIsNamedByCheck) {
    const Program& program = GetParam();
    for (const std::string name : {"run.solution", "run.distance", "run.unconverged_history", "run.diversity"}) {
        SCOPED_TRACE(name);
        WorkDir dir;
        e2e::fs::create_directory(dir.path() / name);
        dir.write("script2", e2e::script_text(e2e::script_with({{"history_output", "1"}, {"diversity_output", "1"}})));
        const e2e::Console check = e2e::run_capturing(dir, program.path, "--check");
        EXPECT_EQ(check.exit_status, 1);
        EXPECT_NE(check.err.find("output_prefix = run: '" + name + "' is a folder: the run stops before it writes anything"),
                  std::string::npos)
            << check.err;
        EXPECT_EQ(e2e::run_capturing(dir, program.path).exit_status, 1);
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
