// Rule 2, the fully informed swarm of Mendes, Kennedy and Neves,
// unweighted: v = chi (v + sum over the K informants k of U(0, phi / K)
// (p_k - x)) per dimension, chi the constriction coefficient of phi. The
// informants are the topology's; the particle counts only where the
// topology makes it its own informant. Draws: dimension by dimension, and
// within a dimension one fraction per informant in index order.
#include "run/records.h"
#include "swarm/neighbourhood.h"
#include "swarm/random.h"
#include "swarm/velocity.h"
#include "swarm/velocity_rule.h"

namespace pso {

namespace {

double chi = 0;

void prepare() { chi = constriction_coefficient(fips_phi, 0); }

void update(int i) {
    prepare();
    particle_record& p = particle[i];
    const std::vector<int>& from = informants_of(i);
    const double share = fips_phi / static_cast<double>(from.size());
    for (int j = 0; j < problem_data.problem_dimensions; ++j) {
        const double x = p.position[j];
        double pull = 0;
        for (const int k : from) pull += (unit_fraction_double() * share) * (particle[k].best_position[j] - x);
        p.velocity[j] = within_velocity_limit(chi * (p.velocity[j] + pull), j);
    }
}

}  // namespace

extern const update_rule fips_rule;
const update_rule fips_rule = {
    2,
    "fully informed",
    "Mendes, Kennedy and Neves's fully informed swarm: v = chi (v + sum over the K informants of U(0, fips_phi / K) "
    "(p_k - x)), chi the constriction coefficient of fips_phi",
    nullptr,
    prepare,
    update,
    nullptr,
    true,
};

}  // namespace pso
