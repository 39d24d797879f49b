#pragma once
// The run's checks of the values the script reader returned, made at start-up
// before any output file exists: warnings about what the values will do, and
// the faults that stop the run later, so that one the run would meet at its
// very start stops it before it creates or empties a file.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "run/input_files.h"
#include "script/diagnostics.h"
#include "script/settings.h"

namespace pso {

enum class later_fault {
    tolerance_method,         // a problem's tolerance method is not 1 or 2
    placement_method,         // lockstep_pso: an unknown position_initialization_method
    position_file_missing,    // lockstep_pso: posinit_filename cannot be opened
    position_file_malformed,  // lockstep_pso: it lacks a valid line for a problem
};

// A fault the problem loop meets, in the stretch of problems that shares one
// definition (see problem_steps in the source); it stops at the stretch's
// first problem.
struct later_stop {
    later_fault fault;
    long first_problem;
    long last_problem;
    int dimensions;
    int faulty_line;    // position_file_malformed: the file's first faulty line
    bool at_run_start;  // met at the first problem of the range, before any result
    input_file attempt;  // position_file_missing: why it could not be opened
};

// A script beyond this size is no script of this program's (a log, a data
// file, a device's endless output saved by mistake): it is refused before
// it is read.
inline constexpr std::size_t max_script_bytes = std::size_t{64} << 20;

// Ends the process with status 1 when `script` is larger than max_script_bytes.
void refuse_oversized_script(std::FILE* script);

// Ends the process with status 1 when a size the run takes from the script
// (problem_dimensions, where no catalogue problem replaces it) cannot size
// anything; the build limits are checked before, with the keywords.
void check_script_sizes(const settings& values);

// Every fault of the kinds above that the run would meet, in the order it
// would meet them: a problem's tolerance comes before its repeats' placement.
std::vector<later_stop> find_later_stops(const settings& values);

// The warnings about the values read: flags, methods out of range, the
// problem range, numbers outside the catalogue, script values the catalogue
// replaces, a constriction that cannot work, an output folder the run cannot
// write, and each of `stops`. Problem 21's bounds are those the bounds file
// gave (external_bounds()), once loaded.
std::vector<diagnostic> check_script_values(const settings& values, const script_scan& scan,
                                            const std::vector<later_stop>& stops);

// Prints the fault's own message, the one the run of `values` prints where
// it meets it, and ends the process with status 1.
[[noreturn]] void stop_on(const settings& values, const later_stop& stop);

}  // namespace pso
