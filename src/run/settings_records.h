#pragma once
// The one place where a script's settings, read and checked, become the
// run's problem record.
#include "run/records.h"
#include "script/settings.h"

namespace pso {

// A problem record with the script's fields from `values` and the rest
// zero, as the problem loop starts it; each problem's load fills the rest.
problem_record problem_record_of(const settings& values);

}  // namespace pso
