#pragma once
#include <cstdio>
#include <vector>

#include "run/records.h"
#include "run/run_state.h"

namespace pso {

// The last line a trace wrote, kept as text with the values it shows: the
// swarm best often stays the same from one iteration to the next. Each
// trace keeps its own.
struct trace_line {
    bool formed = false;  // a line of no values is a line too: "\n"
    std::vector<char> text;
    std::vector<double> values;
};

// History file: a marked block of swarm-best values per repeat, for repeat
// `repeat_number` (from 1) of the problem numbered `problem_number`.
void write_history_start_marker(int problem_number, int repeat_number);
// The line of `value`, the swarm best; `last` is the line written before.
void write_history_value(trace_line& last, double value);
void write_history_end_marker(int problem_number, int repeat_number);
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
void copy_problem_histories(const run_view& run);

// Parameter trace: the start positions of a repeat, and the swarm best
// position after every iteration (`best_position`, the run's swarm
// record's), in the problem's `dimensions`.
void write_initial_positions_dump(population_view points, int dimensions);
void write_parameter_line(trace_line& last, const double* best_position, int dimensions);

// Appends the script, byte for byte, to the solution file between banners.
void copy_script(std::FILE* script, std::FILE* solution);

}  // namespace pso
