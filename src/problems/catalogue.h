#pragma once
#include <vector>

namespace pso {

inline constexpr int first_catalogue_problem = 1;
inline constexpr int last_catalogue_problem = 21;
// Problems 1 to 20 are built in; 21 is the user's own evaluator.
inline constexpr int last_built_in_problem = 20;
inline constexpr int external_problem = 21;

// Loads problem `problem` (1 to 21) into problem_data; any other number is
// reported and leaves problem_data as it was.
void initialize_problem_set_variables(int problem);

// The test function's name of a catalogue problem, or nullptr for a number
// outside the catalogue.
const char* problem_name(int problem);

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
};

// Runs the loader for `problem` (1 to 21) and reads back what it set;
// problem_data is left as it was.
catalogue_entry describe_problem(int problem);

}  // namespace pso
