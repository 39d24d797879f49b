#pragma once
// The run's one random sequence: the C library's rand(), seeded once per
// run. Where the C library's generator is the additive feedback generator
// of glibc, the same sequence is produced here without rand()'s lock;
// elsewhere std::rand itself is called. Two fractions are formed from it,
// in the precision the results depend on.
#include <cstdint>
#include <cstdlib>

namespace pso {

// glibc's TYPE_3 generator: x[i] = x[i-3] + x[i-31] (mod 2^32), output
// x[i] >> 1. Outputs are made a block at a time, so a draw is a load.
struct additive_generator {
    static constexpr int degree = 31;
    static constexpr int separation = 3;
    static constexpr int block = 1023;
    // history[0 .. degree) holds the last `degree` terms before the block.
    std::uint32_t history[degree + block];
    int output[block];
    int next_index = block;

    void seed(unsigned seed);
    void refill();
    int next() {
        if (next_index == block) refill();
        return output[next_index++];
    }
};

inline additive_generator own_generator;
inline bool use_own_generator = false;

// Seeds the sequence; decides once whether the own generator matches rand().
void seed_random(unsigned seed);

inline int next_random() { return use_own_generator ? own_generator.next() : std::rand(); }

// Placement, start velocities and respawn: rand() / 2^31 rounded to float.
inline float unit_fraction_single() { return static_cast<float>(next_random() / 2147483648.0); }

// Velocity update: rand() / RAND_MAX in double precision.
inline double unit_fraction_double() { return next_random() / 2147483647.0; }

// The next `count` velocity-update fractions, in draw order.
void fill_unit_fractions_double(double* out, int count);

// The next `count` draws themselves, in draw order.
void fill_random_integers(int* out, int count);

}  // namespace pso
