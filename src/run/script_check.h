#pragma once
#include <cstdio>

namespace pso {

// --check: reads "script2" and runs every start-up check of a run, reports
// what would stop the run later and the problems it would run; creates no
// file. Returns 0 when the run would start, 1 when it would stop.
int check_script();

// --evaluate: with the problem settings of "script2" (suite, first_problem,
// dimension, instance), writes for each line of coordinates in `input` the
// objective value in %.17g and the infeasibility. A wrong line is reported
// on standard error with its number: status 2. Problem 21 is not evaluated.
int evaluate_points(std::FILE* input);

}  // namespace pso
