#pragma once
// The records of a run, under their names: the problem searched, the
// swarm's best, a particle, a repeat's result, an evaluation. Their owners
// hand them to the parts that read them (the harness the problem, the
// swarm record and the results, the swarm optimizer its particles); what
// stays process-wide below says why.
#include <cstdio>

#include "run/limits.h"
#include "run/program_profile.h"

namespace pso {

struct problem_record {
    int problem_number;
    int problem_dimensions;
    int problem_repeats;
    int position_initialization_method;
    int stopping_method;
    int bounds_method;
    int modification;
    int amount_of_particles;
    int no_improvement_stop;
    double no_improvement_tolerance;
    double lowerbound[MAX_DIMENSIONS];
    double upperbound[MAX_DIMENSIONS];
    double initial_velocity;
    double final_velocity;
    int velocity_change_end;
    double initial_lambda;
    double final_lambda;
    int lambda_change_end;
    double initial_inertia;
    double final_inertia;
    int inertia_change_end;
    double inertia_stop;
    double personal_scaler;
    double group_scaler;
    int limit_max_velocity;
    int tolerance_method;
    double tolerance;
    double solution_value;
    double solution_coordinates[MAX_DIMENSIONS];
    int max_function_evaluations;
    int wait_for_improvement;
    double inertia_reduction_fraction;
    double velocity_reduction_fraction;
    double velocity_stop;
    double allowable_infeasability;
};

struct swarm_record {
    double best_value;
    double best_position[MAX_DIMENSIONS];
    double max_velocity[MAX_DIMENSIONS];
    double best_infeasibility;
    int function_evaluations;
    int converged_runs;
    double target_value;
};

struct particle_record {
    double position[MAX_DIMENSIONS];
    double velocity[MAX_DIMENSIONS];
    double inertia;
    double function_value;
    double best_function_value;
    double infeasibility;
    double best_position[MAX_DIMENSIONS];
    int constraint_violated;
};

struct run_record {
    int evaluations;
    double infeasibility;
    double fitness;
    double position[MAX_DIMENSIONS];
    int converged;
};

struct evaluation_record {
    double value;
    double infeasibility;
};

// Output file names, formed when the run starts. Process-wide with the
// streams below: the end of an interrupted run names the file whose sync
// failed, and the write checks name the file that failed.
extern char f_solution_output[NAME_LENGTH];
extern char f_history_output[NAME_LENGTH];
extern char f_best_history_output[NAME_LENGTH];
extern char f_converged_history_output[NAME_LENGTH];
extern char f_unconverged_history_output[NAME_LENGTH];
extern char f_distance_output[NAME_LENGTH];
extern char f_parameter_output[NAME_LENGTH];
extern char f_diversity_output[NAME_LENGTH];

// Open output streams (null while closed). Process-wide because the end of
// an interrupted run syncs them from wherever the interrupt is taken, and
// exit() flushes what is left open.
extern std::FILE* solution_file;
extern std::FILE* parameter_file;
extern std::FILE* history_file;
extern std::FILE* best_history_file;
extern std::FILE* converged_history_file;
extern std::FILE* unconverged_history_file;
extern std::FILE* distance_file;
extern std::FILE* diversity_file;

}  // namespace pso
