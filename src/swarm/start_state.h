#pragma once
#include "run/records.h"

namespace pso {

struct swarm_state;

// The start of every repeat, in this order: random velocities (also drawn
// afresh on each craziness event), the start inertia, the first evaluation
// of every particle with the first bests, and the velocity limits; the
// bests and the limits into the swarm's record of the run.
void initialize_particle_velocities(swarm_state& swarm, const problem_record& problem);
void initialize_particle_inertia_values(swarm_state& swarm, const problem_record& problem);
// The first evaluations also start the swarm's neighbourhoods.
void initialize_particle_function_values(swarm_state& swarm, const problem_record& problem);
void initialize_swarm_max_velocity(const swarm_state& swarm, const problem_record& problem);

}  // namespace pso
