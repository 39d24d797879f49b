/*
 * Advances particles and then deals, coordinate by coordinate, with those beyond the problem's
 * bounds. Whether the velocity is still to be added depends on the update rule in use, since some
 * rules set the position themselves and leave the step taken in the velocity. Both public update
 * functions pass through the same helper, so a single particle and a whole swarm follow the same
 * bounds code.
 */
#include "swarm/position.h"

#include <cmath>
#include <cstdio>

#include "run/method_codes.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "swarm/placement.h"
#include "swarm/swarm_state.h"
#include "swarm/velocity_rule.h"

namespace pso {
namespace {

// The step by the velocity, unless the rule has placed the particle itself.
template <bool step>
void move_by(particle_record& p, const problem_record& problem) {
    const int dims = problem.problem_dimensions;
    const double* lower = problem.lowerbound;
    const double* upper = problem.upperbound;
    switch (problem.bounds_method) {
        case no_bounds:
            if constexpr (step)
                for (int j = 0; j < dims; ++j) p.position[j] = p.position[j] + p.velocity[j];
            break;
        case respawn:
            for (int j = 0; j < dims; ++j) {
                if constexpr (step) p.position[j] = p.position[j] + p.velocity[j];
                // A coordinate exactly on a bound stays. One outside costs a draw, so the number
                // of draws depends on the positions; the velocity is kept.
                if (lower[j] > p.position[j] || p.position[j] > upper[j])
                    p.position[j] = draw_uniform_coordinate(problem, j);
            }
            break;
        case bouncing:
            for (int j = 0; j < dims; ++j) {
                if constexpr (step) p.position[j] = p.position[j] + p.velocity[j];
                if (lower[j] > p.position[j]) {
                    // With lower bound 0, position 1 and velocity -3 the step gives -2, the
                    // velocity turns to 3 and the position returns to 1. fabs, not a negation,
                    // keeps a particle that is outside but already heading inward on its way.
                    p.velocity[j] = std::fabs(p.velocity[j]);
                    p.position[j] = p.position[j] + p.velocity[j];
                } else if (p.position[j] > upper[j]) {
                    p.velocity[j] = -std::fabs(p.velocity[j]);
                    p.position[j] = p.position[j] + p.velocity[j];
                }
            }
            break;
        case confinement:
            for (int j = 0; j < dims; ++j) {
                if constexpr (step) p.position[j] = p.position[j] + p.velocity[j];
                if (lower[j] > p.position[j]) {
                    p.position[j] = lower[j];
                    // The particle waits on the bound with half its speed turned round: -3 becomes
                    // 1.5, which the next velocity update starts from.
                    p.velocity[j] = -0.5 * p.velocity[j];
                } else if (p.position[j] > upper[j]) {
                    p.position[j] = upper[j];
                    p.velocity[j] = -0.5 * p.velocity[j];
                }
            }
            break;
        default:
            // No rule is defined: the particle stays where it is.
            if (running_program().warns_undefined_bounds_method) std::printf("\nUndefined bounds metod");
            break;
    }
}

// Turns the run-time flag into the template argument, so the loops over the dimensions carry no
// test of it.
void move(particle_record& p, const problem_record& problem, bool steps_by_velocity) {
    if (steps_by_velocity)
        move_by<true>(p, problem);
    else
        move_by<false>(p, problem);
}

}  // namespace

void update_particle_position(swarm_state& swarm, const problem_record& problem, int i) {
    move(swarm.particles[i], problem, rule_in_use(swarm.values).steps_by_velocity);
}

// Must agree with move_by: respawn is the one case there that calls draw_uniform_coordinate, and
// another drawing method would have to be added here.
bool position_update_draws(const problem_record& problem) { return problem.bounds_method == respawn; }

void update_particle_position(swarm_state& swarm, const problem_record& problem) {
    const int count = problem.amount_of_particles;
    particle_record* particles = swarm.particles.get();
    const bool steps_by_velocity = rule_in_use(swarm.values).steps_by_velocity;
    // Increasing index keeps the respawn draws in particle order, and with them the results for a
    // given seed.
    for (int i = 0; i < count; ++i) move(particles[i], problem, steps_by_velocity);
}

}  // namespace pso
