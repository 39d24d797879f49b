#pragma once
// The bench's own numbered problems: 20 analytic functions and the user's
// program. The suite functions of the script (problem_name, ...) come with it.
#include <vector>

#include "problems/bounds_file.h"
#include "problems/suite.h"

namespace pso {

inline constexpr int first_catalogue_problem = 1;
inline constexpr int last_catalogue_problem = 21;
// Problems 1 to 20 are built in; 21 is the user's own evaluator.
inline constexpr int last_built_in_problem = 20;
inline constexpr int external_problem = 21;

// A catalogue problem as the loader sets it, for listings and checks.
struct catalogue_entry {
    int number;
    const char* name;
    int dimensions;
    std::vector<double> lower;
    std::vector<double> upper;
    double optimum;
    std::vector<double> optimum_position;  // empty where the catalogue knows none
    double tolerance;
    int tolerance_method;  // 0 where the script's method applies
    double exact_optimum;  // NaN for the user's program
    std::vector<double> exact_minimiser;
};

// Problem 21's dimensions and bounds from the bounds file (dimensions 0:
// the catalogue's own), handed to the catalogue at start-up, and those it
// holds.
void use_external_bounds(const external_bounds_record& bounds);
const external_bounds_record& external_bounds();

// Problem `problem` (1 to 21) of the bench's catalogue, as the loader would
// set it; no record is touched. Another number gives an entry with
// no name and no dimensions.
catalogue_entry describe_problem(int problem);

}  // namespace pso
