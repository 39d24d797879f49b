#pragma once
// Build limits and update order of lockstep_pso: the whole swarm moves, then
// the bests are updated, once per iteration.
#include "run/update_order.h"

namespace pso {
inline constexpr int MAX_DIMENSIONS = 200;
inline constexpr UpdateOrder update_order = UpdateOrder::whole_swarm;
}  // namespace pso
