#include "swarm/random.h"

namespace pso {

void additive_generator::seed(unsigned seed) {
    // The seeding of glibc's srandom: a zero seed counts as 1, the table is
    // filled by the minimal standard generator, and the first 310 outputs
    // are discarded.
    if (seed == 0) seed = 1;
    std::int32_t word = static_cast<std::int32_t>(seed);
    state[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < degree; ++i) {
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        std::int64_t next = 16807 * lo - 2836 * hi;
        if (next < 0) next += 2147483647;
        word = static_cast<std::int32_t>(next);
        state[i] = static_cast<std::uint32_t>(word);
    }
    front = separation;
    rear = 0;
    for (int i = 0; i < degree * 10; ++i) next();
}

namespace {

bool own_generator_matches_rand() {
    constexpr unsigned probe_seeds[] = {1, 12345, 4294967295u};
    additive_generator probe{};
    for (const unsigned s : probe_seeds) {
        probe.seed(s);
        std::srand(s);
        for (int i = 0; i < 1000; ++i)
            if (probe.next() != std::rand()) return false;
    }
    return RAND_MAX == 2147483647;
}

}  // namespace

void seed_random(unsigned seed) {
    static const bool matches = own_generator_matches_rand();
    use_own_generator = matches;
    std::srand(seed);
    own_generator.seed(seed);
}

}  // namespace pso
