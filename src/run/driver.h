#pragma once
#include <cstdio>
#include <optional>

#include "run/startup_checks.h"
#include "script/settings.h"

namespace pso {

// The whole run: the script and its checks, then the run harness
// (harness.h) with the swarm in the program's update order, and the end of
// the run. Returns the process exit status.
int run_program();

struct start_up {
    std::FILE* script;
    bool stops_later;  // a check says the run would stop
    std::optional<later_stop> stop_at_run_start;  // the fault the first problem meets, if any
    settings values;  // the script's, as read and checked
};

// Opens "script2", warns about it on standard error and runs every check
// that can stop a run before its output files exist; ends the process with
// status 1 on a fatal one. The run's records then hold the script's values.
start_up start_up_checks();

}  // namespace pso
