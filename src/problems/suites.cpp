// The suites the script's problem_suite chooses from, by code, and the
// problem functions of the run, which ask the script's suite.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "problems/suite.h"

namespace pso {

// Each suite's own file under suites/ defines its one object.
suite& catalogue_problems();
suite& bbob_problems();

std::span<const suite_row> suite_table() {
    // Made on first use: a swarm looks its suite up when it is made, which
    // may be while the program's other statics are still being made.
    static const suite_row rows[] = {
        {0, catalogue_problems()},
        {1, bbob_problems()},
    };
    return rows;
}

suite* find_suite(int code) {
    for (const suite_row& row : suite_table())
        if (row.code == code) return &row.problems;
    return nullptr;
}

suite* find_suite_named(const char* name) {
    for (const suite_row& row : suite_table())
        if (std::strcmp(row.problems.name(), name) == 0) return &row.problems;
    return nullptr;
}

suite& suite_of(int code) {
    suite* found = find_suite(code);
    return found != nullptr ? *found : suite_table().front().problems;
}

suite& run_suite(const settings& values) { return suite_of(values.problem_suite); }

bool load_problem(const settings& values, int problem, problem_record& p) {
    if (run_suite(values).load(problem, values.problem_dimensions, values.problem_instance, p)) return true;
    std::printf("\nInvalid problem selection !");
    return false;
}

const char* problem_name(const settings& values, int problem) { return run_suite(values).problem_name(problem); }

bool is_external_problem(const settings& values, int problem) { return run_suite(values).is_external(problem); }

bool range_has_external_problem(const suite& s, int first, int last) {
    for (int n = std::max(first, s.first_problem()); n <= std::min(last, s.last_problem()); ++n)
        if (s.is_external(n)) return true;
    return false;
}

bool range_has_external_problem(const settings& values) {
    return range_has_external_problem(run_suite(values), values.first_problem, values.last_problem);
}

}  // namespace pso
