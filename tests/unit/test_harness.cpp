// The harness steps a search of any kind: a stand-in that is no swarm
// shows what the stopping rules take from the report of each step, and
// which counts the harness keeps itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "run/evaluation_count.h"
#include "run/harness.h"
#include "run/records.h"
#include "run/stopping.h"
#include "support/run_state.h"

namespace {

// One evaluation per step, each `gain` better than the last; no inertia.
// It keeps its best in the swarm record it is handed, as the optimizer's
// contract asks, so that the repeat's record is its own.
class StandIn final : public pso::optimizer {
public:
    explicit StandIn(double gain) : gain_(gain) {}
    void start_problem(const pso::problem_record&, pso::swarm_record& record) override { record_ = &record; }
    void place() override { ++placed; }
    void start() override { ++started; }
    pso::step_report step() override {
        ++steps;
        pso::count_evaluation(*record_);
        record_->best_value -= gain_;
        // Any gain counts as an improvement here.
        no_improvement_ = gain_ > 0 ? 0 : no_improvement_ + 1;
        return {record_->function_evaluations, record_->best_value, std::numeric_limits<double>::quiet_NaN(),
                no_improvement_};
    }
    pso::population_view population() const override { return {nullptr, 0}; }
    int placed = 0, started = 0, steps = 0;

private:
    double gain_;
    pso::swarm_record* record_ = nullptr;
    int no_improvement_ = 0;
};

struct StopCase {
    const char* what;
    int method;
    double gain;
    int steps;  // until the repeat ends
    bool converged;
    bool on_budget;  // ended by the budget rather than its own rule
};

TEST(Harness, StoppingRulesReadTheSearchsReport) {
    const StopCase cases[] = {
        // The band lies 3 below the start: met at the third step.
        {"absolute tolerance", 1, 1.0, 3, true, false},
        // No inertia: the rule is never met, whatever the swarm's records
        // hold, and the budget ends the repeat.
        {"inertia without inertia", 2, 1.0, 10, false, true},
        // Never improving: the count of steps the search reports ends it.
        {"no improvement", 3, 0.0, 4, true, false},
        {"budget", 4, 0.0, 10, false, false},
    };
    for (const StopCase& k : cases) {
        SCOPED_TRACE(k.what);
        test_support::reset_run_state();
        test_support::problem_data.stopping_method = k.method;
        test_support::problem_data.max_function_evaluations = 10;
        test_support::problem_data.no_improvement_stop = 4;
        test_support::problem_data.inertia_stop = 1e300;
        test_support::problem_data.solution_value = 0;
        test_support::comm_data.target_value = 7;
        test_support::comm_data.best_value = 10;
        StandIn search(k.gain);
        test_support::harness_run run(&search);
        search.start_problem(test_support::problem_data, run.state.comm_data);
        test_support::printed_by([&search, &run] {
            while (!run.step(search)) ASSERT_LT(search.steps, 100);
        });
        EXPECT_EQ(search.steps, k.steps);
        EXPECT_EQ(run.state.found_solution_flag, 1);
        EXPECT_EQ(run.result(0).evaluations, k.steps);
        EXPECT_EQ(run.result(0).fitness, 10 - k.gain * k.steps);
        EXPECT_EQ(run.result(0).converged, k.converged ? 1 : 0);
        EXPECT_EQ(run.state.repeat_stopped_on_budget, k.on_budget);
    }
    test_support::reset_run_state();
}

}  // namespace
