#include "swarm/position.h"

#include <cmath>
#include <cstdio>

#include "run/method_codes.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "swarm/placement.h"
#include "swarm/velocity_rule.h"

namespace pso {
namespace {

// The step by the velocity, unless the rule has placed the particle itself.
template <bool step>
void move_by(int i) {
    particle_record& p = particle[i];
    const int dims = problem_data.problem_dimensions;
    const double* lower = problem_data.lowerbound;
    const double* upper = problem_data.upperbound;
    switch (problem_data.bounds_method) {
        case no_bounds:
            if constexpr (step)
                for (int j = 0; j < dims; ++j) p.position[j] = p.position[j] + p.velocity[j];
            break;
        case respawn:
            for (int j = 0; j < dims; ++j) {
                if constexpr (step) p.position[j] = p.position[j] + p.velocity[j];
                if (lower[j] > p.position[j] || p.position[j] > upper[j]) p.position[j] = draw_uniform_coordinate(j);
            }
            break;
        case bouncing:
            for (int j = 0; j < dims; ++j) {
                if constexpr (step) p.position[j] = p.position[j] + p.velocity[j];
                if (lower[j] > p.position[j]) {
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

void move(int i) {
    if (rule_in_use().steps_by_velocity)
        move_by<true>(i);
    else
        move_by<false>(i);
}

}  // namespace

void update_particle_position(int i) { move(i); }

bool position_update_draws() { return problem_data.bounds_method == respawn; }

void update_particle_position() {
    for (int i = 0; i < problem_data.amount_of_particles; ++i) move(i);
}

}  // namespace pso
