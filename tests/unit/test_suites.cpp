/*
 * Checks the table of problem suites and the suites behind it, among them the catalogue and BBOB.
 * Several tests walk pso::suite_table() and hold what a suite says of a number against what it
 * does when asked to load or evaluate it. Lookups hand back the table's own objects, and a BBOB
 * function has to be loaded before it can be evaluated, so the order of load and evaluate matters
 * in these tests. The last ones start from pso::settings, where the suite code steers both loading
 * and evaluation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "problems/bbob.h"
#include "problems/objective_functions.h"
#include "problems/suite.h"
#include "run/records.h"
#include "support/run_state.h"

namespace {

// Puts back what problem_data held.
class Suites : public testing::Test {
protected:
    void TearDown() override { test_support::problem_data = {}; }
};

TEST_F(Suites, TableHoldsEachCodeAndNameOnceAndUnknownCodesStandForTheCatalogue) {
    std::set<int> codes;
    std::set<std::string> names;
    for (const pso::suite_row& row : pso::suite_table()) {
        // insert().second is false when the value was already in the set, so a repeated code or
        // name fails here and prints the culprit.
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        EXPECT_TRUE(names.insert(row.problems.name()).second) << row.problems.name();
        // Addresses are compared, not contents: a lookup has to return the very object in the row,
        // since loading changes a suite's state.
        EXPECT_EQ(pso::find_suite(row.code), &row.problems);
        EXPECT_EQ(pso::find_suite_named(row.problems.name()), &row.problems);
    }
    EXPECT_EQ(pso::find_suite(0)->name(), std::string("catalogue"));
    EXPECT_EQ(pso::find_suite(1)->name(), std::string("bbob"));
    EXPECT_EQ(pso::find_suite(2), nullptr);
    EXPECT_EQ(pso::find_suite_named("cec2017"), nullptr);
    pso::settings values;
    // An unknown code is treated in two ways: find_suite gives null, while run_suite falls back on
    // the suite of code 0 and so always has something to refer to here.
    values.problem_suite = 7;
    EXPECT_EQ(&pso::run_suite(values), pso::find_suite(0));
    values.problem_suite = 1;
    EXPECT_EQ(&pso::run_suite(values), pso::find_suite(1));
}

// Every suite knows each number of its range and none outside it: loading
// one outside leaves the record as it was, and it cannot be evaluated.
TEST_F(Suites, NumbersOutsideASuiteAreNeitherLoadedNorEvaluated) {
    for (const pso::suite_row& row : pso::suite_table()) {
        pso::suite& s = row.problems;
        for (int n = s.first_problem(); n <= s.last_problem(); ++n) EXPECT_NE(s.problem_name(n), nullptr) << n;
        // The two neighbours of the range catch an off-by-one at either end: for a range of 1 to
        // 24 they are 0 and 25.
        for (const int n : {s.first_problem() - 1, s.last_problem() + 1}) {
            SCOPED_TRACE(std::string(s.name()) + " " + std::to_string(n));
            EXPECT_EQ(s.problem_name(n), nullptr);
            EXPECT_FALSE(s.threads_may_evaluate(n));
            pso::problem_record record{};
            // Marker values: a load that wrote the number before checking it would replace the 99.
            record.problem_number = 99;
            record.problem_dimensions = 3;
            EXPECT_FALSE(s.load(n, 3, 1, record));
            EXPECT_EQ(record.problem_number, 99);
            const double x[3] = {0.5, 0.5, 0.5};
            // Another marker: a refused evaluation must leave the output argument alone, not just
            // return false.
            double value = 123;
            EXPECT_FALSE(s.evaluate(n, 3, x, 0, "", value));
            EXPECT_EQ(value, 123);
        }
    }
}

// What a suite says of each problem matches what loading it sets.
TEST_F(Suites, LoadSetsWhatTheSuiteDescribes) {
    for (const pso::suite_row& row : pso::suite_table()) {
        pso::suite& s = row.problems;
        for (int n = s.first_problem(); n <= s.last_problem(); ++n) {
            SCOPED_TRACE(std::string(s.name()) + " " + std::to_string(n));
            pso::problem_record record{};
            // The wished dimensions and tolerance go in before the load, and the same 4 and 0.125
            // are passed to dimensions() and tolerance() below. A problem may override either, so
            // the results are compared with the suite's answers, not with 4 and 0.125.
            record.problem_dimensions = 4;
            record.tolerance = 0.125;
            ASSERT_TRUE(s.load(n, 4, 3, record));
            EXPECT_EQ(record.problem_number, n);
            EXPECT_EQ(record.problem_dimensions, s.dimensions(n, 4));
            EXPECT_EQ(record.tolerance, s.tolerance(n, 0.125));
            // Indexes the last dimension actually loaded, which need not be the fourth.
            EXPECT_EQ(record.lowerbound[record.problem_dimensions - 1], s.lower_bound(n, record.problem_dimensions - 1));
            EXPECT_EQ(record.upperbound[0], s.upper_bound(n, 0));
            // The optimum is compared only for problems that are not external.
            if (!s.is_external(n)) {
                EXPECT_EQ(record.solution_value, s.optimum(n, 3));
            }
        }
    }
}

TEST_F(Suites, OnlyProblem21OfTheCatalogueIsExternalAndItRunsOutsideThreads) {
    const pso::suite& catalogue = *pso::find_suite_named("catalogue");
    const pso::suite& bbob = *pso::find_suite_named("bbob");
    for (int n = 1; n <= 24; ++n) {
        EXPECT_EQ(catalogue.is_external(n), n == 21) << n;
        EXPECT_FALSE(bbob.is_external(n)) << n;
        EXPECT_TRUE(bbob.threads_may_evaluate(n)) << n;
    }
    // 21 is refused to threads while its neighbour 20 is allowed, so the ban covers the external
    // problem and not a whole stretch of numbers.
    EXPECT_FALSE(catalogue.threads_may_evaluate(21));
    EXPECT_TRUE(catalogue.threads_may_evaluate(20));
}

// The BBOB suite evaluates the function it loaded, in the script's
// dimensions and instance, bit for bit as the function built on its own;
// another function id of the suite is not evaluated until it is loaded.
TEST_F(Suites, BbobEvaluatesTheLoadedFunctionOnly) {
    pso::suite& bbob = *pso::find_suite_named("bbob");
    const std::vector<double> x = {0.3, -1.2, 4.0, 2.5, -0.7};
    // Each of these has a successor inside the suite (2, 17, 24), so the refusal at the end of the
    // loop comes from the function not being loaded, not from its number.
    for (const int function : {1, 16, 23}) {
        pso::problem_record record{};
        record.problem_dimensions = 5;
        record.tolerance = 1e-8;
        ASSERT_TRUE(bbob.load(function, 5, 4, record));
        // Built apart from the suite with the same function, dimensions and instance; if load
        // dropped or swapped one of them, the optimum or the value would differ.
        const pso::bbob_problem built = pso::make_bbob_problem(function, 5, 4);
        EXPECT_EQ(record.solution_value, built.f_opt);
        EXPECT_EQ(record.solution_coordinates[4], built.x_opt[4]);
        EXPECT_EQ(record.tolerance, 1e-8);
        double value = 0;
        ASSERT_TRUE(bbob.evaluate(function, 5, x.data(), 0, "", value));
        EXPECT_EQ(value, pso::bbob_value(built, x.data())) << function;
        EXPECT_FALSE(bbob.evaluate(function + 1, 5, x.data(), 0, "", value));
    }
}

// The script's suite, dimensions and instance decide what is loaded and
// evaluated: problem 1 is Griewank's in the catalogue and the sphere of the
// loaded instance in BBOB; a number outside the suite leaves the record.
TEST_F(Suites, LoadAndEvaluationFollowTheScriptsSuite) {
    const double x[2] = {1, 1};
    pso::settings values;
    values.problem_suite = 0;
    // The expected figure is 1 + (1 + 1) / 200 - cos(1) cos(1 / sqrt 2) = 1.01 - 0.4107619088. No
    // load comes first here, unlike for BBOB.
    EXPECT_NEAR(pso::evaluate_problem(pso::run_suite(values), 1, 2, x, 0, "", 0).value, 0.5992380912, 1e-10);
    values.problem_suite = 1;
    values.problem_instance = 2;
    values.problem_dimensions = 2;
    pso::problem_record record{};
    // Standard output is captured because a refused selection is reported there; a successful load
    // must print nothing.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(pso::load_problem(values, 1, record));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(record.problem_number, 1);
    EXPECT_EQ(record.problem_dimensions, 2);
    EXPECT_EQ(pso::evaluate_problem(pso::run_suite(values), 1, 2, x, 0, "", 0).value,
              pso::bbob_value(pso::make_bbob_problem(1, 2, 2), x));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pso::load_problem(values, 25, record));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nInvalid problem selection !");
    // Still the number from the successful load above: the refused 25 did not touch the record.
    EXPECT_EQ(record.problem_number, 1);
}

TEST_F(Suites, BbobRefusesInstancesBelow1AndDimensionsBelow2) {
    const pso::suite& bbob = *pso::find_suite_named("bbob");
    // The arguments are dimensions, then instance. 2 and 1 are the least values accepted, and an
    // empty string means no fault.
    EXPECT_EQ(bbob.settings_fault(2, 1), "");
    EXPECT_EQ(bbob.settings_fault(5, 0), "\n'problem_instance' = 0 is below 1, aborting program.\n");
    EXPECT_EQ(bbob.settings_fault(1, 3),
              "\n'problem_dimensions' = 1 is below 2, the least a BBOB function takes, aborting program.\n");
    // The catalogue has no such limits, so even negative values raise no fault.
    EXPECT_EQ(pso::find_suite_named("catalogue")->settings_fault(-4, -1), "");
}

}  // namespace
