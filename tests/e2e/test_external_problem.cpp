// Problem 21 as a user meets it: failed evaluations, timeouts and retries,
// the bounds file, with both programs, one at a time and side by side.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "e2e/e2e_support.h"

namespace {

namespace fs = e2e::fs;

struct Outcome {
    int exit_status = -1;
    std::string console;
    std::string errors;  // standard error
};

// Runs `program` in `dir` with standard output and standard error apart.
Outcome run_apart(const e2e::WorkDir& dir, const char* program) {
    const fs::path out = dir.path() / ".console";
    const fs::path err = dir.path() / ".errors";
    const std::string command = "cd '" + dir.path().string() + "' && '" + program + "' </dev/null >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Outcome r;
    r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.console = e2e::read_file(out);
    r.errors = e2e::read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// Four particles, problem 21, start state and two iterations.
e2e::Script external_script(std::initializer_list<std::pair<const std::string, std::string>> changes = {}) {
    e2e::Script s = e2e::base_script();
    s["first_problem"] = "21";
    s["last_problem"] = "21";
    s["problem_repeats"] = "1";
    s["amount_of_particles"] = "4";
    s["max_function_evaluations"] = "12";
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

// Scores the sum of squares of its particle's coordinates.
constexpr const char* scoring_evaluator =
    "i=$PSO_PARTICLE_INDEX\n"
    "awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf \"%.12e\\n\", s }'"
    " design_vector$i.txt > result_fitness$i.txt\n";

Outcome run_external(const e2e::WorkDir& dir, const char* program, const e2e::Script& script,
                 const std::string& evaluator = scoring_evaluator) {
    dir.write("script2", e2e::script_text(script));
    dir.write("eval.sh", evaluator);
    return run_apart(dir, program);
}

TEST(ExternalProblem, FreerunSaysOnceThatItEvaluatesOneAtATime) {
    for (const char* value : {"1", "4"}) {
        SCOPED_TRACE(value);
        e2e::WorkDir dir;
        const Outcome r = run_external(dir, freerun_pso_path, external_script({{"parallel_evaluations", value}}));
        EXPECT_EQ(r.exit_status, 0) << r.console;
        if (std::string(value) == "1") {
            EXPECT_EQ(r.errors, "");
        } else {
            EXPECT_EQ(r.errors,
                      "\nfreerun_pso evaluates one particle at a time: 'parallel_evaluations' = 4 has no effect");
        }
    }
    e2e::WorkDir dir;
    const Outcome lockstep = run_external(dir, lockstep_pso_path, external_script({{"parallel_evaluations", "4"}}));
    EXPECT_EQ(lockstep.exit_status, 0);
    EXPECT_EQ(lockstep.errors, "");
}

}  // namespace
