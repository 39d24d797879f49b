// The 2011 standard's neighbourhood (adaptive random links) and its walls
// (confinement), each on hand-made cases and, for the links, their
// frequency on a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "run/method_codes.h"
#include "run/records.h"
#include "swarm/neighbourhood.h"
#include "swarm/position.h"
#include "swarm/random.h"
#include "support/run_state.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

using Lists = std::vector<std::vector<int>>;

TEST(AdaptiveLinks, OneFractionPerOrderedPairTheInformedParticleOutside) {
    ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator));
    // q = 1 - (1 - 1/2)^1 = 1/2. glibc from seed 1: 1804289383 / RAND_MAX
    // = 0.84 (0 not informed by 1), 846930886 / RAND_MAX = 0.39 (1 informed by 0).
    EXPECT_EQ(pso::adaptive_link_probability(2, 1), 0.5);
    pso::seed_random(1);
    EXPECT_EQ(pso::adaptive_link_informants(2, 1), (Lists{{0}, {0, 1}}));
    EXPECT_EQ(pso::next_random(), 1681692777);  // two draws, no more
    // One particle: itself, nothing drawn.
    pso::seed_random(1);
    EXPECT_EQ(pso::adaptive_link_informants(1, 3), (Lists{{0}}));
    EXPECT_EQ(pso::next_random(), 1804289383);
}

TEST(AdaptiveLinks, LinksComeAtTheirProbabilityAndEveryParticleInformsItself) {
    // The standard's swarm: P = 40, K = 3, q = 0.0731406.
    const double q = pso::adaptive_link_probability(40, 3);
    EXPECT_NEAR(q, 0.0731406, 1e-7);
    pso::seed_random(2011);
    long links = 0;
    long self_only = 0;
    constexpr int draws = 400;
    for (int k = 0; k < draws; ++k) {
        const Lists lists = pso::adaptive_link_informants(40, 3);
        for (int s = 0; s < 40; ++s) {
            const std::vector<int>& list = lists[s];
            ASSERT_TRUE(std::is_sorted(list.begin(), list.end()));
            ASSERT_NE(std::find(list.begin(), list.end(), s), list.end());
            links += static_cast<long>(list.size()) - 1;
            self_only += list.size() == 1;
        }
    }
    // 624 000 pairs: the frequency lies within a few standard errors (3.3e-4) of q.
    EXPECT_NEAR(static_cast<double>(links) / (draws * 40.0 * 39.0), q, 0.0015);
    // About (1 - q)^39 = 5 % of the particles are informed by themselves only.
    EXPECT_NEAR(static_cast<double>(self_only) / (draws * 40.0), std::pow(1 - q, 39), 0.01);
}

struct WallCase {
    const char* what;
    double x, v, lower, upper;
    double x_after, v_after;
};

TEST(Confinement, AWallHitSetsTheBoundAndHalvesTheVelocityBackwards) {
    const WallCase cases[] = {
        {"inside", 0.5, 1.0, -2, 2, 1.5, 1.0},
        {"onto the upper bound", 1.0, 1.0, -2, 2, 2.0, 1.0},
        {"past the upper bound", 1.0, 3.0, -2, 2, 2.0, -1.5},
        {"past the lower bound", -1.0, -4.0, -2, 2, -2.0, 2.0},
        {"a box of one point", 0.0, 1.0, 0, 0, 0.0, -0.5},
    };
    for (const WallCase& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::reset_run_state();
        test_support::problem_data.problem_dimensions = 1;
        test_support::problem_data.amount_of_particles = 1;
        test_support::problem_data.bounds_method = pso::confinement;
        test_support::problem_data.lowerbound[0] = c.lower;
        test_support::problem_data.upperbound[0] = c.upper;
        state.particles[0].position[0] = c.x;
        state.particles[0].velocity[0] = c.v;
        EXPECT_FALSE(pso::position_update_draws(test_support::problem_data));
        pso::update_particle_position(state, test_support::problem_data);
        EXPECT_EQ(state.particles[0].position[0], c.x_after);
        EXPECT_EQ(state.particles[0].velocity[0], c.v_after);
    }
    // A rule that places the particle itself (bare bones) outside the box:
    // the bound, and the step it took halved backwards.
    test_support::reset_run_state();
    state.values.velocity_rule = 3;
    test_support::problem_data.problem_dimensions = 1;
    test_support::problem_data.bounds_method = pso::confinement;
    test_support::problem_data.lowerbound[0] = -1;
    test_support::problem_data.upperbound[0] = 1;
    state.particles[0].position[0] = 3.0;
    state.particles[0].velocity[0] = 2.5;
    pso::update_particle_position(state, test_support::problem_data, 0);
    EXPECT_EQ(state.particles[0].position[0], 1.0);
    EXPECT_EQ(state.particles[0].velocity[0], -1.25);
    state.values.velocity_rule = 0;
}

}  // namespace
