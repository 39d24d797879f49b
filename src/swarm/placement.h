#pragma once
#include <cstdio>

#include "run/input_files.h"
#include "run/records.h"

namespace pso {

struct swarm_state;

// Places every particle at the start of a repeat: uniformly at random, on a
// Latin hypercube or from the position file (freerun_pso: uniform only).
void initialize_particle_positions(swarm_state& swarm, const problem_record& problem);

// A uniform point of dimension d's bounds from one draw: the random
// placement and the respawn of a coordinate that left its bounds.
double draw_uniform_coordinate(const problem_record& problem, int d);

// Reads `particles` lines of `dimensions` comma-separated fields into
// `table` (row-major, `dimensions` entries per particle), each field one
// finite number with white space around it allowed. Returns 0 when the file
// holds them all, else the 1-based number of the first faulty line. Fields
// after the first `dimensions` of a line are not read; `extra_values_line`,
// when given, receives the number of the first line that has any (0: none).
int read_initial_positions(std::FILE* file, int dimensions, int particles, double* table,
                           int* extra_values_line = nullptr);

// The placement's fatal messages (lockstep_pso), each with exit status 1: an
// unknown method, a position file (`filename`) that cannot be opened, and
// the first faulty line of one (`attempt` says why it could not be opened).
[[noreturn]] void stop_on_placement_method();
[[noreturn]] void stop_on_missing_position_file(const char* filename, const input_file& attempt);
[[noreturn]] void stop_on_malformed_position_file(int line);

}  // namespace pso
