#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "problems/bbob.h"
#include "support/bbob_powers.h"
#include "swarm/random.h"

namespace {

// The tables of powers built with the problem give the formula's values bit
// for bit: across dimensions and instances, at points spread over the box,
// a little outside it (the penalty), at the optimum and at points whose
// coordinates sit on the grid of halves the rounding in Katsuura turns on.
TEST(BbobPowers, WeierstrassAndKatsuuraMatchTheirFormulasBitForBit) {
    pso::seed_random(2718);
    int compared = 0;
    for (int function : {16, 23}) {
        for (int dimensions : {2, 3, 10, 40}) {
            for (long long instance : {1LL, 7LL, 101LL}) {
                const pso::bbob_problem problem = pso::make_bbob_problem(function, dimensions, instance);
                std::vector<std::vector<double>> points = {problem.x_opt, std::vector<double>(dimensions, 0.0),
                                                           std::vector<double>(dimensions, 0.5),
                                                           std::vector<double>(dimensions, -5.25)};
                for (int k = 0; k < 20; ++k) {
                    std::vector<double> x(dimensions);
                    for (double& v : x) v = pso::unit_fraction_single() * 12 - 6;
                    points.push_back(x);
                }
                for (const auto& x : points) {
                    const double direct = function == 16 ? test_support::weierstrass_direct(problem, x.data())
                                                         : test_support::katsuura_direct(problem, x.data());
                    const double value = pso::bbob_value(problem, x.data());
                    // Compared as bits: a NaN or a signed zero would slip past ==.
                    EXPECT_EQ(std::memcmp(&value, &direct, sizeof value), 0)
                        << "f" << function << " D " << dimensions << " instance " << instance << ": " << value
                        << " vs " << direct;
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 2 * 4 * 3 * 24);
}

}  // namespace
