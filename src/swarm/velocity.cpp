#include "swarm/velocity.h"

#include <cmath>

#include "run/records.h"
#include "swarm/velocity_rule.h"

namespace pso {

double constriction_coefficient(double personal_scaler, double group_scaler) {
    const double phi = personal_scaler + group_scaler;
    return 2 / std::fabs((2 - phi) - std::sqrt(phi * phi - 4 * phi));
}

void update_particle_velocity(int i) { rule_in_use().update(i); }

void update_particle_velocity() {
    const update_rule& rule = rule_in_use();
    for (int i = 0; i < problem_data.amount_of_particles; ++i) rule.update(i);
}

void prepare_velocity_update() { rule_in_use().prepare(); }

void update_particle_velocity(int i, const int* draws) { rule_in_use().update_from(i, draws); }

}  // namespace pso

namespace pso {

double within_velocity_limit(double v, int j) {
    if (problem_data.limit_max_velocity != 1) return v;
    const double vmax = comm_data.max_velocity[j];
    if (v > vmax) v = vmax;
    if (-vmax > v) v = -vmax;
    return v;
}

}  // namespace pso
