#pragma once
// A swarm for driving the iteration loop by hand: particles that keep
// their velocities (inertia 1, no pulls) and stay where they are (a bounds
// method without a rule), a budget that never ends the repeat, and a seeded
// sequence that the test can replay with std::rand.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "run/harness.h"
#include "run/records.h"
#include "support/run_state.h"
#include "swarm/random.h"
#include "swarm/swarm_optimizer.h"

namespace test_support {

constexpr unsigned loop_seed = 99;

// The run's records; the swarm's particles are placed by loop_search.
inline void prepare_loop(int particles) {
    reset_run_state();
    test_support::problem_data.problem_number = 1;
    test_support::problem_data.problem_dimensions = 2;
    test_support::problem_data.amount_of_particles = particles;
    test_support::problem_data.bounds_method = 0;
    test_support::problem_data.modification = 5;
    test_support::problem_data.stopping_method = 4;
    test_support::problem_data.max_function_evaluations = 1 << 30;
    test_support::problem_data.allowable_infeasability = 1;
    for (int d = 0; d < 2; ++d) {
        test_support::problem_data.lowerbound[d] = -10;
        test_support::problem_data.upperbound[d] = 10;
        test_support::comm_data.best_position[d] = 9;
        test_support::comm_data.max_velocity[d] = 100;
    }
    test_support::comm_data.best_value = 1e9;
    test_support::set_run_setting(&pso::settings::velocity_fraction, 1.0);
    test_support::set_run_setting(&pso::settings::use_craziness, 0);
    test_support::set_run_setting(&pso::settings::craziness_period, 0);
    test_support::set_run_setting(&pso::settings::parameter_output, 0);
    pso::seed_random(loop_seed);
    std::srand(loop_seed);
}

// A search in `order` of the problem prepare_loop set, its particles placed
// as the loop's.
inline std::unique_ptr<pso::swarm_search> loop_search(pso::UpdateOrder order) {
    auto search = pso::make_swarm_optimizer(order, test_support::run_settings());
    search->start_problem(test_support::problem_data, test_support::comm_data);
    pso::particle_record* particle = search->state().particles.get();
    for (int i = 0; i < test_support::problem_data.amount_of_particles; ++i) {
        particle[i].inertia = 1;
        for (int d = 0; d < 2; ++d) {
            particle[i].position[d] = 3 + i;
            particle[i].best_position[d] = 3 + i;
            particle[i].velocity[d] = 0.5;
        }
        particle[i].best_function_value = 1e9;
    }
    return search;
}

}  // namespace test_support
