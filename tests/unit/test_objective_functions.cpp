/*
 * Checks the built-in objective functions by direct calls: a problem number and a point go into
 * evaluate_problem, and the value, the infeasibility or the console text that comes back is
 * compared. A table of points and values drives the broad check, while single tests pin down an
 * exact result, the problem numbers that are refused, and the helpers sgn and di. The tests keep
 * no state between them, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "problems/objective_functions.h"

namespace {

struct known_value {
    int problem;
    std::vector<double> position;
    double value;
};

std::vector<double> repeated(int n, double x) { return std::vector<double>(n, x); }

// Values at the known optima and at points off them, so that every term of
// every formula and every constant table counts.
const known_value known_values[] = {
    {1, {0, 0}, 0},
    {1, {1, 1}, 0.5992380912},
    {2, repeated(10, 0), 0},
    {2, repeated(10, 1), 0.8067591547},
    {20, repeated(128, 0), 0},
    {20, repeated(128, 1), 0.9764480697},
    {3, {0, -1}, 3},
    {3, {1, 1}, 1876},
    {4, {0.0898, -0.7126}, -1.0316284229},
    {4, {1, 1}, 3.2333333333},
    {5, {5.48289, -1.426531}, -186.7263243839},
    {6, {0, 0}, -2},
    {6, {0.5, -0.25}, 1.4344260613},
    {7, {M_PI, 2.275}, 0.3978873577},
    {7, {3.142, 2.275}, 0.3978882552},
    {7, {0, 0}, 55.6021126423},
    {8, {0.11461478, 0.55564892, 0.85254688}, -3.8627821478},
    {9, {0.20168955, 0.15000963, 0.47687211, 0.27533377, 0.31165102, 0.65730111}, -3.3223680113},
    {10, {4.00003727, 4.00013375, 4.0000373, 4.00013346}, -10.1531996790},
    {11, {4.0005728, 4.0006902, 3.99948997, 3.9996062}, -10.4029405667},
    {12, {4.00074671, 4.00059326, 3.9996629, 3.99950981}, -10.5364098167},
    {13, {8.6998, 6.7665}, -1.9999999999},
    {13, {1, 2}, -0.1181091639},
    {14, {0, 0}, -1},
    {14, {3, 4}, -0.1006798196},
    {15, {0.2, 0, 0, 0}, 0.009375},       // flat zone around the cell 0.2
    {15, {0.1, 0, 0, 0}, 0.01},           // rounds to the cell 0, 0.1 away from it
    {15, {0, 0.1, 0, 0}, 10},             // weight 1000 on the second coordinate
    {15, {0.21, 0.19, 1, 1}, 27.575625},
    {19, repeated(128, 0.1), 355.52},     // 32 periods of the weights 1, 1000, 10, 100
};

TEST(ObjectiveFunctions, KnownValuesOfEveryBuiltInProblem) {
    for (const known_value& row : known_values) {
        // The dimension count is taken from the length of the row's point, so a row with a wrong
        // number of coordinates asks for a different function.
        const pso::evaluation_record evaluation =
            pso::evaluate_problem(pso::suite_of(0), row.problem, static_cast<int>(row.position.size()),
                                  row.position.data(), 0, "", 0);
        // The table gives at most ten decimals, a rounding error of up to 5e-11, which the
        // tolerance of 1e-9 leaves room for.
        EXPECT_NEAR(evaluation.value, row.value, 1e-9) << "problem " << row.problem;
        EXPECT_EQ(evaluation.infeasibility, 0) << "problem " << row.problem;
    }
}

TEST(ObjectiveFunctions, SchafferIsExactlyMinusOneAtTheOrigin) {
    const double origin[2] = {0, 0};
    EXPECT_EQ(pso::evaluate_problem(pso::suite_of(0), 14, 2, origin, 0, "", 0).value, -1.0);
}

TEST(ObjectiveFunctions, CoranaCountComesFromTheProblemNotTheDimensionCount) {
    // Problem 15 sums four coordinates even when told of eight.
    const double x[8] = {0, 0, 0, 0.1, 5, 5, 5, 5};
    // The fourth coordinate alone counts: weight 100 times 0.1 squared is 1. Any share from the
    // four fives would move the sum off 1.
    EXPECT_NEAR(pso::evaluate_problem(pso::suite_of(0), 15, 8, x, 0, "", 0).value, 1.0, 1e-12);
}

TEST(ObjectiveFunctions, InvalidProblemKeepsPresetAndReportsEveryCall) {
    const double x[2] = {3, 4};
    // Each number is tried twice, so the expected text holds the message twice: a message printed
    // only at the first call would fail here.
    for (int problem : {0, -1, 22}) {
        testing::internal::CaptureStdout();
        const pso::evaluation_record first = pso::evaluate_problem(pso::suite_of(0), problem, 2, x, 0, "", 1);
        const pso::evaluation_record second = pso::evaluate_problem(pso::suite_of(0), problem, 2, x, 0, "", 1);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(first.value, 1000) << problem;
        EXPECT_EQ(second.value, 1000) << problem;
        EXPECT_EQ(first.infeasibility, 0) << problem;
        EXPECT_EQ(console,
                  "\nInvalid problem selection (evaluation subroutine) !"
                  "\nInvalid problem selection (evaluation subroutine) !")
            << problem;
    }
}

TEST(ObjectiveFunctions, ValidProblemPrintsNothing) {
    const double x[2] = {1, 1};
    testing::internal::CaptureStdout();
    pso::evaluate_problem(pso::suite_of(0), 1, 2, x, 0, "", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ObjectiveFunctions, SgnAtItsEdges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The tiny values show that sgn has no tolerance around zero, and negative zero counts as
    // zero. NaN compares false with everything, so it is neither below nor equal to zero and has
    // to come out as 1.
    const struct {
        double x;
        int sign;
    } cases[] = {{-1.0, -1}, {-1e-300, -1}, {-inf, -1}, {-0.0, 0}, {0.0, 0},
                 {1e-300, 1}, {inf, 1},     {nan, 1}};
    for (const auto& c : cases) EXPECT_EQ(pso::sgn(c.x), c.sign) << c.x;
}

TEST(ObjectiveFunctions, DiRepeatsItsWeightsUpTo516) {
    // The weights 1, 1000, 10, 100 repeat every four indices from 1: 515 is 4 * 128 + 3 and gets
    // the third weight, 10, and 516 ends the last period with 100. Indices outside 1 to 516 give
    // 0.
    const struct {
        int i;
        int weight;
    } cases[] = {{-1, 0}, {0, 0},     {1, 1},     {2, 1000}, {3, 10},
                 {4, 100}, {5, 1},    {128, 100}, {515, 10}, {516, 100}, {517, 0}};
    for (const auto& c : cases) EXPECT_EQ(pso::di(c.i), c.weight) << c.i;
}

}  // namespace
