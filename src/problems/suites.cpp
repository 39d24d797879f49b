// The suites the script's problem_suite chooses from, by code, and the
// problem functions of the run, which ask the script's suite.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "problems/suite.h"
#include "run/records.h"

namespace pso {

// Each suite's own file defines its one object.
suite& catalogue_problems();
suite& bbob_problems();

namespace {

const suite_row rows[] = {
    {0, catalogue_problems()},
    {1, bbob_problems()},
};

}  // namespace

std::span<const suite_row> suite_table() { return rows; }

suite* find_suite(int code) {
    for (const suite_row& row : rows)
        if (row.code == code) return &row.problems;
    return nullptr;
}

suite* find_suite_named(const char* name) {
    for (const suite_row& row : rows)
        if (std::strcmp(row.problems.name(), name) == 0) return &row.problems;
    return nullptr;
}

suite& run_suite() {
    suite* found = find_suite(problem_suite);
    return found != nullptr ? *found : rows[0].problems;
}

void initialize_problem_set_variables(int problem) {
    if (!run_suite().load(problem, problem_data.problem_dimensions, problem_instance, problem_data))
        std::printf("\nInvalid problem selection !");
}

const char* problem_name(int problem) { return run_suite().problem_name(problem); }

bool threads_may_evaluate(int problem) { return run_suite().threads_may_evaluate(problem); }

int evaluation_cost(int problem, int dimensions) { return run_suite().evaluation_cost(problem, dimensions); }

bool is_external_problem(int problem) { return run_suite().is_external(problem); }

bool range_has_external_problem() {
    const suite& s = run_suite();
    const int first = std::max(first_problem, s.first_problem());
    const int last = std::min(last_problem, s.last_problem());
    for (int n = first; n <= last; ++n)
        if (s.is_external(n)) return true;
    return false;
}

}  // namespace pso
