// Rule 0, the classic update: inertia or constriction form by
// `modification`, the pulls towards the personal and the steering best
// each scaled by a fresh fraction per dimension, and the velocity limit.
#include <cmath>

#include "run/method_codes.h"
#include "run/records.h"
#include "swarm/neighbourhood.h"
#include "swarm/random.h"
#include "swarm/velocity.h"
#include "swarm/velocity_rule.h"

namespace pso {

namespace {

void set_constriction_factor() {
    if (problem_data.modification != constriction) return;
    constriction_factor = constriction_coefficient(problem_data.personal_scaler, problem_data.group_scaler);
}

// The update of particle i with the fractions r1, r2 of every dimension in
// turn, fraction k being fraction(k).
template <class Fraction>
void apply_velocity_update(int i, Fraction fraction) {
    particle_record& p = particle[i];
    const int dims = problem_data.problem_dimensions;
    const double c1 = problem_data.personal_scaler;
    const double c2 = problem_data.group_scaler;
    const bool constricted = problem_data.modification == constriction;
    const double chi = constriction_factor;
    const bool limit = problem_data.limit_max_velocity == 1;
    const double* guide = steering_position(i);
    for (int j = 0; j < dims; ++j) {
        const double r1 = fraction(2 * j);
        const double r2 = fraction(2 * j + 1);
        const double v = p.velocity[j];
        const double personal = (p.best_position[j] - p.position[j]) * r1;
        const double group = (guide[j] - p.position[j]) * r2;
        double next = constricted ? ((c1 * personal + v) + c2 * group) * chi : (p.inertia * v + c1 * personal) + c2 * group;
        if (limit) {
            const double vmax = comm_data.max_velocity[j];
            if (next > vmax) next = vmax;
            if (-vmax > next) next = -vmax;
        }
        p.velocity[j] = next;
    }
}

void update(int i) {
    set_constriction_factor();
    // Both fractions of every dimension are drawn, in order r1, r2 per dimension.
    double fractions[2 * MAX_DIMENSIONS];
    fill_unit_fractions_double(fractions, 2 * problem_data.problem_dimensions);
    apply_velocity_update(i, [&fractions](int k) { return fractions[k]; });
}

void update_from(int i, const int* draws) {
    // The same quotient as unit_fraction_double forms.
    apply_velocity_update(i, [draws](int k) { return draws[k] / 2147483647.0; });
}

}  // namespace

extern const update_rule classic_rule;
const update_rule classic_rule = {
    0,
    "classic",
    "inertia or constriction form by modification: v = w v + c1 r1 (p - x) + c2 r2 (l - x), two fractions per "
    "dimension",
    [](int dimensions) { return 2 * dimensions; },
    set_constriction_factor,
    update,
    update_from,
    true,
};

}  // namespace pso
