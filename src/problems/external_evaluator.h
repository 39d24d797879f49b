#pragma once
#include "problems/exchange_files.h"

namespace pso {

// Problem 21: writes design_vector<i>.txt, runs the user's command through
// the shell in a process group of its own, waits for it and reads
// result_fitness<i>.txt. A failed evaluation (no result, a result that is not
// a number, a failing or timed-out command) is run again up to
// evaluator_retries times, then ends the run.
double evaluate_external(int dimensions, const double* position, int particle_index,
                         const char* command);

// Problem 21 for particles 0..count-1 of the swarm (their current positions),
// with up to max_parallel evaluator commands running at once; values[i]
// receives particle i's value. Exchange files, values and console lines are
// those of evaluate_external called for each particle in index order. A
// max_parallel of 1 or less takes exactly that one-at-a-time path.
void evaluate_external_batch(int dimensions, int count, const char* command, int max_parallel,
                             double* values);

}  // namespace pso
