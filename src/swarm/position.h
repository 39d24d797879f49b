#pragma once

namespace pso {

// Moves particles by their velocities and applies the bounds method;
// whole swarm, or one particle.
void update_particle_position();
void update_particle_position(int i);

}  // namespace pso
