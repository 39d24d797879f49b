#pragma once
// Shared by the unit tests: a clean run state and the console of a call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "run/field_logs.h"
#include "run/harness.h"
#include "run/records.h"
#include "run/reports.h"
#include "run/settings_records.h"
#include "run/stopping.h"
#include "swarm/swarm_state.h"

namespace test_support {

// The settings the unit tests hand to the parts they call, as the driver
// hands the script's: a test changes the ones it means, reset_run_state
// puts the defaults back.
inline pso::settings started_settings;
inline const pso::settings& run_settings() { return started_settings; }
inline void run_with(const pso::settings& values) { started_settings = values; }

// The problem record the unit tests hand to the parts they call, as the
// harness hands its own in a run; reset_run_state clears it.
inline pso::problem_record problem_data;

// The harness's state of a run as the unit tests' runs share it, and its
// swarm record, which the tests hand to the parts they call as the harness
// hands its own in a run; reset_run_state clears both.
inline pso::run_state harness_state;
inline pso::swarm_record& comm_data = harness_state.comm_data;

// A search that never moves, whose points are what the test puts there.
class still_search final : public pso::optimizer {
public:
    void start_problem(const pso::problem_record&, pso::swarm_record&) override {}
    void place() override {}
    void start() override {}
    pso::step_report step() override { return {}; }
    pso::population_view population() const override {
        return {points.data(), static_cast<int>(points.size())};
    }
    std::vector<pso::particle_record> points;
};

// The harness's state of a run and its view, as the harness hands them to
// the parts it runs: the run's settings, the run's problem record and
// `search` (a still one when none is given), with records for
// `repeats` repeats. The state starts afresh but for the swarm record,
// which stays as the test set it.
struct harness_run {
    explicit harness_run(const pso::optimizer* search = nullptr, int repeats = 8)
        : view{test_support::run_settings(), test_support::problem_data, state, search != nullptr ? *search : still} {
        const pso::swarm_record record = state.comm_data;
        state = {};
        state.comm_data = record;
        state.result.resize(static_cast<std::size_t>(repeats));
    }
    harness_run(const harness_run&) = delete;
    harness_run& operator=(const harness_run&) = delete;

    // One step as the harness takes it: true when it ended the repeat.
    bool step(pso::optimizer& search) { return pso::run_step(search, view, state); }
    pso::run_record& result(int repeat) { return state.result[static_cast<std::size_t>(repeat)]; }

    pso::run_state& state = harness_state;
    still_search still;
    pso::run_view view;
};

// The stopping test as a step of the run makes it, after a step that
// reports the swarm's `inertia` and `no_improvement` steps without
// improvement, on the run's swarm record: the repeat ends when its rule
// fires or, under methods 1 to 3, when the budget is spent, and the ended
// repeat's block is written to `solution`.
inline void check_for_stop(harness_run& run, std::FILE* solution, int stopping_method, double inertia,
                           int no_improvement) {
    pso::run_state& state = run.state;
    const pso::swarm_record& record = state.comm_data;
    const pso::stop_inputs in = pso::stop_inputs_of(test_support::problem_data, record, stopping_method,
                                                    record.function_evaluations, record.best_value, inertia,
                                                    no_improvement);
    if (pso::end_repeat_if_due(in, test_support::problem_data, state))
        pso::write_outputfile(solution, test_support::problem_data, run.result(state.problem_iteration), state.problem_iteration);
}

// The swarm the unit tests hand to the swarm's functions, with the tests'
// swarm record; cleared by reset_run_state.
inline pso::swarm_state& test_swarm() {
    static pso::swarm_state swarm;
    swarm.comm_data = &test_support::comm_data;
    return swarm;
}

// The records, the loop globals and the run's settings as at program start.
inline void reset_run_state() {
    test_support::problem_data = {};
    harness_state = {};
    pso::swarm_state& swarm = test_swarm();
    std::fill_n(swarm.particles.get(), pso::MAX_PARTICLES, pso::particle_record{});
    swarm.hood = {};
    swarm.values = {};
    swarm.no_improvement = 0;
    swarm.no_improvement_iteration = 0;
    swarm.extra_values_told = false;
    swarm.draws = {};
    pso::field_logs_on = false;
    test_support::run_with(pso::settings{});
}

// Changes one of the run's settings, the others kept.
template <class Value>
void set_run_setting(Value pso::settings::*member, Value value) {
    pso::settings changed = test_support::run_settings();
    changed.*member = value;
    test_support::run_with(changed);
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
