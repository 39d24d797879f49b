#pragma once

namespace pso {

// The whole run: script, output files, the problem, repeat and iteration
// loops, and the end of the run. Returns the process exit status.
int run_program();

}  // namespace pso
