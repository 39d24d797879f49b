#pragma once
// The one place where a script's settings, read and checked, become the
// run's records and globals, and the run's settings.
#include "script/settings.h"

namespace pso {

// Fills the script fields of problem_data and the script globals from
// `values`, and keeps `values` as the run's settings; the fields the problem
// loop fills are left as they are.
void set_records_from(const settings& values);

// The settings the run started with, read and checked: where a velocity
// rule or an output file finds a keyword of its own, so that a new keyword
// needs no record. Process-wide, as running_program() is: the start-up sets
// them once, before any part of the run reads them, and a program that
// links the library for its pieces (a test, a benchmark) sets the ones it
// means the same way. Until then they are the defaults.
extern settings started_settings;
inline const settings& run_settings() { return started_settings; }
inline void run_with(const settings& values) { started_settings = values; }

}  // namespace pso
