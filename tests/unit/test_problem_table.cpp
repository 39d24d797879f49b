#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "problems/catalogue.h"
#include "problems/problem_table.h"

namespace {

double value_at(const pso::problem_row& row, const std::vector<double>& x) {
    return row.function(static_cast<int>(x.size()), x.data(), 0, "");
}

// A compass search from `x`, steps halving down to 1e-13: the lowest
// value it reaches.
double refined_minimum(const pso::problem_row& row, std::vector<double> x) {
    double best = value_at(row, x);
    for (double step = 1e-3; step > 1e-13; step /= 2) {
        for (bool improved = true; improved;) {
            improved = false;
            for (std::size_t i = 0; i < x.size(); ++i)
                for (double s : {-step, step}) {
                    std::vector<double> y = x;
                    y[i] += s;
                    if (const double v = value_at(row, y); v < best) {
                        best = v;
                        x = y;
                        improved = true;
                    }
                }
        }
    }
    return best;
}

// The exact optima are checked, not trusted: each is the value at its
// minimiser, no refinement from there gets lower, and the catalogue's
// rounded figure lies within the problem's tolerance of it.
TEST(ProblemTable, ExactOptimaAreMinimaOfTheFunctionsAsComputed) {
    for (const pso::problem_row& row : pso::problem_table()) {
        if (row.number == pso::external_problem) {
            EXPECT_TRUE(std::isnan(row.exact_optimum));
            EXPECT_TRUE(row.exact_minimiser.empty());
            continue;
        }
        const std::vector<double> at(row.exact_minimiser.begin(), row.exact_minimiser.end());
        ASSERT_EQ(at.size(), static_cast<std::size_t>(row.dimensions)) << row.number;
        EXPECT_EQ(value_at(row, at), row.exact_optimum) << row.number;
        const double scale = std::max(1.0, std::fabs(row.exact_optimum));
        // Double arithmetic may land a few ulps lower near a minimiser.
        EXPECT_GE(refined_minimum(row, at), row.exact_optimum - 1e-12 * scale) << row.number;
        EXPECT_LT(std::fabs(row.exact_optimum - row.optimum), row.tolerance) << row.number;
        for (int d = 0; d < row.dimensions; ++d) {
            const pso::interval b = row.bounds.size() == 1 ? row.bounds[0] : row.bounds[d];
            EXPECT_TRUE(at[d] >= b.lower && at[d] <= b.upper) << row.number;
        }
    }
}

// Where the catalogue's figures are rounded the exact ones differ, and the
// catalogue's Shubert position is not a minimiser.
TEST(ProblemTable, RoundedFiguresAndTheShubertPosition) {
    EXPECT_EQ(pso::catalogue_row(7)->optimum, 0.398);
    EXPECT_NEAR(pso::catalogue_row(7)->exact_optimum, 0.3978873577, 1e-15);
    EXPECT_NEAR(pso::catalogue_row(12)->exact_optimum, -10.5364098167, 1e-10);
    const pso::problem_row& shubert = *pso::catalogue_row(5);
    const std::vector<double> listed(shubert.optimum_position.begin(), shubert.optimum_position.end());
    EXPECT_GT(value_at(shubert, listed) - shubert.exact_optimum, 4e-3);
    const pso::catalogue_entry entry = pso::describe_problem(5);
    EXPECT_EQ(entry.exact_optimum, shubert.exact_optimum);
    EXPECT_EQ(entry.exact_minimiser.size(), 2u);
}

}  // namespace
