#pragma once
#include <cstdio>
#include <optional>

#include "run/startup_checks.h"
#include "script/settings.h"

namespace pso {

// The whole run: script, output files, the problem, repeat and iteration
// loops, and the end of the run. Returns the process exit status.
int run_program();

struct start_up {
    std::FILE* script;
    bool stops_later;  // a check says the run would stop
    std::optional<later_stop> stop_at_run_start;  // the fault the first problem meets, if any
    settings values;  // the script's, as read and checked
};

// Opens "script2", warns about it on standard error and runs every check
// that can stop a run before its output files exist; ends the process with
// status 1 on a fatal one. The run's records then hold the script's values.
start_up start_up_checks();

// freerun_pso's particle order: the index starts at 0 in every repeat and is
// advanced before each step, so the first step moves particle 1 (particle 0
// in a swarm of one) and the steps then cycle through the swarm.
int next_particle_index(int p, int particles);

// One pass of a repeat's iteration loop: the craziness test, the counters,
// the updates of the whole swarm (lockstep_pso) or of particle `p`
// (freerun_pso), the flush, the trace lines and the stopping test.
void iterate(int& craziness_counter, int p);

}  // namespace pso
