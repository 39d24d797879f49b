/*
 * Storage for the output names and streams that rows of the table in output_files.h point to.
 */
#include "run/records.h"

namespace pso {

char f_solution_output[NAME_LENGTH];
char f_history_output[NAME_LENGTH];
char f_best_history_output[NAME_LENGTH];
char f_converged_history_output[NAME_LENGTH];
char f_unconverged_history_output[NAME_LENGTH];
char f_distance_output[NAME_LENGTH];
char f_parameter_output[NAME_LENGTH];
char f_diversity_output[NAME_LENGTH];

// Static storage starts these null, which the table reads as closed.
std::FILE* solution_file;
std::FILE* parameter_file;
std::FILE* history_file;
std::FILE* best_history_file;
std::FILE* converged_history_file;
std::FILE* unconverged_history_file;
std::FILE* distance_file;
std::FILE* diversity_file;

}  // namespace pso
