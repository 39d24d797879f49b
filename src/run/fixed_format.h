#pragma once
// Fixed-point text exactly as the C library's "%.<decimals>f" prints it,
// made without going through printf for the trace files written after
// every iteration.
#include <cstddef>

namespace pso {

// Writes `value` as "%.6f" (decimals 6) or "%.12f" (decimals 12) would,
// right-aligned in `width` characters; returns the characters written
// (at most 350; no terminator). Values that are not finite, or too large
// for the exact integer path, go through snprintf itself.
std::size_t format_fixed(char* out, double value, int decimals, int width = 0);

}  // namespace pso
