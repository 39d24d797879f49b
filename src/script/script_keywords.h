#pragma once
#include <cstdio>
#include <string_view>
#include <vector>

#include "script/settings.h"

namespace pso {

struct problem_record;

// Why the reading of a script stopped short of its last keyword.
enum class reading_stop {
    none,
    missing,   // a required keyword has no entry (or a malformed line fails every search)
    too_long,  // a string value is longer than NAME_LENGTH - 1 characters
};

// What the reading gave: the values of the keywords read, in reading order
// up to the one that stopped it; the others keep their defaults.
struct settings_reading {
    settings values;
    reading_stop stop = reading_stop::none;
    const char* keyword = nullptr;  // the keyword that stopped the reading
    int keywords_read = 0;          // in reading order, before the stop
};

// Reads every keyword from script text in table order, the required ones
// first, the last entry of a keyword winning. Prints nothing.
settings_reading read_settings(std::string_view text);

// Reads every keyword from the open script stream and returns the values;
// prints the tolerance-method line once the reading came to it, and ends
// the process with status 1 on the first missing or overlong entry. Warns
// on standard error about values that have no effect.
settings read_inputfile(std::FILE* script);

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

// The member of `values` that the whole-number keyword `keyword` fills;
// nullptr for a keyword of another type or none.
const int* int_setting(const settings& values, std::string_view keyword);

// Rejects script values the build cannot hold, before any output file exists.
void check_script_limits(const settings& values);

// Echoes the parameters of `problem` when the script's verbose_level is 1
// or more.
void print_problemdata_screen(const settings& values, const problem_record& problem);

}  // namespace pso
