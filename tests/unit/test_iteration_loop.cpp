// The lockstep iteration as the driver runs it: the craziness timing and the
// swarm best that steers a whole iteration.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "run/harness.h"
#include "run/records.h"
#include "support/loop_fixture.h"

namespace {

class IterationLoop : public testing::Test {
protected:
    void SetUp() override { pso::solution_file = std::tmpfile(); }
    void TearDown() override {
        std::fclose(pso::solution_file);
        pso::solution_file = nullptr;
    }
};

// Iterations (1-based) before which the velocities were drawn afresh.
std::vector<int> redrawn_iterations(int count) {
    std::vector<int> redrawn;
    const auto search = test_support::loop_search(pso::UpdateOrder::whole_swarm);
    test_support::harness_run run(search.get());
    const pso::particle_record* particle = search->state().particles.get();
    for (int k = 1; k <= count; ++k) {
        const double before = particle[0].velocity[0];
        run.step(*search);
        if (particle[0].velocity[0] != before) redrawn.push_back(k);
    }
    return redrawn;
}

TEST_F(IterationLoop, CrazinessRedrawsBeforeEveryPeriodPlusOneIterations) {
    test_support::prepare_loop(3);
    test_support::set_run_setting(&pso::settings::use_craziness, 1);
    test_support::set_run_setting(&pso::settings::craziness_period, 3);
    EXPECT_EQ(redrawn_iterations(14), (std::vector<int>{5, 9, 13}));

    test_support::prepare_loop(3);
    test_support::set_run_setting(&pso::settings::use_craziness, 1);
    test_support::set_run_setting(&pso::settings::craziness_period, 0);
    EXPECT_EQ(redrawn_iterations(4), (std::vector<int>{2, 3, 4}));

    test_support::prepare_loop(3);
    test_support::set_run_setting(&pso::settings::use_craziness, 2);  // on only when exactly 1
    test_support::set_run_setting(&pso::settings::craziness_period, 0);
    EXPECT_TRUE(redrawn_iterations(4).empty());
}

TEST_F(IterationLoop, EveryParticleOfAnIterationSteersTowardsTheBestFromBefore) {
    test_support::prepare_loop(2);
    test_support::problem_data.group_scaler = 1;
    const auto search = test_support::loop_search(pso::UpdateOrder::whole_swarm);
    pso::particle_record* particle = search->state().particles.get();
    for (int i = 0; i < 2; ++i) {
        particle[i].inertia = 0;
        for (int d = 0; d < 2; ++d) particle[i].velocity[d] = 0;
    }
    // Particle 0 would improve the swarm best at (0.5, 0.5) if it were moved
    // there first; in lockstep every velocity is computed before any particle
    // is evaluated, so particle 1 still steers towards (9, 9).
    particle[0].position[0] = particle[0].best_position[0] = 0.5;
    particle[0].position[1] = particle[0].best_position[1] = 0.5;
    test_support::harness_run run(search.get());
    run.step(*search);
    // Draws: particle 0 (r1, r2) x 2 dimensions, then particle 1.
    for (int k = 0; k < 4; ++k) std::rand();
    std::rand();
    const double r2 = std::rand() / 2147483647.0;
    EXPECT_EQ(particle[1].velocity[0], (9.0 - 4.0) * r2);
    EXPECT_EQ(test_support::comm_data.best_position[0], 0.5);
    EXPECT_EQ(test_support::comm_data.function_evaluations, 2);
}

// What the inertia stopping rule reads of a step is particle 0's inertia,
// whichever particles the step moved and in either update order.
TEST_F(IterationLoop, StepReportsParticleZerosInertia) {
    for (const pso::UpdateOrder order : {pso::UpdateOrder::whole_swarm, pso::UpdateOrder::per_particle}) {
        test_support::prepare_loop(3);
        const auto search = test_support::loop_search(order);
        pso::particle_record* particle = search->state().particles.get();
        particle[0].inertia = 0.25;
        particle[1].inertia = 0.5;
        particle[2].inertia = 0.75;
        for (int step = 0; step < 4; ++step) {
            const pso::step_report report = search->step();
            EXPECT_EQ(report.inertia, particle[0].inertia);
        }
        EXPECT_EQ(particle[0].inertia, 0.25);  // no schedule here changes it
    }
}

}  // namespace
