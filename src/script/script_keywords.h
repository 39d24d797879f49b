#pragma once
#include <cstdio>

namespace pso {

// Reads every script keyword, in table order, from the open script stream;
// ends the process with status 1 on the first missing or overlong entry.
void read_inputfile(std::FILE* script);

// Rejects script values the build cannot hold, before any output file exists.
void check_script_limits();

// Echoes the current problem's parameters when verbose_level is 1 or more.
void print_problemdata_screen();

}  // namespace pso
