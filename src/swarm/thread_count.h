#pragma once
#include "problems/suite.h"
#include "run/records.h"

namespace pso {

// Threads a whole-swarm pass of `count` particles uses: up to
// `parallel_evaluations` (and no more than the cores) for a built-in problem
// of `problems` in lockstep_pso when the work is worth it, else 1 (the pass
// stays on the calling thread).
int built_in_threads(const suite& problems, const problem_record& problem, int parallel_evaluations, int count);

}  // namespace pso
