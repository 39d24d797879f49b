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
    // history[0 .. degree) holds the `degree` terms before the block, and
    // history[degree ..) the block's own terms once it is made.
    std::uint32_t history[degree + block];
    int output[block];
    int next_index = 0;
    int filled = 0;  // block outputs made: 0 or block

    void seed(unsigned seed);
    // Makes the next block, once all of the last are drawn.
    void refill();
    int next() {
        if (next_index == filled) refill();
        return output[next_index++];
    }
};

// Process-wide, as rand()'s own state is: a run draws one sequence, in one
// order, wherever its draws are made (the threaded passes draw theirs
// beforehand, on the calling thread).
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

// The sequence from a point on, for the whole-swarm pass on threads: the
// `degree` terms before a draw fix every draw after it, so the draws of each
// particle can be made on the thread that moves it.
struct random_state {
    std::uint32_t terms[additive_generator::degree];
};

// The terms before the next draw of the own generator.
random_state current_random_state();
// Puts the own generator where `state` stands: the next draw follows it.
void set_random_state(const random_state& state);
// The `count` draws after `state` into `out` (when not null), in draw
// order, and the state after them into `after` (when not null).
void draws_after(const random_state& state, int count, int* out, random_state* after);

}  // namespace pso
