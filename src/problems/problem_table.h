#pragma once
// One row per catalogue problem: every fact the bench holds about it.
// Adding a problem is adding a row.
#include <span>

namespace pso {

struct interval {
    double lower;
    double upper;
};

// The objective of a row: `n` is the dimension count of the run; the
// particle's index and the evaluator command matter to the user's program only.
using objective_form = double (*)(int n, const double* x, int particle_index, const char* command);

struct problem_row {
    int number;
    const char* name;
    int dimensions;
    // One entry: the same interval in every dimension; else one per dimension.
    std::span<const interval> bounds;
    double optimum;                             // as the catalogue gives it
    std::span<const double> optimum_position;   // empty where the catalogue sets none
    // The minimum of the function as the bench computes it and a point that
    // reaches it (NaN and empty for the user's program).
    double exact_optimum;
    std::span<const double> exact_minimiser;
    double tolerance;
    int tolerance_method;  // 0 where the script's method applies
    int coordinates_read;  // 0: the dimension count
    int cost;              // rough coordinates worked per evaluation; 0: the dimension count
    bool threads;          // whether a swarm pass may spread it over threads
    objective_form function;
};

std::span<const problem_row> problem_table();

// The row of catalogue problem `number`, or nullptr outside the catalogue.
const problem_row* catalogue_row(int number);

}  // namespace pso
