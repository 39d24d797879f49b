#pragma once
#include "problems/exchange_files.h"

namespace pso {

// Problem 21: writes design_vector<i>.txt, runs the user's command through
// the shell in a process group of its own, waits for it and reads
// result_fitness<i>.txt; with evaluator_protocol 1, sends the design vector
// line to a persistent worker and reads its answer line instead. A failed
// evaluation (no result, a result that is not a number, a failing or
// timed-out command or worker) is run again up to evaluator_retries times,
// then ends the run, or takes evaluator_failure_value where that is set.
double evaluate_external(int dimensions, const double* position, int particle_index,
                         const char* command);

// Problem 21 for particles[0..count-1] (their current positions),
// with up to max_parallel evaluator commands running at once; values[i]
// receives particle i's value. Exchange files, values and console lines are
// those of evaluate_external called for each particle in index order. A
// max_parallel of 1 or less takes exactly that one-at-a-time path.
void evaluate_external_batch(int dimensions, const particle_record* particles, int count, const char* command,
                             int max_parallel, double* values);

// After the problem's last repeat: the count of evaluations that took the
// failure value goes to standard error (when evaluator_failure_value is
// set), and persistent workers are stopped.
void finish_external_problem();

}  // namespace pso
