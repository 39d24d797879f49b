#pragma once
#include <cstdio>

#include "run/records.h"
#include "run/run_state.h"

namespace pso {

// The solution file: a header per problem, a block per ended repeat, and
// the statistics over the converged repeats. The header's labels take the
// band of the run's swarm record `record`.
void write_outputfile_header(std::FILE* solution, const problem_record& problem, const swarm_record& record);
// The block of repeat `repeat_index` (from 0), whose record is `repeat`.
void write_outputfile(std::FILE* solution, const problem_record& problem, const run_record& repeat, int repeat_index);

// Console report of a repeat that its own stopping rule ended, from the
// run's swarm record `record`.
void display_results(const problem_record& problem, const swarm_record& record);

// End of a problem: the statistics over its converged repeats into `state`
// and their console report; their block in the solution file; the two
// together.
void summarize_problem(const problem_record& problem, run_state& state);
void write_problem_statistics(std::FILE* solution, const run_view& run);
void report_problem_statistics(std::FILE* solution, const run_view& run, run_state& state);
// Once every writer has taken the problem's results: the converged flags
// and count start again for the next problem.
void end_problem_results(const problem_record& problem, run_state& state);

}  // namespace pso
