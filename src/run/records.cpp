#include "run/records.h"

namespace pso {

problem_record problem_data;
swarm_record comm_data;
particle_record particle[MAX_PARTICLES];
run_record result[MAX_RUNS];
evaluation_record function_result;

int split_history_output;
int verbose_level;
int first_problem;
int last_problem;
int use_craziness;
int craziness_period;
int random_seed;
double velocity_fraction;
char output_prefix[NAME_LENGTH];
char posinit_filename[NAME_LENGTH];
char executable_filename[NAME_LENGTH];
int parallel_evaluations = 1;
int problem_instance = 1;
int topology;
int neighbourhood_size;
bool neighbourhood_size_given;

char f_solution_output[NAME_LENGTH];
char f_history_output[NAME_LENGTH];
char f_best_history_output[NAME_LENGTH];
char f_converged_history_output[NAME_LENGTH];
char f_unconverged_history_output[NAME_LENGTH];
char f_distance_output[NAME_LENGTH];
char f_parameter_output[NAME_LENGTH];
char f_diversity_output[NAME_LENGTH];

std::FILE* solution_file;
std::FILE* parameter_file;
std::FILE* history_file;
std::FILE* best_history_file;
std::FILE* converged_history_file;
std::FILE* unconverged_history_file;
std::FILE* distance_file;
std::FILE* diversity_file;

int test_problem;
int problem_iteration;
int found_solution_flag;
int no_improvement;
int no_improvement_iteration;

std::time_t start_time;
std::time_t end_time;
int wall_clock_time;

double average_swarm_best;
double average_evals;
double standard_deviation;
double best_result;
int best_result_number;
int best_iterations;
double best_NI;
double best_coordinates[MAX_DIMENSIONS];

double parameter_coordinates[MAX_DIMENSIONS];
double constriction_factor;

}  // namespace pso
