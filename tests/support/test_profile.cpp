// The program a unit test binary runs as (PSO_TEST_PROFILE), set before any
// test starts, as a program's entry sets it before its run.
#include "run/program_profile.h"

namespace {

[[maybe_unused]] const bool profile_set = (pso::run_as(pso::PSO_TEST_PROFILE), true);

}  // namespace
