#pragma once

namespace pso {

// Moves particles by their velocities and applies the bounds method;
// whole swarm, or one particle.
void update_particle_position();
void update_particle_position(int i);

// Whether moving a particle may draw random numbers (respawn), which ties
// the moves of a swarm to particle order.
bool position_update_draws();

}  // namespace pso
