// Fuzz target: the reading of a script as the programs do it at start-up
// (the diagnostics scan of the text, every keyword through the keyword
// reader, the build-limit checks, the checks of the values read), then the
// parameter echo, over arbitrary bytes. The bounds file that start-up may
// also load is a target of its own.
#include <cstdint>

#include "fuzz_support.h"
#include "run/startup_checks.h"
#include "script/diagnostics.h"
#include "script_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* const diagnostics = std::fopen("/dev/null", "w");
    std::FILE* script = fuzz::stream_over(data, size);
    // Outside the guarded reading: an exit would skip the scan's destructors.
    const pso::script_scan scan = pso::scan_script(pso::read_script_text(script));
    pso::print_diagnostics(scan.diagnostics, diagnostics);
    if (fuzz::read_and_check_script(script) == fuzz::returned_normally)
        pso::print_diagnostics(pso::check_script_values(fuzz::script_settings(), scan,
                                                        pso::find_later_stops(fuzz::script_settings())),
                               diagnostics);
    std::fclose(script);
    return 0;
}
