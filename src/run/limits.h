#pragma once
// The build limits that size the run's records and the script's values.
namespace pso {

inline constexpr int MAX_PARTICLES = 500;
inline constexpr int MAX_RUNS = 1000;
inline constexpr int NAME_LENGTH = 80;
// The longest line of the script and of the position file, in characters
// before its newline: one read takes it whole, newline included. A longer
// line is malformed.
inline constexpr int MAX_LINE_LENGTH = 9998;
// The longest output suffix, ".unconverged_history", has 20 characters.
inline constexpr int MAX_PREFIX_LENGTH = NAME_LENGTH - 1 - 20;

}  // namespace pso
