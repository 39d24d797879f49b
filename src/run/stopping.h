#pragma once
#include <cstdio>

namespace pso {

// Turns the problem's tolerance into the absolute band target_value.
void set_tolerance();

// The message of a tolerance method other than 1 and 2, and exit status 1.
[[noreturn]] void stop_on_tolerance_method();

// Ends the repeat when its stopping rule fires, or, under methods 1 to 3,
// when the evaluation budget is spent, and records it: true when it did.
bool check_for_stop(int stopping_method);
// The same, and the ended repeat's block is written to `solution`.
void check_for_stop(std::FILE* solution, int stopping_method);

// True when the last repeat was ended by the budget rather than its own rule.
extern bool repeat_stopped_on_budget;

// The swarm best lies within the tolerance band of the known optimum.
bool within_tolerance();

}  // namespace pso
