#pragma once

namespace pso {

// --check: reads "script2" and runs every start-up check of a run, reports
// what would stop the run later and the problems it would run; creates no
// file. Returns 0 when the run would start, 1 when it would stop.
int check_script();

}  // namespace pso
