#pragma once
#include <cstdio>

namespace pso {

// The solution file: a header per problem, a block per ended repeat, and
// the statistics over the converged repeats.
void write_outputfile_header(std::FILE* solution);
void write_outputfile(std::FILE* solution, int repeat_index);

// Console report of a repeat that its own stopping rule ended.
void display_results();

// End of a problem: statistics, their two reports and the history copies.
void report_problem_statistics(std::FILE* solution);

}  // namespace pso
