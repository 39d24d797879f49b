#pragma once
#include <cstdio>

namespace pso {

// Places every particle at the start of a repeat: uniformly at random, on a
// Latin hypercube or from the position file (freerun_pso: uniform only).
void initialize_particle_positions();

// A uniform point of dimension d's bounds from one draw: the random
// placement and the respawn of a coordinate that left its bounds.
double draw_uniform_coordinate(int d);

// Reads `particles` lines of `dimensions` comma-separated fields into
// `table` (row-major, `dimensions` entries per particle). Returns 0 when the
// file holds them all, else the 1-based number of the first faulty line.
int read_initial_positions(std::FILE* file, int dimensions, int particles, double* table);

// The placement's fatal messages (lockstep_pso), each with exit status 1: an
// unknown method, a position file that cannot be opened, and the first
// faulty line of one.
[[noreturn]] void stop_on_placement_method();
[[noreturn]] void stop_on_missing_position_file();
[[noreturn]] void stop_on_malformed_position_file(int line);

}  // namespace pso
