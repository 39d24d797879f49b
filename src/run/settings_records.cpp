/*
 * Copies the script's settings field by field into a fresh problem record, without checking or
 * converting anything itself. The result is a starting point: a problem's load then works on the
 * record before it is searched or evaluated.
 */
#include "run/settings_records.h"

#include "run/records.h"

namespace pso {

problem_record problem_record_of(const settings& values) {
    // The braces zero the whole record, which covers what no line below assigns: the problem
    // number, the bounds, and the solution's value and coordinates. A new script field without its
    // own line here would silently stay 0.
    problem_record p{};
    p.problem_repeats = values.problem_repeats;
    // A suite with its own dimensions replaces this for problems it knows.
    p.problem_dimensions = values.problem_dimensions;
    p.amount_of_particles = values.amount_of_particles;
    p.stopping_method = values.stopping_method;
    p.position_initialization_method = values.position_initialization_method;
    p.bounds_method = values.bounds_method;
    p.modification = values.modification;
    p.limit_max_velocity = values.limit_max_velocity;
    p.tolerance = values.tolerance;
    p.tolerance_method = values.tolerance_method;
    p.max_function_evaluations = values.max_function_evaluations;
    p.no_improvement_stop = values.no_improvement_stop;
    p.no_improvement_tolerance = values.no_improvement_tolerance;
    p.allowable_infeasability = values.allowable_infeasability;
    p.initial_velocity = values.initial_velocity;
    p.final_velocity = values.final_velocity;
    p.velocity_change_end = values.velocity_change_end;
    p.initial_inertia = values.initial_inertia;
    p.final_inertia = values.final_inertia;
    p.inertia_change_end = values.inertia_change_end;
    p.inertia_stop = values.inertia_stop;
    p.wait_for_improvement = values.wait_for_improvement;
    p.inertia_reduction_fraction = values.inertia_reduction_fraction;
    p.velocity_reduction_fraction = values.velocity_reduction_fraction;
    p.velocity_stop = values.velocity_stop;
    p.initial_lambda = values.initial_lambda;
    p.final_lambda = values.final_lambda;
    p.lambda_change_end = values.lambda_change_end;
    p.personal_scaler = values.personal_scaler;
    p.group_scaler = values.group_scaler;
    return p;
}

}  // namespace pso
