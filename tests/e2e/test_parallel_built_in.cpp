// Built-in problems with parallel_evaluations: whatever the number of
// threads, the console and every file are those of the run without the
// keyword, including what the evaluations print and budgets that end in the
// middle of an iteration.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "e2e/e2e_support.h"

namespace {

namespace fs = e2e::fs;

struct Leftovers {
    e2e::RunResult run;
    std::map<std::string, std::string> files;  // every file the run leaves, by name
};

// Runs lockstep_pso on `script` in a fresh directory. The keyword's own line
// of the script copy is left out, so runs with and without it compare.
Leftovers run_lockstep(const e2e::Script& script) {
    e2e::WorkDir dir;
    Leftovers out;
    out.run = e2e::run_script(dir, e2e::lockstep_program, script);
    out.run.console = e2e::mask_wall_clock(out.run.console);
    std::string keyword_line;
    if (const auto it = script.find("parallel_evaluations"); it != script.end())
        keyword_line = "parallel_evaluations = " + it->second + "\n";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        std::string text = e2e::mask_wall_clock(e2e::read_file(entry.path()));
        if (!keyword_line.empty())
            if (const auto at = text.find(keyword_line); at != std::string::npos) text.erase(at, keyword_line.size());
        out.files[entry.path().filename().string()] = text;
    }
    return out;
}

struct Case {
    const char* what;
    e2e::Script script;
};

// 23 particles, so that no thread count divides the swarm; budgets that are
// no multiple of it end a repeat inside an iteration.
e2e::Script parallel_case(std::initializer_list<std::pair<const std::string, std::string>> changes) {
    e2e::Script s = e2e::script_with({{"amount_of_particles", "23"},
                                      {"problem_repeats", "2"},
                                      {"history_output", "1"},
                                      {"split_history_output", "1"},
                                      {"parameter_output", "1"},
                                      {"distance_output", "1"},
                                      {"max_function_evaluations", "130"}});
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

std::vector<Case> cases() {
    return {
        // A negative allowance flags every evaluation, so each one prints.
        {"Griewank 128-D, every evaluation prints its violation",
         parallel_case({{"first_problem", "20"}, {"last_problem", "20"}, {"allowable_infeasability", "-1"}})},
        {"Corana 128-D with respawn, craziness and constriction, stopped on the budget under method 3",
         parallel_case({{"first_problem", "19"}, {"last_problem", "19"}, {"bounds_method", "2"},
                        {"use_craziness", "1"}, {"craziness_period", "1"}, {"modification", "2"},
                        {"stopping_method", "3"}, {"no_improvement_stop", "1000"},
                        {"max_function_evaluations", "200"}})},
        {"bouncing bounds, craziness and the linear inertia over a range of problems, the cheap ones among them",
         parallel_case({{"first_problem", "17"}, {"last_problem", "20"}, {"bounds_method", "3"},
                        {"use_craziness", "1"}, {"craziness_period", "2"}, {"modification", "1"},
                        {"inertia_change_end", "100"}})},
        {"BBOB functions in 40 dimensions, instance 3",
         parallel_case({{"problem_suite", "1"}, {"problem_instance", "3"}, {"problem_dimensions", "40"},
                        {"first_problem", "19"}, {"last_problem", "21"}})},
        // Problem 0 is no problem: every evaluation prints its message.
        {"an invalid problem number", parallel_case({{"first_problem", "0"}, {"last_problem", "0"},
                                                     {"problem_dimensions", "128"}})},
    };
}

TEST(ParallelBuiltIn, EveryThreadCountLeavesTheFilesAndConsoleOfTheRunWithoutTheKeyword) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const Leftovers reference = run_lockstep(c.script);
        ASSERT_EQ(reference.run.exit_status, 0) << reference.run.console;
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(std::string("parallel_evaluations = ") + threads);
            e2e::Script script = c.script;
            script["parallel_evaluations"] = threads;
            const Leftovers run = run_lockstep(script);
            EXPECT_EQ(run.run.exit_status, reference.run.exit_status);
            EXPECT_EQ(run.run.console, reference.run.console);
            EXPECT_EQ(run.files.size(), reference.files.size());
            for (const auto& [name, text] : reference.files) {
                const auto it = run.files.find(name);
                ASSERT_NE(it, run.files.end()) << name;
                EXPECT_EQ(it->second, text) << "file " << name;
            }
        }
    }
}

// The cases above print what they should, so the comparison means something.
TEST(ParallelBuiltIn, CasesPrintPerEvaluationAndEndInsideAnIteration) {
    const std::vector<Case> all = cases();
    const Leftovers violated = run_lockstep(all[0].script);
    // Two repeats: 23 start evaluations, then 5 iterations of 23 pass 130 at 138.
    EXPECT_EQ(e2e::count_of(violated.run.console, "\nConstraints violated = 0.000000"), 2u * 23);
    EXPECT_EQ(e2e::count_of(violated.run.console, "\nconstraints violated = 0.000000"), 2u * 5 * 23);
    EXPECT_EQ(e2e::block_evaluations(violated.files.at("run.solution")), (std::vector<long>{138, 138}));
    const Leftovers invalid = run_lockstep(all[4].script);
    EXPECT_EQ(e2e::count_of(invalid.run.console, "\nInvalid problem selection (evaluation subroutine) !"), 2u * 6 * 23);
    const Leftovers budget = run_lockstep(all[1].script);
    EXPECT_EQ(e2e::count_of(budget.run.console, "\nstopped on max FE's, stopping method = 3"), 2u);
    EXPECT_EQ(e2e::block_evaluations(budget.files.at("run.solution")), (std::vector<long>{207, 207}));
}

}  // namespace
