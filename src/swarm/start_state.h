#pragma once

namespace pso {

struct swarm_neighbourhoods;

// The start of every repeat, in this order: random velocities (also drawn
// afresh on each craziness event), the start inertia, the first evaluation
// of every particle with the first bests, and the velocity limits.
void initialize_particle_velocities();
void initialize_particle_inertia_values();
// The first evaluations also start the swarm's neighbourhoods.
void initialize_particle_function_values(swarm_neighbourhoods& hood);
void initialize_swarm_max_velocity();

}  // namespace pso
