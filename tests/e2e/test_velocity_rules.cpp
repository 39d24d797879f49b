// The velocity rules in both programs: a rule outside the table stops the
// run before any file, and every rule gives the same files on any number of
// threads as on one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// The gap f - f* of a BBOB run's swarm best: f* from the console's echo of
// the problem (verbose_level 1), the best from the solution file.
double final_gap(const e2e::Script& script) {
    e2e::WorkDir dir;
    const e2e::RunResult run = e2e::run_script(dir, e2e::lockstep_program, script);
    EXPECT_EQ(run.exit_status, 0);
    const std::vector<double> optimum = e2e::reals_after(run.console, "Problem solution              = ");
    const std::vector<double> best = e2e::reals_after(dir.read("run.solution"), "Swarm best value = ");
    if (optimum.empty() || best.empty()) return std::nan("");
    // Both are printed to about 1e-3 near |f*| of 1000: no smaller gap shows.
    return std::max(best.front() - optimum.front(), 1e-3);
}

double median_gap(const e2e::Script& base, int function) {
    std::vector<double> gaps;
    for (int instance = 1; instance <= 15; ++instance) {
        e2e::Script script = base;
        script["first_problem"] = script["last_problem"] = std::to_string(function);
        script["problem_instance"] = std::to_string(instance);
        gaps.push_back(final_gap(script));
    }
    std::sort(gaps.begin(), gaps.end());
    return gaps[7];
}

// BBOB f2 is the separable ellipsoid, f10 the same ellipsoid rotated. SPSO
// 2011 draws its steps in a ball, so a rotation changes little; the classic
// rule draws a fraction per coordinate and is far better on the separable
// form. In 10-D over 15 instances at 10000 evaluations, worked out once
// from these seeds: the classic rule's median gaps below the printed
// precision (f2) and 2239 (f10), SPSO 2011's 1221 and 875 (ratio 0.72).
TEST(VelocityRules, SpsoIsRotationInvariantWhereTheClassicRuleIsNot) {
    const e2e::Script common = e2e::script_with({{"problem_suite", "1"},
                                                 {"problem_dimensions", "10"},
                                                 {"amount_of_particles", "40"},
                                                 {"problem_repeats", "1"},
                                                 {"stopping_method", "4"},
                                                 {"max_function_evaluations", "10000"},
                                                 {"verbose_level", "1"},
                                                 {"bounds_method", "3"},
                                                 {"modification", "1"},
                                                 {"limit_max_velocity", "1"},
                                                 {"inertia_change_end", "10000"},
                                                 {"tolerance", "1e-8"}});
    e2e::Script spso = common;
    spso["velocity_rule"] = "1";
    spso["topology"] = "4";
    spso["bounds_method"] = "5";
    spso["limit_max_velocity"] = "0";
    const double classic_ratio = median_gap(common, 10) / median_gap(common, 2);
    const double spso_ratio = median_gap(spso, 10) / median_gap(spso, 2);
    EXPECT_GT(classic_ratio, 20) << "the classic rule's rotated to separable gap";
    EXPECT_LT(spso_ratio, 3) << "SPSO 2011's rotated to separable gap";
    EXPECT_GT(spso_ratio, 1.0 / 3);
}

TEST(VelocityRules, CatalogueListsTheRulesAndTheirKeywords) {
    e2e::WorkDir dir;
    dir.write("check.py",
              "import json, sys\n"
              "d = json.load(sys.stdin)\n"
              "assert [(r['code'], r['name']) for r in d['velocity_rules']] == [(0, 'classic'), (1, 'SPSO 2011'), "
              "(2, 'fully informed'), (3, 'bare bones'), (4, 'bare bones keeping p')]\n"
              "k = [x['name'] for x in d['keywords'] if not x['required']]\n"
              "rules = ['velocity_rule', 'spso_w', 'spso_c', 'spso_radius', 'fips_phi']\n"
              "assert k[k.index(rules[0]):k.index(rules[0]) + 5] == rules, k\n"
              "assert [b['name'] for b in d['bounds_methods']][-1] == 'confinement'\n");
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        SCOPED_TRACE(program.name);
        const std::string command = "cd '" + dir.path().string() + "' && '" + program.path +
                                    "' --catalogue | /usr/bin/python3 check.py";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

TEST(VelocityRules, TheStandardsExampleRunsInBothPrograms) {
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        SCOPED_TRACE(program.name);
        e2e::WorkDir dir;
        e2e::fs::copy(e2e::fs::path(examples_dir) / "spso2011" / "script2", dir.path() / "script2");
        const e2e::RunResult run = dir.run(program.path);
        EXPECT_EQ(run.exit_status, 0) << run.console;
        EXPECT_EQ(e2e::count_of(dir.read("spso2011.solution"), "\n\n\nProblem number      \t  = "), 24u);
        EXPECT_EQ(e2e::count_of(dir.read("spso2011.solution"), "\nConfinement bounds method"), 24u);
    }
}

}  // namespace
