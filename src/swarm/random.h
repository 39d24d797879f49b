#pragma once
// The run's one random sequence: the C library's rand(), seeded once per
// run. Where the C library's generator is the additive feedback generator
// of glibc, the same sequence is produced here without rand()'s lock;
// elsewhere std::rand itself is called. Two fractions are formed from it,
// in the precision the results depend on.
#include <cstdint>
#include <cstdlib>

namespace pso {

// glibc's TYPE_3 generator: x[i] = x[i-3] + x[i-31] (mod 2^32), output x >> 1.
struct additive_generator {
    static constexpr int degree = 31;
    static constexpr int separation = 3;
    std::uint32_t state[degree];
    int front;
    int rear;

    void seed(unsigned seed);
    int next() {
        state[front] += state[rear];
        const int value = static_cast<int>(state[front] >> 1);
        front = front + 1 == degree ? 0 : front + 1;
        rear = rear + 1 == degree ? 0 : rear + 1;
        return value;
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

}  // namespace pso
