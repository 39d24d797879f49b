#pragma once
// The run's one random sequence: the C library's rand(), seeded once per
// run. Two fractions are formed from it, in the precision the results
// depend on.
namespace pso {

void seed_random(unsigned seed);
int next_random();

// Placement, start velocities and respawn: rand() / 2^31 rounded to float.
inline float unit_fraction_single() {
    return static_cast<float>(next_random() / 2147483648.0);
}

// Velocity update: rand() / RAND_MAX in double precision.
inline double unit_fraction_double() { return next_random() / 2147483647.0; }

}  // namespace pso
