#pragma once
#include <cstdio>

namespace pso {

// The solution file: a header per problem, a block per ended repeat, and
// the statistics over the converged repeats.
void write_outputfile_header(std::FILE* solution);
void write_outputfile(std::FILE* solution, int repeat_index);

// Console report of a repeat that its own stopping rule ended.
void display_results();

// End of a problem: the statistics over its converged repeats and their
// console report; their block in the solution file; the two together.
void summarize_problem();
void write_problem_statistics(std::FILE* solution);
void report_problem_statistics(std::FILE* solution);
// Once every writer has taken the problem's results: the converged flags
// and count start again for the next problem.
void end_problem_results();

}  // namespace pso
