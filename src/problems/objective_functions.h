#pragma once
#include "problems/suite.h"
#include "run/records.h"

namespace pso {

// The one objective function: the value to minimize at `position` of
// problem `problem` of the suite `problems` and its normalized infeasibility
// (0 for every built-in problem).
evaluation_record evaluate_problem(const suite& problems, int problem, int dimensions, const double* position,
                                   int particle_index, const char* command, int verbose);

int sgn(double x);
// Corana weight of 1-based coordinate i: 1, 1000, 10, 100 repeating up to 516.
int di(int i);

}  // namespace pso
