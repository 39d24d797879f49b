/*
 * Defines the profile pointer that running_program dereferences, null until run_as sets it.
 */
#include "run/program_profile.h"

namespace pso {

const program_profile* running_profile = nullptr;

}  // namespace pso
