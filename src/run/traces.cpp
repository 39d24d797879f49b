#include "run/traces.h"

#include <cstring>

#include "run/records.h"

namespace pso {
namespace {
// Reads of the history and the script take at most this many characters.
constexpr int chunk_length = 80;
}  // namespace

void write_history_start_marker() {
    std::fprintf(history_file, "#start#%i&%i", problem_data.problem_number, problem_iteration + 1);
}

void write_history_value() { std::fprintf(history_file, "\n%24.12f", comm_data.best_value); }

void write_history_end_marker() {
    std::fprintf(history_file, "\n#end#%i&%i\n", problem_data.problem_number, problem_iteration + 1);
}

void copy_fitness_history(std::FILE* history, std::FILE* destination, int problem, int repeat) {
    bool copying = false;
    std::rewind(history);
    std::fprintf(destination, "#--------- Start problem %3i, iteration %4i -------------\n", problem, repeat);
    char start_pattern[64];
    char end_pattern[64];
    std::snprintf(start_pattern, sizeof start_pattern, "#start#%i&%i\n", problem, repeat);
    std::snprintf(end_pattern, sizeof end_pattern, "#end#%i&%i\n", problem, repeat);
    char chunk[chunk_length + 1];
    while (std::fgets(chunk, sizeof chunk, history) != nullptr) {
        if (std::strcmp(chunk, start_pattern) == 0) {
            copying = true;
        } else if (std::strcmp(chunk, end_pattern) == 0) {
            copying = false;
        } else if (copying) {
            std::fputs(chunk, destination);
        }
    }
    std::fprintf(destination, "#--------- End   problem %3i, iteration %4i -------------\n", problem, repeat);
    std::fseek(history, 0, SEEK_END);
}

void write_initial_positions_dump() {
    std::fprintf(parameter_file, "Begin initial particle positions dump\n ");
    for (int k = 0; k < problem_data.amount_of_particles; ++k) {
        std::fprintf(parameter_file, "\nParticle %i\n", k + 1);
        for (int d = 0; d < problem_data.problem_dimensions; ++d)
            std::fprintf(parameter_file, "%f ", particle[k].position[d]);
    }
    std::fprintf(parameter_file, "\nEnd initial particle positions dump\n");
}

void write_parameter_line() {
    const int dims = problem_data.problem_dimensions;
    for (int d = 0; d < dims; ++d) parameter_coordinates[d] = comm_data.best_position[d];
    for (int d = 0; d < dims; ++d) std::fprintf(parameter_file, "%f ", parameter_coordinates[d]);
    std::fprintf(parameter_file, "\n");
}

void copy_script(std::FILE* script, std::FILE* solution) {
    std::rewind(script);
    std::fprintf(solution, "\n\n--------------- Start script file --------------\n");
    char chunk[chunk_length + 1];
    // Raw chunks keep the copy exact, long lines and stray NUL bytes included.
    size_t n;
    while ((n = std::fread(chunk, 1, chunk_length, script)) > 0) std::fwrite(chunk, 1, n, solution);
    std::fprintf(solution, "\n\n---------------- End script file ---------------\n");
}

}  // namespace pso
