#pragma once
// The one place where a script's settings, read and checked, become the
// run's records and globals.
#include "script/settings.h"

namespace pso {

// Fills the script fields of problem_data and the script globals from
// `values`; the fields the problem loop fills are left as they are.
void set_records_from(const settings& values);

}  // namespace pso
