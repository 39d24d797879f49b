#pragma once
// Gaussian draws from the run's velocity fractions (unit_fraction_double),
// for the rules that need them. The polar method's rejections make the
// number of draws vary: the rules using them plan no draws ahead.

namespace pso {

// A standard normal by the polar method: pairs s1, s2 = 2u - 1 until
// t = s1^2 + s2^2 lies in (0, 1), z = s1 sqrt(-2 ln t / t) (the second
// normal is not kept), then one more fraction: below 1/2, z changes sign.
double polar_normal();

// `count` (at most MAX_DIMENSIONS) such normals in turn into `out`.
void polar_normals(int count, double* out);

// s = 2 u - 1 with u = k / RAND_MAX, the polar method's coordinate from a
// fraction of unit_fraction_double, for each of the `count` draws k (0 to
// RAND_MAX) of `draws`, into `out`: the same values, for many draws at once.
void polar_coordinates(const int* draws, int count, double* out);

// A point of the ball of `radius` about 0 in `dimensions`, into `out`: a
// direction of `dimensions` polar normals (drawn again in the zero-length
// case), then one fraction u for the distance, u R, or u^(1/D) R when
// `uniform_in_ball` (that law is uniform over the ball; the default is
// uniform along the radius): y_j = (distance / ||z||) z_j. Radius 0 gives 0,
// its draws still made.
void hypersphere_point(int dimensions, double radius, bool uniform_in_ball, double* out);

}  // namespace pso
