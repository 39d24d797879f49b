#pragma once
// The run's one random sequence: the C library's rand(), seeded once per
// run. Where the C library's generator is the additive feedback generator
// of glibc, the same sequence is produced here without rand()'s lock;
// elsewhere std::rand itself is called. Two fractions are formed from it,
// in the precision the results depend on.
#include <cstdint>
#include <cstdlib>

#include "run/records.h"

namespace pso {

// glibc's TYPE_3 generator: x[i] = x[i-3] + x[i-31] (mod 2^32), output
// x[i] >> 1. Outputs are made a block at a time, so a draw is a load; for
// the whole-swarm velocity update they can also be made ahead, a swarm's
// worth at a time, while the threads of a pass are busy.
struct additive_generator {
    static constexpr int degree = 31;
    static constexpr int separation = 3;
    static constexpr int block = 1023;
    // The draws of one whole-swarm velocity update.
    static constexpr int most_taken = lockstep ? MAX_PARTICLES * 2 * MAX_DIMENSIONS : 0;
    static constexpr int capacity = 8 * most_taken + 4 * block;
    // history[0 .. degree) holds the last `degree` terms before the next block.
    std::uint32_t history[degree + block];
    // output[next_index .. filled) are the next draws, in order.
    int output[capacity];
    int next_index = 0;
    int filled = 0;

    void seed(unsigned seed);
    // Starts the outputs afresh with one block, once all are drawn.
    void refill();
    // Appends `blocks` blocks of outputs after the last.
    void make_blocks(int blocks);
    int next() {
        if (next_index == filled) refill();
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

// The next `count` draws themselves, in draw order: a pointer into the
// made-ahead outputs, or `spare` filled from std::rand. What it points to
// stays put until the next call of take_random_integers or refill.
const int* take_random_integers(int count, int* spare);

// Makes the next `count` draws ahead where there is room, without moving
// the outputs already made, so that a region returned by
// take_random_integers may be read meanwhile on other threads. Draws,
// values and order stay those of the sequence.
void make_random_integers_ahead(int count);

}  // namespace pso
