// The start-up checks called with the settings a script gives: their
// verdicts come from the values handed in, whatever the run's records hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "run/records.h"
#include "run/settings_records.h"
#include "run/startup_checks.h"
#include "script/diagnostics.h"
#include "script/script_keywords.h"
#include "support/base_script.h"
#include "support/run_state.h"

namespace {

// A script that runs problem 1 of the catalogue without a warning, its
// files under the test's temporary folder.
std::map<std::string, std::string> clean_script() {
    std::map<std::string, std::string> entries = test_support::base_script();
    const std::map<std::string, std::string> changes = {
        {"stopping_method", "1"},
        {"posinit_filename", "positions.txt"},
        {"bounds_method", "3"},
        {"modification", "1"},
        {"max_function_evaluations", "2000"},
        {"no_improvement_stop", "200"},
        {"inertia_change_end", "2000"},
        {"wait_for_improvement", "10"},
        {"output_prefix", testing::TempDir() + "startup_checks"},
        {"executable_filename", "sh evaluator.sh"},
    };
    for (const auto& [key, value] : changes) entries[key] = value;
    return entries;
}

struct checked_script {
    std::string text;
    pso::settings values;
    std::vector<pso::later_stop> stops;
    std::vector<pso::diagnostic> verdicts;
};

// The clean script with `changes`, read and checked as start-up does.
checked_script check(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> entries = clean_script();
    for (const auto& [keyword, value] : changes) entries[keyword] = value;
    checked_script checked;
    for (const auto& [keyword, value] : entries) checked.text += keyword + " = " + value + "\n";
    const pso::settings_reading reading = pso::read_settings(checked.text);
    EXPECT_EQ(reading.stop, pso::reading_stop::none);
    checked.values = reading.values;
    checked.stops = pso::find_later_stops(checked.values);
    checked.verdicts = pso::check_script_values(checked.values, pso::scan_script(checked.text), checked.stops);
    return checked;
}

// The line of `keyword`'s entry in the checked script.
int line_of(const checked_script& checked, const std::string& keyword) {
    return pso::scan_script(checked.text).line_of(keyword);
}

TEST(StartupChecks, CleanScriptGivesNoVerdict) {
    const checked_script checked = check({});
    EXPECT_TRUE(checked.stops.empty());
    EXPECT_TRUE(checked.verdicts.empty());
}

// One script, one verdict each, in the order the checks are made, with the
// line of the entry it is about.
TEST(StartupChecks, EachCheckSpeaksOfItsOwnValue) {
    struct Case {
        std::map<std::string, std::string> changes;
        std::string keyword;  // whose line the verdict names
        std::string text;
        bool fatal;
    };
    const std::string folder_missing = testing::TempDir() + "no_such_folder";
    const Case cases[] = {
        {{{"history_output", "2"}}, "history_output", "history_output = 2 counts as off: only 1 turns it on", false},
        {{{"use_craziness", "-1"}}, "use_craziness", "use_craziness = -1 counts as off: only 1 turns it on", false},
        {{{"bounds_method", "4"}}, "bounds_method", "bounds_method = 4: the particles never move", false},
        {{{"modification", "2"}},
         "modification",
         "modification = 2 with personal_scaler + group_scaler = 4: the constriction factor 2 / |2 - phi - "
         "sqrt(phi^2 - 4 phi)| of phi = 4 is 1: the velocities are not constricted (it constricts for phi above 4, "
         "such as 2.05 + 2.05)",
         false},
        {{{"first_problem", "3"}, {"last_problem", "2"}},
         "first_problem",
         "first_problem = 3 is above last_problem = 2: no problem runs",
         false},
        {{{"first_problem", "21"}, {"last_problem", "22"}, {"tolerance", "0.01"}, {"executable_filename", "true"}},
         "last_problem",
         "problem 22 is not in the catalogue (1 to 21): it prints \"Invalid problem selection !\" and runs problem 21 "
         "again",
         false},
        {{{"problem_dimensions", "5"}},
         "problem_dimensions",
         "problem_dimensions = 5 has no effect on problem 1: the catalogue sets 2",
         false},
        {{{"output_prefix", folder_missing + "/run"}},
         "output_prefix",
         "output_prefix = " + folder_missing + "/run: the folder '" + folder_missing +
             "' does not exist: the run stops before it writes anything",
         true},
        {{{"first_problem", "21"},
          {"last_problem", "21"},
          {"tolerance", "0.01"},
          {"executable_filename", "no_such_command_here --x"}},
         "executable_filename",
         "executable_filename = no_such_command_here --x: 'no_such_command_here' is no executable file, here or on "
         "PATH: every evaluation of problem 21 fails",
         false},
        {{{"tolerance_method", "3"}},
         "tolerance_method",
         "tolerance_method = 3 is not 1 or 2: the run stops at problem 1, before it creates its output files",
         true},
        {{{"position_initialization_method", "3"}, {"posinit_filename", "no_such_positions.txt"}},
         "posinit_filename",
         "'no_such_positions.txt' cannot be opened: the run stops at its first repeat, before it creates its output "
         "files",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const checked_script checked = check(c.changes);
        ASSERT_EQ(checked.verdicts.size(), 1u);
        EXPECT_EQ(checked.verdicts[0].line, line_of(checked, c.keyword));
        EXPECT_EQ(checked.verdicts[0].text, c.text);
        EXPECT_EQ(checked.verdicts[0].fatal, c.fatal);
    }
}

// The faults the problem loop would meet come in its order: the tolerance
// of a problem before its repeats' placement.
TEST(StartupChecks, LaterStopsComeInTheOrderTheRunMeetsThem) {
    const checked_script checked = check({{"tolerance_method", "5"}, {"position_initialization_method", "4"}});
    ASSERT_EQ(checked.stops.size(), 2u);
    EXPECT_EQ(checked.stops[0].fault, pso::later_fault::tolerance_method);
    EXPECT_EQ(checked.stops[1].fault, pso::later_fault::placement_method);
    EXPECT_TRUE(checked.stops[0].at_run_start);
    ASSERT_EQ(checked.verdicts.size(), 2u);
    EXPECT_EQ(checked.verdicts[1].text, "position_initialization_method = 4 is not 1, 2 or 3: the run stops at its "
                                        "first repeat, before it creates its output files");
}

// The checks read the settings handed in, not any settings the process holds.
TEST(StartupChecks, VerdictsFollowTheValuesNotTheRecords) {
    const pso::settings saved_settings = test_support::run_settings();
    pso::settings changed = saved_settings;
    changed.history_output = 7;
    changed.problem_suite = 1;
    test_support::run_with(changed);
    const checked_script checked = check({{"first_problem", "22"}, {"last_problem", "22"}});
    test_support::run_with(saved_settings);
    ASSERT_EQ(checked.verdicts.size(), 1u);
    EXPECT_EQ(checked.verdicts[0].text,
              "problem 22 is not in the catalogue (1 to 21): it prints \"Invalid problem selection !\" and runs on "
              "bounds of 0, every evaluation printing \"Invalid problem selection\"");
}

TEST(StartupChecks, NegativeDimensionsOutsideTheCatalogueStop) {
    // A fresh process for the child: one forked after earlier tests started
    // the swarm's threads cannot run exit() safely.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pso::settings values = check({}).values;
    values.problem_dimensions = -1;
    // Every problem of the range sets its own.
    pso::check_script_sizes(values);
    values.first_problem = values.last_problem = 22;
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            pso::check_script_sizes(values);
        },
        testing::ExitedWithCode(1), "'problem_dimensions' = -1 is below 0, aborting program.");
}

}  // namespace
