/*
 * Gives a swarm its starting velocities, inertia, bests and velocity limits. Positions must be
 * placed beforehand, because the first evaluation reads them and a rule's own start_velocity may
 * too. The first evaluation fills the personal bests, and the swarm best is then chosen from
 * those.
 */
#include "swarm/start_state.h"

#include <cstdio>

#include "run/records.h"
#include "swarm/evaluation.h"
#include "swarm/neighbourhood.h"
#include "swarm/random.h"
#include "swarm/swarm_state.h"
#include "swarm/velocity.h"
#include "swarm/velocity_rule.h"

namespace pso {
namespace {

// Bounds of -5 and 5 with a fraction of 0.5 give 5, used both as the full width of the starting
// interval and as the velocity limit.
void velocity_ranges(const problem_record& problem, double velocity_fraction, double* range) {
    for (int j = 0; j < problem.problem_dimensions; ++j)
        range[j] = (problem.upperbound[j] - problem.lowerbound[j]) * velocity_fraction;
}

// Index, value, infeasibility and position change together, so the record describes one particle.
// The personal best must already be set.
void take_as_swarm_best(swarm_state& swarm, const problem_record& problem, int i) {
    const particle_record& p = swarm.particles[i];
    swarm_record& best = *swarm.comm_data;
    swarm.hood.swarm_best_particle = i;
    best.best_value = p.best_function_value;
    best.best_infeasibility = p.infeasibility;
    for (int j = 0; j < problem.problem_dimensions; ++j) best.best_position[j] = p.best_position[j];
}

// Passes 2 and 3 of the first evaluation: the last candidate outright, then
// any strictly lower personal best.
void seed_swarm_best(swarm_state& swarm, const problem_record& problem, bool feasible_only) {
    const int count = problem.amount_of_particles;
    const particle_record* particle = swarm.particles.get();
    const swarm_record& best = *swarm.comm_data;
    // This pass overwrites whatever the record held, without comparing. For values 3, 1, 2 it ends
    // on 2, and the next pass then finds 1.
    for (int i = 0; i < count; ++i)
        if (!feasible_only || particle[i].constraint_violated == 0) take_as_swarm_best(swarm, problem, i);
    // `best` refers to the record being rewritten, so each test sees the latest choice. The strict
    // comparison lets the last candidate keep a tie for the lowest value.
    for (int i = 0; i < count; ++i)
        if (best.best_value > particle[i].best_function_value &&
            (!feasible_only || particle[i].constraint_violated == 0))
            take_as_swarm_best(swarm, problem, i);
}

}  // namespace

void initialize_particle_velocities(swarm_state& swarm, const problem_record& problem) {
    particle_record* particle = swarm.particles.get();
    const int count = problem.amount_of_particles;
    // A rule with its own start takes over entirely; the SPSO one needs the current positions to
    // aim inside the box.
    if (const auto start = rule_in_use(swarm.values).start_velocity; start != nullptr) {
        const rule_parameters with = run_rule_parameters(problem, swarm.values, *swarm.comm_data);
        for (int i = 0; i < count; ++i) start(particle[i], with);
        return;
    }
    double range[MAX_DIMENSIONS];
    velocity_ranges(problem, swarm.values.velocity_fraction, range);
    const int dims = problem.problem_dimensions;
    for (int i = 0; i < count; ++i) {
        double* velocity = particle[i].velocity;
        for (int j = 0; j < dims; ++j) {
            // One fraction per coordinate, particle by particle; another loop order would hand the
            // same draws to other coordinates. With a range of 5, u = 0.2 gives -1.5.
            const float u = unit_fraction_single();
            velocity[j] = u * range[j] - 0.5 * range[j];
        }
    }
}

// Schedules change the inertia in place, so each repeat has to put it back.
void initialize_particle_inertia_values(swarm_state& swarm, const problem_record& problem) {
    for (int i = 0; i < problem.amount_of_particles; ++i) swarm.particles[i].inertia = problem.initial_inertia;
}

void initialize_particle_function_values(swarm_state& swarm, const problem_record& problem) {
    const int count = problem.amount_of_particles;
    const int dims = problem.problem_dimensions;
    evaluate_swarm(swarm, problem);
    bool any_feasible = false;
    for (int i = 0; i < count; ++i) {
        particle_record& p = swarm.particles[i];
        p.best_function_value = p.function_value;
        for (int j = 0; j < dims; ++j) p.best_position[j] = p.position[j];
        // Reaching the allowance exactly already counts as a violation. Both branches write the
        // flag, so none is left over from an earlier repeat.
        if (p.infeasibility >= problem.allowable_infeasability) {
            p.constraint_violated = 1;
            std::printf("\nConstraints violated = %f", p.infeasibility);
        } else {
            p.constraint_violated = 0;
            any_feasible = true;
        }
    }
    // The swarm best must come from this repeat even when no particle starts
    // feasible; a best carried over from an earlier repeat or problem would
    // report a value this repeat never saw.
    seed_swarm_best(swarm, problem, any_feasible);
    start_neighbourhoods(swarm.hood, problem, swarm.first(count));
}

// The swarm is const, but the limits lie in the record it points to and are rewritten here,
// undoing any shrinking by the schedules.
void initialize_swarm_max_velocity(const swarm_state& swarm, const problem_record& problem) {
    velocity_ranges(problem, swarm.values.velocity_fraction, swarm.comm_data->max_velocity);
}

}  // namespace pso
