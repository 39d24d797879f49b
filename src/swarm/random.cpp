#include "swarm/random.h"

#include <cstring>

namespace pso {

namespace {

// Terms x[degree .. degree + n) of the sequence from the `degree` terms
// before them. Three running terms in registers: a loop over memory would
// reload terms just stored, which stalls the store buffer.
void extend_terms(std::uint32_t* x, int n) {
    constexpr int degree = additive_generator::degree;
    std::uint32_t a = x[degree - 3];
    std::uint32_t b = x[degree - 2];
    std::uint32_t c = x[degree - 1];
    int i = degree;
    for (; i + 2 < degree + n; i += 3) {
        a += x[i - degree];
        b += x[i + 1 - degree];
        c += x[i + 2 - degree];
        x[i] = a;
        x[i + 1] = b;
        x[i + 2] = c;
    }
    for (; i < degree + n; ++i) x[i] = x[i - additive_generator::separation] + x[i - degree];
}

}  // namespace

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

void additive_generator::refill() {
    // The terms before the new block are the last `degree` of the old one.
    static_assert(block % separation == 0 && separation == 3);
    std::uint32_t* x = history;
    if (filled == block)
        for (int i = 0; i < degree; ++i) x[i] = x[block + i];
    extend_terms(x, block);
    for (int i = 0; i < block; ++i) output[i] = static_cast<int>(x[degree + i] >> 1);
    next_index = 0;
    filled = block;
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

random_state current_random_state() {
    // The draw at next_index is the term history[degree + next_index]; the
    // terms before it stand just below it (before the first block, and
    // after set_random_state, next_index is 0 and they are history[0 ..)).
    const additive_generator& g = own_generator;
    random_state state;
    std::memcpy(state.terms, g.history + g.next_index, sizeof state.terms);
    return state;
}

void set_random_state(const random_state& state) {
    additive_generator& g = own_generator;
    std::memcpy(g.history, state.terms, sizeof state.terms);
    g.next_index = 0;
    g.filled = 0;
}

void draws_after(const random_state& state, int count, int* out, random_state* after) {
    constexpr int degree = additive_generator::degree;
    constexpr int chunk = additive_generator::block;
    std::uint32_t x[degree + chunk];
    std::memcpy(x, state.terms, sizeof state.terms);
    while (count > 0) {
        const int n = count < chunk ? count : chunk;
        extend_terms(x, n);
        if (out != nullptr) {
            for (int k = 0; k < n; ++k) out[k] = static_cast<int>(x[degree + k] >> 1);
            out += n;
        }
        std::memmove(x, x + n, sizeof state.terms);
        count -= n;
    }
    if (after != nullptr) std::memcpy(after->terms, x, sizeof after->terms);
}

void seed_random(unsigned seed) {
    static const bool matches = own_generator_matches_rand();
    use_own_generator = matches;
    std::srand(seed);
    own_generator.seed(seed);
}

}  // namespace pso
