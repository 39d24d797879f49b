#pragma once
// The part of start-up that the two script targets share: every keyword
// through the keyword reader and the build-limit checks, with the
// properties an accepted script must have.
#include <cstdio>

#include "script/settings.h"

namespace fuzz {

// Reads the script into freshly reset records as start-up does, and checks
// an accepted one (echoing it, as the first problem would). Returns
// returned_normally or the status the readers passed to exit().
int read_and_check_script(std::FILE* script);

// The settings the last accepted script gave.
const pso::settings& script_settings();

}  // namespace fuzz
