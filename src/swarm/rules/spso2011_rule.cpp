// Rule 1, Clerc's standard PSO of 2011. The centre G of x, p' = x + c (p - x)
// and l' = x + c (l - x) ((x + p') / 2 when the particle is its own best
// informant, by index, so a tie with another particle keeps the thirds),
// a point x' drawn in the ball about G of radius ||G - x||, and
// v' = w v + (x' - x), which the move adds to x. No random factor on c.
#include <cmath>
#include <cstdio>

#include "swarm/normal_draws.h"
#include "swarm/random.h"
#include "swarm/velocity_rule.h"

namespace pso {

namespace {

void update(particle_record& p, const steering& by, const rule_parameters& with) {
    const int dims = with.dimensions;
    const double* l = by.best;
    const bool own_best = by.own_best;
    const double c = with.settings->spso_c;
    double pull[MAX_DIMENSIONS];  // G - x
    double squares = 0;
    for (int j = 0; j < dims; ++j) {
        const double x = p.position[j];
        const double personal = x + c * (p.best_position[j] - x);
        const double centre = own_best ? (x + personal) / 2 : (x + personal + (x + c * (l[j] - x))) / 3;
        pull[j] = centre - x;
        squares += pull[j] * pull[j];
    }
    double y[MAX_DIMENSIONS];
    hypersphere_point(dims, std::sqrt(squares), with.settings->spso_radius == 1, y);
    const double w = with.settings->spso_w;
    const double* vmax = with.max_velocity;
    if (vmax == nullptr) {
        for (int j = 0; j < dims; ++j) p.velocity[j] = w * p.velocity[j] + (pull[j] + y[j]);
        return;
    }
    // within_limit's clamp, written out so that the loop runs two
    // coordinates at a time.
    for (int j = 0; j < dims; ++j) {
        double v = w * p.velocity[j] + (pull[j] + y[j]);
        v = v > vmax[j] ? vmax[j] : v;
        v = -vmax[j] > v ? -vmax[j] : v;
        p.velocity[j] = v;
    }
}

// U(lower - x, upper - x) per coordinate, so that x + v starts in the box.
void start_velocity(particle_record& p, const rule_parameters& with) {
    for (int j = 0; j < with.dimensions; ++j) {
        const double low = with.lowerbound[j] - p.position[j];
        const double high = with.upperbound[j] - p.position[j];
        const float u = unit_fraction_single();
        p.velocity[j] = low + u * (high - low);
    }
}

bool settings_fault(const settings& values, char* text, std::size_t size) {
    if (!std::isfinite(values.spso_w))
        std::snprintf(text, size, "\n'spso_w' = %g is not a finite number, aborting program.\n", values.spso_w);
    else if (!std::isfinite(values.spso_c))
        std::snprintf(text, size, "\n'spso_c' = %g is not a finite number, aborting program.\n", values.spso_c);
    else if (values.spso_radius != 0 && values.spso_radius != 1)
        std::snprintf(text, size, "\n'spso_radius' = %i is not 0 or 1, aborting program.\n", values.spso_radius);
    else
        return false;
    return true;
}

}  // namespace

extern const update_rule spso2011_rule;
const update_rule spso2011_rule = {
    1,
    "SPSO 2011",
    "Clerc's standard PSO of 2011: v = w v + (x' - x), x' drawn in the ball about the centre of x, x + c (p - x) "
    "and x + c (l - x), radius the distance to x",
    nullptr,
    update,
    nullptr,
    true,
    start_velocity,
    settings_fault,
};

}  // namespace pso
