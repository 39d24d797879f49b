// Fuzz target: the trace files' own fixed-point formatting against the C
// library's "%*.*f", byte for byte. Eight bytes are the double; the ninth
// chooses 6 or 12 decimals and the width (0 to 127).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "run/fixed_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    const int decimals = (data[8] & 1) != 0 ? 12 : 6;
    const int width = data[8] >> 1;

    char ours[400];
    const std::size_t length = pso::format_fixed(ours, value, decimals, width);
    char theirs[400];
    const int expected = std::snprintf(theirs, sizeof theirs, "%*.*f", width, decimals, value);
    if (expected < 0 || length != static_cast<std::size_t>(expected) || std::memcmp(ours, theirs, length) != 0) {
        std::fprintf(stderr, "%a with %i decimals, width %i: \"%.*s\" instead of \"%s\"\n", value, decimals, width,
                     static_cast<int>(length), ours, theirs);
        fuzz::broken("fixed-point text differs from printf");
    }
    return 0;
}
