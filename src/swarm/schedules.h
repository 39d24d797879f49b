#pragma once

namespace pso {

// Inertia and velocity-limit schedules chosen by `modification`: the whole
// swarm's inertia, or (freerun_pso) the inertia of the particle just moved;
// the velocity limits of every dimension either way.
void update_inertia_max_velocity();
void update_inertia_max_velocity(int i);

}  // namespace pso
