#pragma once
// Problem 21's own dimensions and bounds, from the file named by
// bounds_filename when use_external_bounds_file is 1.
#include <cstdio>

#include "run/records.h"
#include "script/settings.h"

namespace pso {

// What a bounds file held: its dimension count, or the line of its first
// fault (dimensions 0 then).
struct bounds_reading {
    int dimensions;
    int fault_line;
};

// Reads one "lower upper" line per dimension (two finite numbers separated by
// white space, lower below upper, their span finite; blank lines and lines
// starting with '#' skipped) into lower[d] and upper[d], at most
// max_dimensions of them. A file without any dimension is faulty at the
// line after its last. Never prints and never ends the program.
bounds_reading read_bounds_file(std::FILE* file, int max_dimensions, double* lower, double* upper);

// Problem 21's definition from the bounds file; dimensions 0: none.
struct external_bounds_record {
    int dimensions;
    double lowerbound[MAX_DIMENSIONS];
    double upperbound[MAX_DIMENSIONS];
};

// Start-up, before any output file exists: with use_external_bounds_file 1
// and problem 21 in the range of `values`, the bounds bounds_filename holds,
// or the end of the program with status 1 on a file that cannot be opened
// or is malformed; otherwise none.
external_bounds_record load_external_bounds(const settings& values);

}  // namespace pso
