#pragma once
// The swarm as a search method of the run harness, in either update order,
// over the same rules (velocity, move, evaluation, bests, schedules).
#include <memory>

#include "run/optimizer.h"
#include "run/update_order.h"
#include "script/settings.h"
#include "swarm/swarm_state.h"

namespace pso {

// The swarm method of either order, its state (the particles) open to
// those who set it by hand.
class swarm_search : public optimizer {
public:
    swarm_state& state() { return state_; }

protected:
    explicit swarm_search(const settings& values) : state_(values) {}
    swarm_state state_;  // the settings' copy among it
};

// `values`: the script's settings, as the run started; the method keeps its
// own copy.
std::unique_ptr<swarm_search> make_swarm_optimizer(UpdateOrder order, const settings& values);

// The per-particle order's particle index: it starts at 0 in every repeat
// and is advanced before each step, so the first step moves particle 1
// (particle 0 in a swarm of one) and the steps then cycle through the swarm.
int next_particle_index(int p, int particles);

}  // namespace pso
