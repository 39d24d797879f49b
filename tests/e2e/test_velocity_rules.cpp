// The velocity rules in both programs: a rule outside the table stops the
// run before any file, and every rule gives the same files on any number of
// threads as on one.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <string>

#include "e2e/e2e_support.h"

namespace {

namespace fs = e2e::fs;

// Every file a run leaves, by name, the wall clock masked and the script's
// copy of `drop` (a keyword line) left out.
std::map<std::string, std::string> files_of(const e2e::WorkDir& dir, const std::string& drop) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        std::string text = e2e::mask_wall_clock(e2e::read_file(entry.path()));
        if (const auto at = text.find(drop); !drop.empty() && at != std::string::npos) text.erase(at, drop.size());
        out[entry.path().filename().string()] = text;
    }
    return out;
}

e2e::Script rule_script(const char* rule) {
    return e2e::script_with({{"velocity_rule", rule},
                             {"first_problem", "20"},
                             {"last_problem", "20"},
                             {"amount_of_particles", "23"},
                             {"problem_repeats", "2"},
                             {"history_output", "1"},
                             {"parameter_output", "1"},
                             {"max_function_evaluations", "300"},
                             {"topology", "2"}});
}

TEST(VelocityRules, ValuesNoRuleHasStopBeforeAnyFile) {
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program})
        for (const auto& [keyword, value] : std::map<std::string, std::string>{
                 {"velocity_rule", "5"}, {"velocity_rule", "-1"}}) {
            SCOPED_TRACE(std::string(program.name) + " " + keyword + " = " + value);
            e2e::WorkDir dir;
            const e2e::RunResult run = e2e::run_script(dir, program, e2e::script_with({{keyword, value}}));
            EXPECT_NE(run.exit_status, 0);
            EXPECT_EQ(e2e::file_names(dir), (std::set<std::string>{"script2"}));
        }
    for (const auto& [keyword, value, rule] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"fips_phi", "4", "2"}, {"spso_radius", "2", "1"}, {"spso_w", "nan", "1"}}) {
        SCOPED_TRACE(keyword);
        e2e::WorkDir dir;
        const e2e::RunResult run =
            e2e::run_script(dir, e2e::lockstep_program, e2e::script_with({{keyword, value}, {"velocity_rule", rule}}));
        EXPECT_NE(run.exit_status, 0);
        EXPECT_EQ(e2e::file_names(dir), (std::set<std::string>{"script2"}));
    }
}

TEST(VelocityRules, EveryRuleGivesTheFilesOfOneThreadOnAnyNumber) {
    for (const char* rule : {"0", "1", "2", "3", "4"}) {
        SCOPED_TRACE(std::string("velocity_rule = ") + rule);
        e2e::WorkDir one;
        const e2e::RunResult reference = e2e::run_script(one, e2e::lockstep_program, rule_script(rule));
        ASSERT_EQ(reference.exit_status, 0) << reference.console;
        const auto expected = files_of(one, "");
        for (const char* threads : {"3", "8"}) {
            SCOPED_TRACE(std::string("parallel_evaluations = ") + threads);
            e2e::Script script = rule_script(rule);
            script["parallel_evaluations"] = threads;
            e2e::WorkDir dir;
            const e2e::RunResult run = e2e::run_script(dir, e2e::lockstep_program, script);
            EXPECT_EQ(e2e::mask_wall_clock(run.console), e2e::mask_wall_clock(reference.console));
            EXPECT_EQ(files_of(dir, std::string("parallel_evaluations = ") + threads + "\n"), expected);
        }
    }
}

// The rules move the swarm differently: no two give the same history.
TEST(VelocityRules, EachRuleRunsInBothProgramsAndMovesItsOwnWay) {
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        std::set<std::string> histories;
        for (const char* rule : {"0", "1", "2", "3", "4"}) {
            SCOPED_TRACE(std::string(program.name) + " velocity_rule = " + rule);
            e2e::WorkDir dir;
            const e2e::RunResult run = e2e::run_script(dir, program, rule_script(rule));
            ASSERT_EQ(run.exit_status, 0) << run.console;
            histories.insert(dir.read("run.history"));
        }
        EXPECT_EQ(histories.size(), 5u) << program.name;
    }
}

}  // namespace
