// Fuzz target: the keyword reading of a script alone (every keyword, the
// build-limit checks, the echo), without the diagnostics scan that makes
// the whole start-up target slow, so that the reader meets many more inputs
// in the same time. It shares the script target's seeds and regressions.
#include <cstdint>

#include "fuzz_support.h"
#include "script_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* script = fuzz::stream_over(data, size);
    fuzz::read_and_check_script(script);
    std::fclose(script);
    return 0;
}
