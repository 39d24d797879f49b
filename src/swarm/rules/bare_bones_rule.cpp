// Rules 3 and 4, Kennedy's bare bones swarm: no velocity; each coordinate
// is drawn from the normal law of mean (p + l) / 2 and standard deviation
// |p - l|. Rule 4 keeps the personal best's coordinate on a coin (a
// fraction below 1/2) and draws the normal only otherwise. The step taken
// is left in the velocity for the bounds method (and the traces).
#include <cmath>

#include "swarm/normal_draws.h"
#include "swarm/random.h"
#include "swarm/velocity_rule.h"

namespace pso {

namespace {

template <bool keeps_half>
void update(particle_record& p, const steering& by, const rule_parameters& with) {
    const double* l = by.best;
    for (int j = 0; j < with.dimensions; ++j) {
        const double best = p.best_position[j];
        double next = 0;
        if (keeps_half && unit_fraction_double() < 0.5)
            next = best;
        else
            next = (best + l[j]) / 2 + std::fabs(best - l[j]) * polar_normal();
        p.velocity[j] = next - p.position[j];
        p.position[j] = next;
    }
}

}  // namespace

extern const update_rule bare_bones_rule;
const update_rule bare_bones_rule = {
    3,
    "bare bones",
    "Kennedy's bare bones swarm: each coordinate drawn from N((p + l) / 2, |p - l|), a standard deviation; no velocity",
    nullptr,
    update<false>,
    nullptr,
    false,
};

extern const update_rule bare_bones_keeping_rule;
const update_rule bare_bones_keeping_rule = {
    4,
    "bare bones keeping p",
    "bare bones, each coordinate kept at the personal best's with probability 1/2 and drawn from N((p + l) / 2, "
    "|p - l|) otherwise",
    nullptr,
    update<true>,
    nullptr,
    false,
};

}  // namespace pso
