// A budget at the top of the int range: the whole-swarm count must still
// meet it rather than wrap round below it and run the repeat for ever.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "run/harness.h"
#include "run/records.h"
#include "run/reports.h"
#include "support/loop_fixture.h"

namespace {

constexpr int particles = 500;
// The last count below INT_MAX that a repeat of 500 particles reaches.
constexpr int last_count_below_top = INT_MAX / particles * particles;

class EvaluationCount : public testing::Test {
protected:
    void SetUp() override { pso::solution_file = std::tmpfile(); }
    void TearDown() override {
        std::fclose(pso::solution_file);
        pso::solution_file = nullptr;
    }
};

TEST_F(EvaluationCount, BudgetAtTheTopOfTheIntRangeEndsTheRepeat) {
    // Method 4 ends on the budget; method 1 with a band never reached ends
    // there as well.
    for (const int method : {4, 1}) {
        SCOPED_TRACE(method);
        test_support::prepare_loop(particles);
        test_support::problem_data.stopping_method = method;
        test_support::problem_data.max_function_evaluations = INT_MAX;
        test_support::comm_data.target_value = -1e300;
        test_support::comm_data.function_evaluations = last_count_below_top - particles;
        const auto search = test_support::loop_search(pso::UpdateOrder::whole_swarm);
        test_support::harness_run run(search.get());

        run.step(*search);
        EXPECT_EQ(test_support::comm_data.function_evaluations, last_count_below_top);
        EXPECT_EQ(run.state.found_solution_flag, 0);

        run.step(*search);
        EXPECT_EQ(test_support::comm_data.function_evaluations, INT_MAX);
        EXPECT_EQ(run.state.found_solution_flag, 1);
        EXPECT_EQ(run.result(0).evaluations, INT_MAX);
        EXPECT_EQ(run.result(0).converged, 0);
    }
}

TEST_F(EvaluationCount, OrdinaryBudgetsCountEveryEvaluation) {
    // 20 particles and a budget of 1010: the count passes it at 1020.
    test_support::prepare_loop(20);
    test_support::problem_data.max_function_evaluations = 1010;
    test_support::comm_data.function_evaluations = 1000;
    const auto search = test_support::loop_search(pso::UpdateOrder::whole_swarm);
    test_support::harness_run run(search.get());
    run.step(*search);
    EXPECT_EQ(test_support::comm_data.function_evaluations, 1020);
    EXPECT_EQ(run.state.found_solution_flag, 1);
    EXPECT_EQ(run.result(0).evaluations, 1020);
}

TEST_F(EvaluationCount, AverageOfRepeatsAtTheTopOfTheIntRange) {
    test_support::reset_run_state();
    test_support::problem_data.problem_dimensions = 1;
    test_support::problem_data.problem_repeats = pso::MAX_RUNS;
    test_support::harness_run run(nullptr, pso::MAX_RUNS);
    for (int r = 0; r < pso::MAX_RUNS; ++r) {
        run.result(r).converged = 1;
        run.result(r).evaluations = INT_MAX;
    }
    test_support::comm_data.converged_runs = pso::MAX_RUNS;
    test_support::printed_by([&run] { pso::report_problem_statistics(pso::solution_file, run.view, run.state); });
    EXPECT_EQ(run.state.statistics.average_evals, INT_MAX);
}

}  // namespace
