#pragma once

namespace pso {

// The whole run: script, output files, the problem, repeat and iteration
// loops, and the end of the run. Returns the process exit status.
int run_program();

// One pass of a repeat's iteration loop: the craziness test, the counters,
// the updates of the whole swarm (lockstep_pso) or of particle `p`
// (freerun_pso), the flush, the trace lines and the stopping test.
void iterate(int& craziness_counter, int p);

}  // namespace pso
