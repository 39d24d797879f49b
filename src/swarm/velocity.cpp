/*
 * Binds the velocity rule chosen in the settings to the swarm's own data. Each update looks up the
 * rule, gathers the run's parameters and asks who steers the particle, then lets the rule write
 * that particle. The overloads differ in where the random draws come from and in how often the
 * parameters are built.
 */
#include "swarm/velocity.h"

#include <cmath>

#include "run/method_codes.h"
#include "run/records.h"
#include "swarm/neighbourhood.h"
#include "swarm/swarm_state.h"

namespace pso {

double constriction_coefficient(double personal_scaler, double group_scaler) {
    const double phi = personal_scaler + group_scaler;
    // With both scalers 2.05, phi is 4.1, the root is about 0.640 and the result 2 / 2.740, about
    // 0.730.
    return 2 / std::fabs((2 - phi) - std::sqrt(phi * phi - 4 * phi));
}

rule_parameters run_rule_parameters(const problem_record& pd, const settings& values, const swarm_record& record) {
    const bool constricted = pd.modification == constriction;
    // Chi is computed only for the constriction form, so scalers that would give not a number
    // leave the other forms untouched. The settings and velocity limits are held by pointer and
    // must outlive the returned value.
    return {
        .dimensions = pd.problem_dimensions,
        .personal_scaler = pd.personal_scaler,
        .group_scaler = pd.group_scaler,
        .constricted = constricted,
        .chi = constricted ? constriction_coefficient(pd.personal_scaler, pd.group_scaler) : 0.0,
        .max_velocity = pd.limit_max_velocity == 1 ? record.max_velocity : nullptr,
        .lowerbound = pd.lowerbound,
        .upperbound = pd.upperbound,
        .settings = &values,
    };
}

void update_particle_velocity(swarm_state& swarm, const problem_record& problem, int i) {
    const update_rule& rule = rule_in_use(swarm.values);
    const std::span<const particle_record> all = swarm.first(problem.amount_of_particles);
    const swarm_record& best = *swarm.comm_data;
    rule.update(swarm.particles[i], steering_of(swarm.hood, best.best_position, all, i),
                run_rule_parameters(problem, swarm.values, best));
}

void update_particle_velocity(swarm_state& swarm, const problem_record& problem) {
    const update_rule& rule = rule_in_use(swarm.values);
    const swarm_record& best = *swarm.comm_data;
    const rule_parameters with = run_rule_parameters(problem, swarm.values, best);
    const double* swarm_best = best.best_position;
    const int count = problem.amount_of_particles;
    const std::span<const particle_record> all = swarm.first(count);
    particle_record* particles = swarm.particles.get();
    // Index order matters here: each update draws from the run's one random sequence, so another
    // order would hand particles different draws.
    for (int i = 0; i < count; ++i) rule.update(particles[i], steering_of(swarm.hood, swarm_best, all, i), with);
}

void update_particle_velocity(swarm_state& swarm, const problem_record& problem, int i, const int* draws) {
    const std::span<const particle_record> all = swarm.first(problem.amount_of_particles);
    const swarm_record& best = *swarm.comm_data;
    const rule_parameters with = run_rule_parameters(problem, swarm.values, best);
    // The rule's update_from is null where its number of draws varies, so the caller must have
    // checked that before coming here.
    rule_in_use(swarm.values).update_from(swarm.particles[i], steering_of(swarm.hood, best.best_position, all, i), with,
                                          draws);
}

}  // namespace pso
