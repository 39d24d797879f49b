// Rule 0, the classic update: inertia or constriction form by
// `modification`, the pulls towards the personal and the steering best
// each scaled by a fresh fraction per dimension, and the velocity limit.
#include <cmath>

#include "run/records.h"
#include "swarm/random.h"
#include "swarm/velocity_rule.h"

namespace pso {

namespace {

// The update of `p` with the fractions r1, r2 of every dimension in turn,
// fraction k being fraction(k).
template <class Fraction>
void apply_velocity_update(particle_record& p, const steering& by, const rule_parameters& with, Fraction fraction) {
    const int dims = with.dimensions;
    const double c1 = with.personal_scaler;
    const double c2 = with.group_scaler;
    const bool constricted = with.constricted;
    const double chi = with.chi;
    const double* max_velocity = with.max_velocity;
    const double* guide = by.best;
    for (int j = 0; j < dims; ++j) {
        const double r1 = fraction(2 * j);
        const double r2 = fraction(2 * j + 1);
        const double v = p.velocity[j];
        const double personal = (p.best_position[j] - p.position[j]) * r1;
        const double group = (guide[j] - p.position[j]) * r2;
        const double next =
            constricted ? ((c1 * personal + v) + c2 * group) * chi : (p.inertia * v + c1 * personal) + c2 * group;
        p.velocity[j] = within_limit(next, max_velocity, j);
    }
}

void update(particle_record& p, const steering& by, const rule_parameters& with) {
    // Both fractions of every dimension are drawn, in order r1, r2 per dimension.
    double fractions[2 * MAX_DIMENSIONS];
    fill_unit_fractions_double(fractions, 2 * with.dimensions);
    apply_velocity_update(p, by, with, [&fractions](int k) { return fractions[k]; });
}

void update_from(particle_record& p, const steering& by, const rule_parameters& with, const int* draws) {
    // The same quotient as unit_fraction_double forms.
    apply_velocity_update(p, by, with, [draws](int k) { return draws[k] / 2147483647.0; });
}

}  // namespace

extern const update_rule classic_rule;
const update_rule classic_rule = {
    0,
    "classic",
    "inertia or constriction form by modification: v = w v + c1 r1 (p - x) + c2 r2 (l - x), two fractions per "
    "dimension",
    [](int dimensions) { return 2 * dimensions; },
    update,
    update_from,
    true,
};

}  // namespace pso
