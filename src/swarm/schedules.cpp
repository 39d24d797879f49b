/*
 * Sets the inertia of a range of particles, and in the reducing schedules the velocity limits, as
 * `modification` selects. Both entry points share one body and differ only in the range they pass.
 * The linear schedule is computed afresh from the evaluation count, while the reducing ones change
 * stored values in place and so build on earlier calls.
 */
#include "swarm/schedules.h"

#include "run/method_codes.h"
#include "run/records.h"
#include "swarm/swarm_state.h"

namespace pso {
namespace {

// Applies the schedule to the inertia of particles [first, last).
void apply_schedule(swarm_state& swarm, const problem_record& pd, int first, int last) {
    particle_record* particle = swarm.particles.get();
    // A reference, so that setting it back restarts the wait for the whole swarm.
    int& no_improvement_iteration = swarm.no_improvement_iteration;
    const double delta_w = pd.initial_inertia - pd.final_inertia;
    const double delta_v = pd.initial_velocity - pd.final_velocity;
    const int dims = pd.problem_dimensions;
    swarm_record& best = *swarm.comm_data;
    double* max_velocity = best.max_velocity;
    switch (pd.modification) {
        case standard_modification:
            for (int i = first; i < last; ++i) particle[i].inertia = 1.0;
            break;
        case linear_inertia: {
            const int evaluations = best.function_evaluations;
            if (evaluations < pd.inertia_change_end) {
                // With inertia 0.9 to 0.4 and an end of 1000, 250 evaluations give f = 0.75 and
                // inertia 0.775. The cast keeps the quotient from being an integer division.
                const double f = (pd.inertia_change_end - evaluations) / static_cast<double>(pd.inertia_change_end);
                for (int i = first; i < last; ++i) particle[i].inertia = delta_w * f + pd.final_inertia;
            } else {
                for (int i = first; i < last; ++i) particle[i].inertia = pd.final_inertia;
            }
            break;
        }
        // The constriction form of the classic rule scales by chi and does not read the inertia.
        case constriction:
            break;
        case reduce_by_factor:
            if (no_improvement_iteration >= pd.wait_for_improvement) {
                no_improvement_iteration = 0;
                for (int i = first; i < last; ++i)
                    particle[i].inertia = particle[i].inertia * (1 - pd.inertia_reduction_fraction);
                for (int j = 0; j < dims; ++j)
                    max_velocity[j] = max_velocity[j] * (1 - pd.velocity_reduction_fraction);
            }
            break;
        case reduce_by_step:
            if (no_improvement_iteration >= pd.wait_for_improvement) {
                no_improvement_iteration = 0;
                // A step that would reach zero or less is skipped: with steps of 0.05, an inertia
                // of 0.04 stays there.
                for (int i = first; i < last; ++i)
                    if (particle[i].inertia - delta_w * pd.inertia_reduction_fraction > 0)
                        particle[i].inertia = particle[i].inertia - delta_w * pd.inertia_reduction_fraction;
            }
            for (int j = 0; j < dims; ++j)
                if (max_velocity[j] - delta_v * pd.velocity_reduction_fraction > 0)
                    max_velocity[j] = max_velocity[j] - delta_v * pd.velocity_reduction_fraction;
            break;
        default:
            break;
    }
}

}  // namespace

void update_inertia_max_velocity(swarm_state& swarm, const problem_record& problem) {
    apply_schedule(swarm, problem, 0, problem.amount_of_particles);
}

void update_inertia_max_velocity(swarm_state& swarm, const problem_record& problem, int i) {
    apply_schedule(swarm, problem, i, i + 1);
}

}  // namespace pso
