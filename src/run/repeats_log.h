#pragma once
// Repeat summary (PREFIX.repeats): one line per repeat, written when the
// repeat has ended, so that readers need not work out from the other files
// what each repeat achieved:
//   "%s %s %i %i %i %.17g %i %s\n"
// the program, its version, the problem number, the repeat (from 1), the
// evaluations, the best value, 1 when it converged (0 otherwise) and the
// stopping rule that ended it (absolute_tolerance, inertia_limit,
// no_improvement_limit or evaluation_budget).
#include <cstdio>

#include "run/output_files.h"
#include "run/records.h"
#include "run/run_state.h"

namespace pso {

// Its keyword repeats_output, its name and stream are the table's
// (output_files.h).

// The name of the rule that ended the repeat just recorded, under the
// problem's `stopping_method`.
const char* ending_rule_name(int stopping_method, bool stopped_on_budget);

// After the repeat's record is complete.
void write_repeat_line(const run_view& run);

}  // namespace pso
