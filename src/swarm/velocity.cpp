#include "swarm/velocity.h"

#include <cmath>

#include "run/method_codes.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "swarm/neighbourhood.h"

namespace pso {

double constriction_coefficient(double personal_scaler, double group_scaler) {
    const double phi = personal_scaler + group_scaler;
    return 2 / std::fabs((2 - phi) - std::sqrt(phi * phi - 4 * phi));
}

rule_parameters run_rule_parameters() {
    const problem_record& pd = problem_data;
    const bool constricted = pd.modification == constriction;
    return {
        .dimensions = pd.problem_dimensions,
        .personal_scaler = pd.personal_scaler,
        .group_scaler = pd.group_scaler,
        .constricted = constricted,
        .chi = constricted ? constriction_coefficient(pd.personal_scaler, pd.group_scaler) : 0.0,
        .max_velocity = pd.limit_max_velocity == 1 ? comm_data.max_velocity : nullptr,
        .lowerbound = pd.lowerbound,
        .upperbound = pd.upperbound,
        .settings = &run_settings(),
    };
}

void update_particle_velocity(const swarm_neighbourhoods& hood, int i) {
    const update_rule& rule = rule_in_use();
    rule.prepare();
    rule.update(particle[i], steering_of(hood, i), run_rule_parameters());
}

void update_particle_velocity(const swarm_neighbourhoods& hood) {
    const update_rule& rule = rule_in_use();
    rule.prepare();
    const rule_parameters with = run_rule_parameters();
    for (int i = 0; i < problem_data.amount_of_particles; ++i) rule.update(particle[i], steering_of(hood, i), with);
}

void prepare_velocity_update() { rule_in_use().prepare(); }

void update_particle_velocity(const swarm_neighbourhoods& hood, int i, const int* draws) {
    rule_in_use().update_from(particle[i], steering_of(hood, i), run_rule_parameters(), draws);
}

}  // namespace pso
