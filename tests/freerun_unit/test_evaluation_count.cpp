// One particle per step: a budget at the top of the int range is met
// exactly and ends the repeat.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "run/harness.h"
#include "run/records.h"
#include "support/loop_fixture.h"

namespace {

TEST(EvaluationCount, BudgetAtTheTopOfTheIntRangeEndsTheRepeat) {
    pso::solution_file = std::tmpfile();
    test_support::prepare_loop(500);
    test_support::problem_data.max_function_evaluations = INT_MAX;
    test_support::comm_data.function_evaluations = INT_MAX - 2;
    const auto search = test_support::loop_search(pso::UpdateOrder::per_particle);
    test_support::harness_run run(search.get());
    run.step(*search);
    EXPECT_EQ(run.state.found_solution_flag, 0);
    run.step(*search);
    EXPECT_EQ(run.state.found_solution_flag, 1);
    EXPECT_EQ(run.result(0).evaluations, INT_MAX);
    std::fclose(pso::solution_file);
    pso::solution_file = nullptr;
}

}  // namespace
