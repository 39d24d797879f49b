#pragma once
// What tells the two programs apart. The sources are one library; each
// program's entry hands its profile to program_main, and everything that
// differs between the programs reads it from there.
#include "run/update_order.h"

namespace pso {

// The most dimensions any program takes: the length of every per-dimension
// array. A program's own limit is its profile's `max_dimensions`.
inline constexpr int MAX_DIMENSIONS = 1000;

struct program_profile {
    const char* name;  // as the user calls the program
    UpdateOrder update_order;
    int max_dimensions;  // the build limit on problem_dimensions, at most MAX_DIMENSIONS
    // position_initialization_method picks the placement (1 to 3) and the
    // start positions are dumped to "pso_init_positions"; otherwise every
    // repeat places its particles uniformly at random.
    bool chooses_placement;
    // parallel_evaluations may run a pass's evaluations side by side
    // (threads, or evaluator commands of problem 21 at once).
    bool evaluates_side_by_side;
    // The start state's history value line and the parameter trace's dump
    // of the start positions.
    bool traces_start_state;
    // The console's and the solution file's few differences.
    bool echoes_tolerance_method;        // "\ntolerance method = %i" before the tolerance lines
    bool reports_budget_stop;            // "\nstopped on max FE's, ..." after such a repeat
    bool shows_average_fitness;          // "\nAverage converged fitness value = %f" on the console
    bool times_unsolved_problem;         // the wall clock line after "Solution not found"
    bool warns_undefined_bounds_method;  // "\nUndefined bounds metod" at every step
    const char* tolerance_method_fault;  // the fatal line of a tolerance_method other than 1 or 2
    const char* best_coordinate_line;    // a coordinate of the best repeat in the statistics block
    const char* update_order_help;       // --help's sentence on the update order
};

inline constexpr program_profile lockstep_pso_profile{
    .name = "lockstep_pso",
    .update_order = UpdateOrder::whole_swarm,
    .max_dimensions = 200,
    .chooses_placement = true,
    .evaluates_side_by_side = true,
    .traces_start_state = true,
    .echoes_tolerance_method = true,
    .reports_budget_stop = true,
    .shows_average_fitness = true,
    .times_unsolved_problem = true,
    .warns_undefined_bounds_method = false,
    .tolerance_method_fault = "\nIncorrect tolerance method specification, aborting \n",
    .best_coordinate_line = "\nx[%i]                          = %+3.5f",
    .update_order_help = "The whole swarm moves, then the best positions are updated, once per iteration.\n\n",
};

inline constexpr program_profile freerun_pso_profile{
    .name = "freerun_pso",
    .update_order = UpdateOrder::per_particle,
    .max_dimensions = 1000,
    .chooses_placement = false,
    .evaluates_side_by_side = false,
    .traces_start_state = false,
    .echoes_tolerance_method = false,
    .reports_budget_stop = false,
    .shows_average_fitness = false,
    .times_unsolved_problem = false,
    .warns_undefined_bounds_method = true,
    .tolerance_method_fault = "\nIncorrect tolerance method specification !",
    .best_coordinate_line = "\nx[%i]                          = %12e",
    .update_order_help = "One particle at a time moves, is evaluated and updates the bests.\n\n",
};

static_assert(lockstep_pso_profile.max_dimensions <= MAX_DIMENSIONS);
static_assert(freerun_pso_profile.max_dimensions <= MAX_DIMENSIONS);

// The profile of the running program. Process-wide, as the run's settings
// are: program_main sets it before anything else runs, and a program that
// links the library for its pieces (a test, a benchmark) sets the one it
// means the same way.
extern const program_profile* running_profile;
inline const program_profile& running_program() { return *running_profile; }
inline void run_as(const program_profile& profile) { running_profile = &profile; }

}  // namespace pso
