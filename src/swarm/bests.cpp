/*
 * Tests a particle's latest evaluation against its own best and the run's best. When the run's
 * best improves, the change is also passed to the no-improvement counters and the adaptive clock.
 * The improve_ functions hold the tests and the update_ functions apply them to particle i,
 * reading the value and violation flag that the evaluation must already have set.
 */
#include "swarm/bests.h"

#include "run/records.h"
#include "swarm/neighbourhood.h"
#include "swarm/swarm_state.h"

namespace pso {
bool improve_personal_best(particle_record& p, int dimensions) {
    // Written as a negated less-than, so an equal value or a NaN is refused and the earlier best
    // stays.
    if (p.constraint_violated != 0 || !(p.function_value < p.best_function_value)) return false;
    p.best_function_value = p.function_value;
    for (int j = 0; j < dimensions; ++j) p.best_position[j] = p.position[j];
    return true;
}

swarm_best_change improve_swarm_best(swarm_record& swarm, const particle_record& p, int dimensions,
                                     double no_improvement_tolerance) {
    if (p.constraint_violated != 0 || !(p.function_value < swarm.best_value)) return swarm_best_change::none;
    // Worked out before best_value is overwritten. With a best of 1.0 and a tolerance of 0.01,
    // 0.98 counts as beyond it (0.99 < 1.0), while 0.995 is a plain improvement.
    const bool beyond_tolerance = p.function_value + no_improvement_tolerance < swarm.best_value;
    swarm.best_value = p.function_value;
    swarm.best_infeasibility = p.infeasibility;
    for (int j = 0; j < dimensions; ++j) swarm.best_position[j] = p.position[j];
    return beyond_tolerance ? swarm_best_change::improved_beyond_tolerance : swarm_best_change::improved;
}

void update_personal_best(swarm_state& swarm, const problem_record& problem, int i) {
    improve_personal_best(swarm.particles[i], problem.problem_dimensions);
}

void update_swarm_best(swarm_state& swarm, const problem_record& problem, int i) {
    const swarm_best_change change = improve_swarm_best(*swarm.comm_data, swarm.particles[i],
                                                        problem.problem_dimensions, problem.no_improvement_tolerance);
    if (change == swarm_best_change::none) return;
    // A gain within the tolerance leaves this counter running, yet still resets the iteration
    // counter below.
    if (change == swarm_best_change::improved_beyond_tolerance) swarm.no_improvement = 0;
    swarm.no_improvement_iteration = 0;
    note_swarm_best_improved(swarm.hood);
    swarm.hood.swarm_best_particle = i;
}

void update_shared_bests(swarm_state& swarm, const problem_record& problem, int i) {
    update_swarm_best(swarm, problem, i);
    update_neighbourhood_bests(swarm.hood, i, swarm.particles[i]);
}

void update_best_function_value(swarm_state& swarm, const problem_record& problem, int i) {
    update_personal_best(swarm, problem, i);
    update_shared_bests(swarm, problem, i);
}

void update_best_function_value(swarm_state& swarm, const problem_record& problem) {
    const int count = problem.amount_of_particles;
    for (int i = 0; i < count; ++i) update_best_function_value(swarm, problem, i);
}

}  // namespace pso
