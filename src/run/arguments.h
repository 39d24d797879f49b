#pragma once
// The command line: no argument runs the script of the working directory;
// the options only inform (--help, --version, --catalogue) or check the
// script (--check) and never create or truncate a file.
#include <cstdio>

#include "run/program_profile.h"

namespace pso {

// The program's name as the user calls it.
const char* program_name();

// Runs as the program `profile` describes: dispatches on the arguments and
// returns the process exit status, 2 after an unknown argument or more than one.
int program_main(const program_profile& profile, int argc, char** argv);

// The catalogue, the build limits and the keywords as one JSON object.
void write_catalogue_json(std::FILE* out);

}  // namespace pso
