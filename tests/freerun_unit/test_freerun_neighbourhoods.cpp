// freerun_pso draws the adaptive topology again after a sweep of P particle
// steps in which the swarm best did not improve, not after every step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>

#include "run/records.h"
#include "support/run_state.h"
#include "swarm/neighbourhood.h"
#include "swarm/random.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

// The problem's particles, as the swarm's neighbourhoods are handed them.
std::span<const pso::particle_record> particles() { return state.first(test_support::problem_data.amount_of_particles); }

TEST(FreerunNeighbourhoods, AdaptiveTopologyIsDrawnAgainAfterASweepWithoutImprovement) {
    ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator));
    test_support::reset_run_state();
    test_support::problem_data.amount_of_particles = 3;
    test_support::problem_data.problem_dimensions = 1;
    pso::settings values;
    values.topology = pso::adaptive_random;  // K = 3 by default: 9 draws
    state.values = values;
    pso::swarm_neighbourhoods& hood = state.hood;
    hood = pso::swarm_state(values).hood;
    auto draws_so_far = [] {
        const int next = pso::next_random();
        std::srand(1);
        for (int k = 0; k < 200; ++k)
            if (std::rand() == next) return k;
        return -1;
    };
    // Steps made before the check. The first sweep (steps 1 to 3) never
    // improves, so step 4 draws again; the second (steps 4 to 6) improves
    // at step 5 or not, and step 7 draws again only if not.
    struct Case {
        int steps;
        bool second_sweep_improves;
        int draws;
    };
    for (const Case c : {Case{3, false, 9}, Case{4, false, 18}, Case{6, true, 18}, Case{7, true, 18},
                         Case{7, false, 27}}) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps");
        pso::seed_random(1);
        pso::start_neighbourhoods(hood, test_support::problem_data, particles());  // the start state's draws
        for (int step = 1; step <= c.steps; ++step) {
            pso::before_velocity_update(hood, test_support::problem_data, particles());
            if (step == 5 && c.second_sweep_improves) pso::note_swarm_best_improved(hood);
        }
        EXPECT_EQ(draws_so_far(), c.draws);
    }
}

}  // namespace
