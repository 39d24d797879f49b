#include "swarm/random.h"

#include <cstring>

namespace pso {

void additive_generator::seed(unsigned seed) {
    // The seeding of glibc's srandom: a zero seed counts as 1, the table is
    // filled by the minimal standard generator, and the first 310 outputs
    // are discarded.
    if (seed == 0) seed = 1;
    std::uint32_t table[degree];
    std::int32_t word = static_cast<std::int32_t>(seed);
    table[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < degree; ++i) {
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        std::int64_t next_word = 16807 * lo - 2836 * hi;
        if (next_word < 0) next_word += 2147483647;
        word = static_cast<std::int32_t>(next_word);
        table[i] = static_cast<std::uint32_t>(word);
    }
    // The table's first three terms also serve as the three after it, so
    // the terms before the first output are table[3 .. 31) then table[0 .. 3).
    for (int i = 0; i < degree; ++i) history[i] = table[(i + separation) % degree];
    next_index = 0;
    filled = 0;
    for (int i = 0; i < degree * 10; ++i) next();
}

void additive_generator::make_blocks(int blocks) {
    // Three running terms in registers: a loop over memory would reload
    // terms just stored, which stalls the store buffer.
    static_assert(block % separation == 0 && separation == 3);
    std::uint32_t* x = history;
    for (; blocks > 0; --blocks) {
        std::uint32_t a = x[degree - 3];
        std::uint32_t b = x[degree - 2];
        std::uint32_t c = x[degree - 1];
        for (int i = degree; i < degree + block; i += 3) {
            a += x[i - degree];
            b += x[i + 1 - degree];
            c += x[i + 2 - degree];
            x[i] = a;
            x[i + 1] = b;
            x[i + 2] = c;
        }
        int* out = output + filled;
        for (int i = 0; i < block; ++i) out[i] = static_cast<int>(x[degree + i] >> 1);
        for (int i = 0; i < degree; ++i) x[i] = x[block + i];
        filled += block;
    }
}

void additive_generator::refill() {
    next_index = 0;
    filled = 0;
    make_blocks(1);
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

void fill_unit_fractions_double(double* out, int count) {
    if (!use_own_generator) {
        for (int k = 0; k < count; ++k) out[k] = unit_fraction_double();
        return;
    }
    // Whole runs of the current block at a time: the draw index stays in a
    // register instead of going through memory for every draw.
    additive_generator& g = own_generator;
    while (count > 0) {
        if (g.next_index == g.filled) g.refill();
        const int available = g.filled - g.next_index;
        const int take = count < available ? count : available;
        const int* source = g.output + g.next_index;
        for (int k = 0; k < take; ++k) out[k] = source[k] / 2147483647.0;
        g.next_index += take;
        out += take;
        count -= take;
    }
}

namespace {

// The outputs are kept within some swarms' worth of draws, so that the
// memory in use stays near the draws of a pass.
int room_for(int count) {
    const int room = 8 * count + 4 * additive_generator::block;
    return room < additive_generator::capacity ? room : additive_generator::capacity;
}

}  // namespace

const int* take_random_integers(int count, int* spare) {
    if (!use_own_generator) {
        for (int k = 0; k < count; ++k) spare[k] = next_random();
        return spare;
    }
    additive_generator& g = own_generator;
    constexpr int block = additive_generator::block;
    if (g.next_index + 2 * count + 2 * block > room_for(count)) {
        // Move the outputs not yet drawn to the front, leaving room behind
        // the draws taken now for the next ones to be made ahead.
        const int left = g.filled - g.next_index;
        std::memmove(g.output, g.output + g.next_index, sizeof(int) * static_cast<std::size_t>(left));
        g.next_index = 0;
        g.filled = left;
    }
    if (const int missing = count - (g.filled - g.next_index); missing > 0) g.make_blocks((missing + block - 1) / block);
    const int* taken = g.output + g.next_index;
    g.next_index += count;
    return taken;
}

void make_random_integers_ahead(int count) {
    if (!use_own_generator) return;
    additive_generator& g = own_generator;
    constexpr int block = additive_generator::block;
    const int missing = count - (g.filled - g.next_index);
    if (missing <= 0) return;
    const int blocks = (missing + block - 1) / block;
    if (g.filled + blocks * block <= room_for(count)) g.make_blocks(blocks);
}

void seed_random(unsigned seed) {
    static const bool matches = own_generator_matches_rand();
    use_own_generator = matches;
    std::srand(seed);
    own_generator.seed(seed);
}

}  // namespace pso
