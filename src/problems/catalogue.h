#pragma once
#include <vector>

namespace pso {

inline constexpr int first_catalogue_problem = 1;
inline constexpr int last_catalogue_problem = 21;
// Problems 1 to 20 are built in; 21 is the user's own evaluator.
inline constexpr int last_built_in_problem = 20;
inline constexpr int external_problem = 21;

// The script's problem_suite: the bench's own catalogue, or the 24
// noiseless BBOB functions (problem numbers are then function ids).
inline constexpr int catalogue_suite = 0;
inline constexpr int bbob_suite = 1;

// The highest valid problem number of the script's suite.
int last_suite_problem();

// Loads problem `problem` of the script's suite into problem_data; any other
// number is reported and leaves problem_data as it was.
void initialize_problem_set_variables(int problem);

// The test function's name of a problem of the script's suite, or nullptr
// for a number outside it.
const char* problem_name(int problem);

// Whether a swarm pass may spread evaluations of `problem` over threads.
bool threads_may_evaluate(int problem);

// Rough cost of one evaluation of `problem` in `dimensions`, in coordinates
// worked through: the forms of most catalogue problems read a fixed number
// of them whatever the dimension count.
int evaluation_cost(int problem, int dimensions);

// Whether `problem` of the script's suite is the user's own program.
bool is_external_problem(int problem);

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

// Problem `problem` (1 to 21) of the bench's catalogue, as the loader would
// set it; problem_data is not touched. Another number gives an entry with
// no name and no dimensions.
catalogue_entry describe_problem(int problem);

}  // namespace pso
