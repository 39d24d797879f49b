// Fuzz target: the bounds file reader of problem 21. The first byte chooses
// the dimension limit (1 to lockstep_pso's); the rest is the file.
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "problems/bounds_file.h"
#include "run/program_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int max_dimensions = 1 + data[0] % pso::lockstep_pso_profile.max_dimensions;
    // Exactly the limit, so that a write past it is caught.
    std::vector<double> lower(max_dimensions), upper(max_dimensions);
    std::FILE* file = fuzz::stream_over(data + 1, size - 1);
    const pso::bounds_reading reading = pso::read_bounds_file(file, max_dimensions, lower.data(), upper.data());
    std::fclose(file);

    if (reading.fault_line < 0) fuzz::broken("negative fault line");
    if (reading.fault_line != 0) {
        if (reading.dimensions != 0) fuzz::broken("a faulty file with dimensions");
        return 0;
    }
    if (reading.dimensions < 1 || reading.dimensions > max_dimensions)
        fuzz::broken("an accepted file with a dimension count out of range");
    for (int d = 0; d < reading.dimensions; ++d)
        if (!std::isfinite(lower[d]) || !std::isfinite(upper[d]) || !(lower[d] < upper[d]) ||
            !std::isfinite(upper[d] - lower[d]))
            fuzz::broken("accepted bounds that are not finite and ordered, with a finite span");
    return 0;
}
