#pragma once
// Build limits and update order of freerun_pso: one particle moves, is
// evaluated and compared per step, so a new swarm best steers the next one.
#include "run/update_order.h"

namespace pso {
inline constexpr int MAX_DIMENSIONS = 1000;
inline constexpr UpdateOrder update_order = UpdateOrder::per_particle;
}  // namespace pso
