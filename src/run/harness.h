#pragma once
// The run harness: the problems of the script, the repeats of each, the
// steps of each repeat until a stopping rule ends it, the statistics and
// report of each problem, and the output files, whose writers hear the
// run's events from here. What searches is an optimizer (optimizer.h),
// which the harness only starts and steps.
#include <cstdio>

#include "run/optimizer.h"
#include "script/settings.h"

namespace pso {

// From the opening of the output files to their closing: the sequence
// seeded, every problem from first_problem to last_problem searched by
// `search`, and the script (open) copied at the end. `values`: the script's
// settings, read and checked.
void run_problems(const settings& values, std::FILE* script, optimizer& search);

// One step of a repeat: the no-improvement count, the optimizer's step, the flush, the progress line,
// the writers of steps and the stopping test; true when it ended the repeat.
bool run_step(optimizer& search);

// The points the writers print: those of `search` (run_problems shows its
// own while it runs; null: none).
void show_points_of(const optimizer* search);
population_view shown_population();

}  // namespace pso
