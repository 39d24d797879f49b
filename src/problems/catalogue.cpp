/*
 * Answers questions about a problem number and loads the chosen problem into the shared
 * problem_data. Each lookup first settles which suite is active, then goes either to the BBOB
 * functions or to a row of the catalogue table. For the external problem, bounds read from a file
 * replace the row's own, so load_external_bounds has to run before a problem is loaded or
 * described.
 */
#include "problems/catalogue.h"

#include <cstdio>

#include "problems/bbob.h"
#include "problems/bounds_file.h"
#include "problems/problem_table.h"
#include "run/records.h"

namespace pso {

namespace {

// The bounds a row gives, or the bounds file's for the user's program.
struct row_bounds {
    int dimensions;
    const double* lower;  // per dimension, or null: row.bounds
    const double* upper;
};

// The file's dimension count and both its arrays are taken together, and the pointers refer to
// external_bounds itself, not to a copy. Null pointers send lower_of and upper_of back to the row.
row_bounds bounds_of(const problem_row& row) {
    if (row.number == external_problem && external_bounds.dimensions > 0)
        return {external_bounds.dimensions, external_bounds.lowerbound, external_bounds.upperbound};
    return {row.dimensions, nullptr, nullptr};
}

double lower_of(const problem_row& row, const row_bounds& b, int d) {
    if (b.lower != nullptr) return b.lower[d];
    // A single entry serves all dimensions: with one pair, d = 7 still reads bounds[0]. Otherwise
    // the row needs an entry for each dimension.
    return row.bounds.size() == 1 ? row.bounds[0].lower : row.bounds[d].lower;
}

double upper_of(const problem_row& row, const row_bounds& b, int d) {
    if (b.upper != nullptr) return b.upper[d];
    return row.bounds.size() == 1 ? row.bounds[0].upper : row.bounds[d].upper;
}

void load_row(const problem_row& row) {
    problem_record& p = problem_data;
    const row_bounds b = bounds_of(row);
    p.problem_number = row.number;
    p.problem_dimensions = b.dimensions;
    p.solution_value = row.optimum;
    p.tolerance = row.tolerance;
    for (int d = 0; d < b.dimensions; ++d) {
        p.lowerbound[d] = lower_of(row, b, d);
        p.upperbound[d] = upper_of(row, b, d);
    }
    // Where the catalogue knows no position the field keeps what it held.
    for (std::size_t d = 0; d < row.optimum_position.size(); ++d) p.solution_coordinates[d] = row.optimum_position[d];
    // A 0 in the row means it has no preference, so the method already in problem_data stays.
    if (row.tolerance_method != 0) p.tolerance_method = row.tolerance_method;
}

// A BBOB function in the script's dimension and instance: the dimension
// count and the tolerance stay the script's.
void load_bbob(int function) {
    // problem_dimensions must be set before this call, since it sizes the problem built here and
    // bounds the loop below.
    problem_record& p = problem_data;
    const bbob_problem& problem = load_bbob_problem(function, p.problem_dimensions, problem_instance);
    p.problem_number = function;
    p.solution_value = problem.f_opt;
    for (int d = 0; d < p.problem_dimensions; ++d) {
        p.lowerbound[d] = bbob_lower_bound;
        p.upperbound[d] = bbob_upper_bound;
        p.solution_coordinates[d] = problem.x_opt[d];
    }
}

}  // namespace

int last_suite_problem() { return problem_suite == bbob_suite ? bbob_function_count : last_catalogue_problem; }

const char* problem_name(int problem) {
    if (problem_suite == bbob_suite) return bbob_name(problem);
    const problem_row* row = catalogue_row(problem);
    return row != nullptr ? row->name : nullptr;
}

bool threads_may_evaluate(int problem) {
    // Under BBOB every function with a name may be evaluated by threads; in the catalogue the row
    // decides.
    if (problem_suite == bbob_suite) return bbob_name(problem) != nullptr;
    const problem_row* row = catalogue_row(problem);
    return row != nullptr && row->threads;
}

int evaluation_cost(int problem, int dimensions) {
    if (problem_suite == bbob_suite) return bbob_cost(problem, dimensions);
    const problem_row* row = catalogue_row(problem);
    // An unknown number still gets a small positive cost, so callers need no separate check.
    if (row == nullptr) return 2;
    // A row cost of 0 stands for one unit per dimension, so 30 dimensions cost 30.
    return row->cost != 0 ? row->cost : dimensions;
}

bool is_external_problem(int problem) { return problem_suite != bbob_suite && problem == external_problem; }

void initialize_problem_set_variables(int problem) {
    if (problem_suite == bbob_suite && bbob_name(problem) != nullptr) {
        load_bbob(problem);
        return;
    }
    // A BBOB number out of range, such as 25, must not be looked up in the catalogue, where it
    // could match an unrelated problem. It gets a null row, and the message below leaves
    // problem_data as it was.
    const problem_row* row = problem_suite == bbob_suite ? nullptr : catalogue_row(problem);
    if (row == nullptr) {
        std::printf("\nInvalid problem selection !");
        return;
    }
    load_row(*row);
}

// Builds a separate entry and leaves problem_data alone, so it can be called while a problem is
// loaded. It reads the catalogue whatever the suite, and an unknown number comes back with a null
// name and 0 dimensions.
catalogue_entry describe_problem(int problem) {
    const problem_row* found = catalogue_row(problem);
    if (found == nullptr) return {problem, nullptr, 0, {}, {}, 0, {}, 0, 0, 0, {}};
    const problem_row& row = *found;
    const row_bounds b = bounds_of(row);
    catalogue_entry entry{row.number,
                          row.name,
                          b.dimensions,
                          {},
                          {},
                          row.optimum,
                          {row.optimum_position.begin(), row.optimum_position.end()},
                          row.tolerance,
                          row.tolerance_method,
                          row.exact_optimum,
                          {row.exact_minimiser.begin(), row.exact_minimiser.end()}};
    // Goes through the same helpers as load_row, so the described bounds match those a catalogue
    // run would load.
    for (int d = 0; d < b.dimensions; ++d) {
        entry.lower.push_back(lower_of(row, b, d));
        entry.upper.push_back(upper_of(row, b, d));
    }
    return entry;
}

}  // namespace pso
