#pragma once
#include "run/records.h"

namespace pso {

struct swarm_state;

// Inertia and velocity-limit schedules chosen by `modification`: the whole
// swarm's inertia, or (freerun_pso) the inertia of the particle just moved;
// the velocity limits of every dimension either way.
void update_inertia_max_velocity(swarm_state& swarm, const problem_record& problem);
void update_inertia_max_velocity(swarm_state& swarm, const problem_record& problem, int i);

}  // namespace pso
