#include "swarm/normal_draws.h"

#include <cmath>

#include "run/records.h"
#include "swarm/random.h"

namespace pso {
namespace {

// u = k / RAND_MAX is below 1/2 exactly when k is below 2^30: the sign's
// test without the division.
bool sign_draw_negative() { return next_random() < 1073741824; }

// The polar method's accepted point: its first coordinate in `s1`, its
// squared radius returned (the second coordinate is not kept).
double polar_point(double& s1) {
    double square = 0;
    do {
        s1 = 2 * unit_fraction_double() - 1;
        const double s2 = 2 * unit_fraction_double() - 1;
        square = s1 * s1 + s2 * s2;
    } while (!(square < 1) || square == 0);
    return square;
}

}  // namespace

double polar_normal() {
    double s1 = 0;
    const double t = polar_point(s1);
    const double z = s1 * std::sqrt(-2 * std::log(t) / t);
    return sign_draw_negative() ? -z : z;
}

void polar_normals(int count, double* out) {
    // First every draw, with its branches, then the logarithms and roots,
    // which then overlap: the same normals as polar_normal one by one.
    double t[MAX_DIMENSIONS];
    bool negative[MAX_DIMENSIONS];
    for (int j = 0; j < count; ++j) {
        t[j] = polar_point(out[j]);
        negative[j] = sign_draw_negative();
    }
    for (int j = 0; j < count; ++j) {
        const double z = out[j] * std::sqrt(-2 * std::log(t[j]) / t[j]);
        out[j] = negative[j] ? -z : z;
    }
}

void hypersphere_point(int dimensions, double radius, bool uniform_in_ball, double* out) {
    double length = 0;
    while (length == 0) {
        polar_normals(dimensions, out);
        double squares = 0;
        for (int j = 0; j < dimensions; ++j) squares += out[j] * out[j];
        length = std::sqrt(squares);
    }
    const double u = unit_fraction_double();
    const double distance = radius * (uniform_in_ball ? std::pow(u, 1.0 / dimensions) : u);
    const double scale = distance / length;
    for (int j = 0; j < dimensions; ++j) out[j] = scale * out[j];
}

}  // namespace pso
