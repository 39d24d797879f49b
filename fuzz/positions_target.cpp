// Fuzz target: the initial position file reader. The first three bytes
// choose the dimension and particle counts within the build limits; the
// rest is the file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "run/records.h"
#include "swarm/placement.h"

namespace {

// A signalling NaN: no text converts to it, so an entry that still holds it
// was never filled.
constexpr std::uint64_t unfilled_bits = 0x7ff0000000000badULL;

bool is_unfilled(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == unfilled_bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int dimensions = 1 + data[0] % pso::lockstep_pso_profile.max_dimensions;
    const int particles = 1 + (data[1] | data[2] << 8) % pso::MAX_PARTICLES;
    double unfilled;
    std::memcpy(&unfilled, &unfilled_bits, sizeof unfilled);
    std::vector<double> table(static_cast<std::size_t>(dimensions) * particles, unfilled);

    std::FILE* file = fuzz::stream_over(data + 3, size - 3);
    const int faulty_line = pso::read_initial_positions(file, dimensions, particles, table.data());
    std::fclose(file);

    if (faulty_line < 0 || faulty_line > particles) fuzz::broken("faulty line number out of range");
    if (faulty_line == 0)
        for (const double value : table)
            if (is_unfilled(value)) fuzz::broken("file accepted with a coordinate never read");
    return 0;
}
