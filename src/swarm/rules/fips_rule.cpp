// Rule 2, the fully informed swarm of Mendes, Kennedy and Neves,
// unweighted: v = chi (v + sum over the K informants k of U(0, phi / K)
// (p_k - x)) per dimension, chi the constriction coefficient of phi. The
// informants are the topology's; the particle counts only where the
// topology makes it its own informant. Draws: dimension by dimension, and
// within a dimension one fraction per informant in index order.
#include <cmath>
#include <cstdio>

#include "swarm/random.h"
#include "swarm/velocity.h"
#include "swarm/velocity_rule.h"

namespace pso {

namespace {

void update(particle_record& p, const steering& by, const rule_parameters& with) {
    const double phi = with.settings->fips_phi;
    const double chi = constriction_coefficient(phi, 0);
    const double share = phi / static_cast<double>(by.informants.size());
    for (int j = 0; j < with.dimensions; ++j) {
        const double x = p.position[j];
        double pull = 0;
        for (const int k : by.informants) pull += (unit_fraction_double() * share) * (by.swarm[k].best_position[j] - x);
        p.velocity[j] = within_limit(chi * (p.velocity[j] + pull), with.max_velocity, j);
    }
}

// At phi 4 or below the constriction coefficient is 1 or not a number.
bool settings_fault(const settings& values, char* text, std::size_t size) {
    if (values.fips_phi > 4 && std::isfinite(values.fips_phi)) return false;
    std::snprintf(text, size, "\n'fips_phi' = %g is not above 4, aborting program.\n", values.fips_phi);
    return true;
}

}  // namespace

extern const update_rule fips_rule;
const update_rule fips_rule = {
    2,
    "fully informed",
    "Mendes, Kennedy and Neves's fully informed swarm: v = chi (v + sum over the K informants of U(0, fips_phi / K) "
    "(p_k - x)), chi the constriction coefficient of fips_phi",
    nullptr,
    update,
    nullptr,
    true,
    nullptr,
    settings_fault,
};

}  // namespace pso
