#pragma once
// The two orders in which a swarm moves, and what follows from the order
// alone: how many loop passes make a sweep over the swarm, and how many
// evaluations a repeat can make.
#include <algorithm>

namespace pso {

// whole_swarm: every particle moves, then is evaluated, then the bests are
// updated, once per iteration. per_particle: one particle moves, is
// evaluated and updates the bests per step, so that a new swarm best steers
// the next particle at once.
enum class UpdateOrder { whole_swarm, per_particle };

// Loop passes in one sweep over the swarm: one iteration moves all of it,
// a particle step one particle.
constexpr int passes_per_sweep(UpdateOrder order, int particles) {
    return order == UpdateOrder::whole_swarm ? 1 : particles;
}

// The most evaluations one repeat can make: its start state and at least one
// pass, and the budget, which is tested after each pass, so that a repeat
// of whole-swarm iterations may go up to a swarm less one past it.
constexpr long long most_evaluations_per_repeat(UpdateOrder order, long long particles, long long budget) {
    return order == UpdateOrder::whole_swarm ? std::max(2 * particles, budget + particles - 1)
                                             : std::max(particles + 1, budget);
}

}  // namespace pso
