#pragma once

namespace pso {

// New velocities from the old ones, the pull towards the personal best and
// the pull towards the swarm best; whole swarm, or one particle.
void update_particle_velocity();
void update_particle_velocity(int i);

}  // namespace pso
