#pragma once
#include <cstdio>

#include "run/optimizer.h"

namespace pso {

// History file: a marked block of swarm-best values per repeat.
void write_history_start_marker();
void write_history_value();
void write_history_end_marker();
// Ends the last line of a repeat's block that an interrupt leaves open.
void end_open_history_line();

// From now on the writers below keep an index of the blocks of `history`.
void start_history_index(std::FILE* history);

// Copies the value lines of repeat `repeat` of problem `problem` out of the
// history file between two banners; leaves the history stream at its end.
void copy_fitness_history(std::FILE* history, std::FILE* destination, int problem, int repeat);
// The same copy without the banners, reading the history file from its start.
void scan_fitness_history(std::FILE* history, std::FILE* destination, int problem, int repeat);

// End of a problem with a converged repeat: the best repeat's history, and
// with split_history_output 1 every repeat's, copied out of the history file.
void copy_problem_histories();

// Parameter trace: the start positions of a repeat, and the swarm best
// position after every iteration.
void write_initial_positions_dump(const population_view& points);
void write_parameter_line();

// Appends the script, byte for byte, to the solution file between banners.
void copy_script(std::FILE* script, std::FILE* solution);

}  // namespace pso
