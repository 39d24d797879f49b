#pragma once
#include <cstdio>
#include <vector>

namespace pso {

// Reads every script keyword, in table order, from the open script stream;
// ends the process with status 1 on the first missing or overlong entry.
void read_inputfile(std::FILE* script);

// A keyword the script may hold: its type letter and whether a run needs it.
struct keyword_description {
    const char* name;
    const char* type;
    bool required;
};

// Every keyword the program reads, the required ones first in reading order.
std::vector<keyword_description> known_keywords();

// Rejects script values the build cannot hold, before any output file exists.
void check_script_limits();

// Echoes the current problem's parameters when verbose_level is 1 or more.
void print_problemdata_screen();

}  // namespace pso
