#pragma once
#include "run/records.h"

namespace pso {

struct swarm_state;

// Moves particles by their velocities and applies the bounds method;
// whole swarm, or one particle.
void update_particle_position(swarm_state& swarm, const problem_record& problem);
void update_particle_position(swarm_state& swarm, const problem_record& problem, int i);

// Whether moving a particle may draw random numbers (respawn), which ties
// the moves of a swarm to particle order.
bool position_update_draws(const problem_record& problem);

}  // namespace pso
