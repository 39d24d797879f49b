#pragma once
// The swarm as a search method of the run harness, in either update order,
// over the same rules (velocity, move, evaluation, bests, schedules).
#include <memory>

#include "run/optimizer.h"
#include "run/update_order.h"
#include "script/settings.h"

namespace pso {

// `values`: the script's settings, as the run started; the method keeps its
// own copy.
std::unique_ptr<optimizer> make_swarm_optimizer(UpdateOrder order, const settings& values);

// The per-particle order's particle index: it starts at 0 in every repeat
// and is advanced before each step, so the first step moves particle 1
// (particle 0 in a swarm of one) and the steps then cycle through the swarm.
int next_particle_index(int p, int particles);

}  // namespace pso
