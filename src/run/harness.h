#pragma once
// The run harness: the problems of the script, the repeats of each, the
// steps of each repeat until a stopping rule ends it, the statistics and
// report of each problem, and the output files, whose writers hear the
// run's events from here. What searches is an optimizer (optimizer.h),
// which the harness only starts and steps. The harness holds the run's
// state (run_state.h) and hands its view to the parts that report on it.
#include <cstdio>
#include <ctime>

#include "run/optimizer.h"
#include "run/run_state.h"
#include "script/settings.h"

namespace pso {

// From the opening of the output files to their closing: the sequence
// seeded, every problem from first_problem to last_problem searched by
// `search`, and the script (open) copied at the end. `values`: the script's
// settings, read and checked; `started`: when the program started, which
// the wall-clock lines count from.
void run_problems(const settings& values, std::FILE* script, optimizer& search,
                  std::time_t started = std::time(nullptr));

// One step of a repeat: the optimizer's step, the flush, the progress line,
// the writers of steps and the stopping test, which records an ended repeat
// in `state` (the state `run` views); true when it ended the repeat.
bool run_step(optimizer& search, const run_view& run, run_state& state);

}  // namespace pso
