/*
 * Serves the fixed problem table through the suite interface. Each query looks up a row by number,
 * and bounds_of decides whether the dimension count and search interval come from that row or from
 * the bounds file; load copies the result into the run's record, and evaluate calls the row's
 * function. The bounds file's record, held in the one suite object, is the only state, so it has
 * to be set through use_external_bounds before problem 21 is loaded or described. Evaluation reads
 * the table and its arguments but not that record.
 */
#include "problems/catalogue.h"

#include <cmath>
#include <cstdio>

#include "problems/bounds_file.h"
#include "problems/problem_table.h"
#include "problems/suite.h"
#include "run/records.h"

namespace pso {

namespace {

// The bounds a row gives, or the bounds file's for the user's program.
struct row_bounds {
    int dimensions;
    const double* lower;  // per dimension, or null: row.bounds
    const double* upper;
};

// A dimension count of 0 in the external record means it gives no bounds, and problem 21 then
// falls back to its own row: 2 dimensions within -100 to 100. The pointers returned refer to the
// record's storage, so the result must not outlive it.
row_bounds bounds_of(const problem_row& row, const external_bounds_record& external) {
    if (row.number == external_problem && external.dimensions > 0)
        return {external.dimensions, external.lowerbound, external.upperbound};
    return {row.dimensions, nullptr, nullptr};
}

// A one-entry span serves every dimension, so d must not index it: Griewank's {-100, 100} answers
// for d = 0 and d = 1 alike. The camel back has two entries, so d = 1 gives -2. The index is not
// tested and must stay below the dimension count.
double lower_of(const problem_row& row, const row_bounds& b, int d) {
    if (b.lower != nullptr) return b.lower[d];
    return row.bounds.size() == 1 ? row.bounds[0].lower : row.bounds[d].lower;
}

double upper_of(const problem_row& row, const row_bounds& b, int d) {
    if (b.upper != nullptr) return b.upper[d];
    return row.bounds.size() == 1 ? row.bounds[0].upper : row.bounds[d].upper;
}

void load_row(const problem_row& row, const row_bounds& b, problem_record& p) {
    p.problem_number = row.number;
    p.problem_dimensions = b.dimensions;
    // This is the catalogue's rounded figure, 0.398 for Branin, not the exact_optimum that
    // logged_optimum reports.
    p.solution_value = row.optimum;
    p.tolerance = row.tolerance;
    for (int d = 0; d < b.dimensions; ++d) {
        p.lowerbound[d] = lower_of(row, b, d);
        p.upperbound[d] = upper_of(row, b, d);
    }
    // Where the catalogue knows no position the field keeps what it held.
    for (std::size_t d = 0; d < row.optimum_position.size(); ++d) p.solution_coordinates[d] = row.optimum_position[d];
    // Only rows 20 and 21 name a method; for the others the record keeps the one it came with.
    if (row.tolerance_method != 0) p.tolerance_method = row.tolerance_method;
}

// The catalogue as a suite: each problem fixes its dimensions, bounds and
// tolerance; problem 21 hands its evaluations to the user's program.
class catalogue_suite final : public suite {
public:
    const char* name() const override { return "catalogue"; }
    const char* title() const override { return "the catalogue"; }
    const char* label() const override { return "the catalogue"; }
    int first_problem() const override { return first_catalogue_problem; }
    int last_problem() const override { return last_catalogue_problem; }
    const char* problem_name(int problem) const override {
        const problem_row* row = catalogue_row(problem);
        return row != nullptr ? row->name : nullptr;
    }
    bool instanced() const override { return false; }
    int dimensions(int problem, int) const override {
        const problem_row* row = catalogue_row(problem);
        return row != nullptr ? bounds_of(*row, bounds_file).dimensions : 0;
    }
    double tolerance(int problem, double script_tolerance) const override {
        const problem_row* row = catalogue_row(problem);
        return row != nullptr ? row->tolerance : script_tolerance;
    }
    int tolerance_method(int problem) const override {
        const problem_row* row = catalogue_row(problem);
        return row != nullptr ? row->tolerance_method : 0;
    }
    // The number must lie in the catalogue, because the row found is used without a null test;
    // upper_bound and optimum require the same.
    double lower_bound(int problem, int d) const override {
        const problem_row& row = *catalogue_row(problem);
        return lower_of(row, bounds_of(row, bounds_file), d);
    }
    double upper_bound(int problem, int d) const override {
        const problem_row& row = *catalogue_row(problem);
        return upper_of(row, bounds_of(row, bounds_file), d);
    }
    double optimum(int problem, long long) const override { return catalogue_row(problem)->optimum; }
    bool threads_may_evaluate(int problem) const override {
        const problem_row* row = catalogue_row(problem);
        return row != nullptr && row->threads;
    }
    int evaluation_cost(int problem, int dimensions) const override {
        const problem_row* row = catalogue_row(problem);
        if (row == nullptr) return 2;
        // Hartman 3 costs 12 whatever the run's dimension count, while problem 20 in 128
        // dimensions costs 128.
        return row->cost != 0 ? row->cost : dimensions;
    }
    bool is_external(int problem) const override { return problem == external_problem; }
    std::string settings_fault(int, long long) const override { return {}; }
    bool load(int problem, int, long long, problem_record& p) override {
        const problem_row* row = catalogue_row(problem);
        if (row == nullptr) return false;
        load_row(*row, bounds_of(*row, bounds_file), p);
        return true;
    }
    bool evaluate(int problem, int dimensions, const double* position, int particle_index, const char* command,
                  double& value) const override {
        const problem_row* row = catalogue_row(problem);
        if (row == nullptr) return false;
        // The functions never change the position, so they read it in place.
        // Coordinates beyond the dimension count read as 0: most forms use a
        // fixed count of their own.
        const int n = dimensions < MAX_DIMENSIONS ? dimensions : MAX_DIMENSIONS;
        const double* x = position;
        double padded[128];
        // With n = 1, Goldstein-Price reads 2 coordinates and gets {position[0], 0}. Rows with
        // coordinates_read 0 never pad, and the buffer must hold the table's largest count, 128
        // for problem 19.
        if (n < row->coordinates_read) {
            for (int i = 0; i < row->coordinates_read; ++i) padded[i] = i < n ? position[i] : 0.0;
            x = padded;
        }
        value = row->function(n, x, particle_index, command);
        return true;
    }
    // Measured from the rounded 0.398, a Branin run could end about 0.0001 below the optimum; the
    // exact value avoids that. For problem 21 the result is NaN.
    double logged_optimum(int problem, const problem_record&) const override {
        return describe_problem(problem).exact_optimum;
    }

    // Problem 21's bounds from the bounds file, read once at start-up. Held
    // by the suite, as the BBOB suite holds its built problem: the problem
    // loop, the checks and the listings reach the catalogue through the
    // suite table only.
    external_bounds_record bounds_file{};
};

catalogue_suite catalogue_problems_held;

}  // namespace

suite& catalogue_problems() { return catalogue_problems_held; }

void use_external_bounds(const external_bounds_record& bounds) { catalogue_problems_held.bounds_file = bounds; }

const external_bounds_record& external_bounds() { return catalogue_problems_held.bounds_file; }

// A number outside the catalogue yields an entry with a null name, which callers can test for. The
// initialisers are positional, so their order must follow catalogue_entry's fields.
catalogue_entry describe_problem(int problem) {
    const problem_row* found = catalogue_row(problem);
    if (found == nullptr) return {problem, nullptr, 0, {}, {}, 0, {}, 0, 0, 0, {}};
    const problem_row& row = *found;
    const row_bounds b = bounds_of(row, external_bounds());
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
    // Expands a shared interval to one entry per dimension: problem 15 gets four lower bounds of
    // -1000.
    for (int d = 0; d < b.dimensions; ++d) {
        entry.lower.push_back(lower_of(row, b, d));
        entry.upper.push_back(upper_of(row, b, d));
    }
    return entry;
}

}  // namespace pso
