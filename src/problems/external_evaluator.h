#pragma once
#include "problems/exchange_files.h"
#include "script/settings.h"

namespace pso {

// How problem 21's evaluations run: how long one may take, how many more
// times a failed one runs, whether persistent workers answer instead of a
// command per evaluation, and the value a failure takes instead of ending
// the run.
struct evaluator_options {
    double timeout = 0;  // seconds; at most 0: no limit
    int retries = 0;
    bool workers = false;
    bool use_failure_value = false;
    double failure_value = 0;
};

// The options the script's evaluator_timeout, evaluator_retries (below 0:
// none), evaluator_protocol and evaluator_failure_value give.
evaluator_options evaluator_options_of(const settings& values);

// The options the evaluations from here on run with; until the first call,
// the defaults.
void use_evaluator_options(const evaluator_options& options);

// Problem 21: writes design_vector<i>.txt, runs the user's command through
// the shell in a process group of its own, waits for it and reads
// result_fitness<i>.txt; with persistent workers, sends the design vector
// line to a worker and reads its answer line instead. A failed evaluation
// (no result, a result that is not a number, a failing or timed-out command
// or worker) is run again up to the options' retries, then ends the run, or
// takes the failure value where the options use one.
double evaluate_external(int dimensions, const double* position, int particle_index,
                         const char* command);

// Problem 21 for particles[0..count-1] (their current positions),
// with up to max_parallel evaluator commands running at once; values[i]
// receives particle i's value. Exchange files, values and console lines are
// those of evaluate_external called for each particle in index order. A
// max_parallel of 1 or less takes exactly that one-at-a-time path.
void evaluate_external_batch(int dimensions, const particle_record* particles, int count, const char* command,
                             int max_parallel, double* values);

// After the last repeat of problem `problem`: the count of evaluations that
// took the failure value goes to standard error (when the options use one),
// and persistent workers are stopped.
void finish_external_problem(int problem);

}  // namespace pso
