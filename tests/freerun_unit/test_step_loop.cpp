// The freerun step as the driver runs it: craziness counted in particle
// steps, and a new swarm best steering the very next particle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "run/harness.h"
#include "run/records.h"
#include "support/loop_fixture.h"

namespace {

class StepLoop : public testing::Test {
protected:
    void SetUp() override { pso::solution_file = std::tmpfile(); }
    void TearDown() override {
        std::fclose(pso::solution_file);
        pso::solution_file = nullptr;
    }
};

TEST(StepOrder, EveryRepeatStartsWithParticleOneAndCycles) {
    const struct {
        int particles;
        std::vector<int> order;
    } cases[] = {{1, {0, 0, 0}}, {2, {1, 0, 1, 0}}, {4, {1, 2, 3, 0, 1, 2}}};
    for (const auto& c : cases) {
        std::vector<int> order;
        int p = 0;
        for (std::size_t k = 0; k < c.order.size(); ++k) order.push_back(p = pso::next_particle_index(p, c.particles));
        EXPECT_EQ(order, c.order) << c.particles << " particles";
    }
}

TEST_F(StepLoop, CrazinessRedrawsBeforeSteps5_9_13WithPeriod3) {
    test_support::prepare_loop(4);
    test_support::set_run_setting(&pso::settings::use_craziness, 1);
    test_support::set_run_setting(&pso::settings::craziness_period, 3);
    std::vector<int> redrawn;
    const auto search = test_support::loop_search(pso::UpdateOrder::per_particle);
    test_support::harness_run run(search.get());
    const pso::particle_record* particle = search->state().particles.get();
    for (int k = 1; k <= 14; ++k) {
        // A redraw changes every particle; particle 3 moves at step 3 only.
        const double before = particle[3].velocity[0];
        run.step(*search);
        if (particle[3].velocity[0] != before) redrawn.push_back(k);
    }
    EXPECT_EQ(redrawn, (std::vector<int>{5, 9, 13}));
    EXPECT_EQ(test_support::comm_data.function_evaluations, 14);
}

TEST_F(StepLoop, ANewSwarmBestSteersTheVeryNextParticle) {
    test_support::prepare_loop(2);
    test_support::problem_data.group_scaler = 1;
    const auto search = test_support::loop_search(pso::UpdateOrder::per_particle);
    pso::particle_record* particle = search->state().particles.get();
    for (int i = 0; i < 2; ++i) {
        particle[i].inertia = 0;
        for (int d = 0; d < 2; ++d) particle[i].velocity[d] = 0;
    }
    // Step 1 moves particle 1, which sits at (0.5, 0.5) and so becomes the
    // swarm best; step 2 moves particle 0, which already steers towards it.
    particle[1].position[0] = particle[1].best_position[0] = 0.5;
    particle[1].position[1] = particle[1].best_position[1] = 0.5;
    test_support::harness_run run(search.get());
    run.step(*search);
    EXPECT_EQ(test_support::comm_data.best_position[0], 0.5);
    run.step(*search);
    // Draws: particle 1 (r1, r2) x 2 dimensions at step 1, then particle 0.
    for (int k = 0; k < 4; ++k) std::rand();
    std::rand();
    const double r2 = std::rand() / 2147483647.0;
    EXPECT_EQ(particle[0].velocity[0], (0.5 - 3.0) * r2);
    EXPECT_EQ(test_support::comm_data.function_evaluations, 2);
}

}  // namespace
