#pragma once
// Shared by the unit tests: a clean run state and the console of a call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>

#include "run/field_logs.h"
#include "run/records.h"
#include "run/reports.h"
#include "run/settings_records.h"
#include "run/stopping.h"
#include "swarm/swarm_state.h"

namespace test_support {

// The stopping test as a step of the run makes it, on the run's records
// and what the search reports (`inertia`, `no_improvement`): the repeat
// ends when its rule fires or, under methods 1 to 3, when the budget is
// spent, and the ended repeat's block is written to `solution`.
inline void check_for_stop(std::FILE* solution, int stopping_method, double inertia, int no_improvement) {
    if (pso::end_repeat_if_due(pso::stop_inputs_of(stopping_method, pso::comm_data.function_evaluations,
                                                   pso::comm_data.best_value, inertia, no_improvement)))
        pso::write_outputfile(solution, pso::problem_iteration);
}

// The swarm the unit tests hand to the swarm's functions, cleared by
// reset_run_state.
inline pso::swarm_state& test_swarm() {
    static pso::swarm_state swarm;
    return swarm;
}

// The records, the loop globals and the run's settings as at program start.
inline void reset_run_state() {
    pso::problem_data = {};
    pso::comm_data = {};
    pso::swarm_state& swarm = test_swarm();
    std::fill_n(swarm.particles.get(), pso::MAX_PARTICLES, pso::particle_record{});
    swarm.hood = {};
    swarm.values = {};
    swarm.no_improvement = 0;
    swarm.no_improvement_iteration = 0;
    swarm.extra_values_told = false;
    swarm.draws = {};
    std::fill(std::begin(pso::result), std::end(pso::result), pso::run_record{});
    pso::found_solution_flag = 0;
    pso::problem_iteration = 0;
    pso::split_history_output = 0;
    pso::test_problem = 0;
    pso::random_seed = 0;
    pso::wall_clock_time = 0;
    pso::repeat_stopped_on_budget = false;
    pso::field_logs_on = false;
    pso::run_with(pso::settings{});
}

// Changes one of the run's settings, the others kept.
template <class Value>
void set_run_setting(Value pso::settings::*member, Value value) {
    pso::settings changed = pso::run_settings();
    changed.*member = value;
    pso::run_with(changed);
}

// What `body` prints on standard output.
inline std::string printed_by(const std::function<void()>& body) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// In a death test's child: messages go to stderr, where the matcher reads.
inline void print_to_stderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

}  // namespace test_support
