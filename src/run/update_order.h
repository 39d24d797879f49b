#pragma once

namespace pso {
// whole_swarm: lockstep_pso; per_particle: freerun_pso.
enum class UpdateOrder { whole_swarm, per_particle };
}  // namespace pso
