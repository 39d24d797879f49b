#pragma once
#include <cstdio>
#include <vector>

namespace pso {

// Reads every script keyword, in table order, from the open script stream;
// ends the process with status 1 on the first missing or overlong entry.
void read_inputfile(std::FILE* script);

// A keyword the script may hold: its type letter, whether a run needs it,
// a value to start from and what it does in one line (nullptr where an entry
// lacks them).
struct keyword_description {
    const char* name;
    const char* type;
    bool required;
    const char* example;
    const char* meaning;
};

// Every keyword the program reads, the required ones first in reading order.
std::vector<keyword_description> known_keywords();

// Rejects script values the build cannot hold, before any output file exists.
void check_script_limits();

// Echoes the current problem's parameters when verbose_level is 1 or more.
void print_problemdata_screen();

}  // namespace pso
