/*
 * Compares the BBOB problem code with stored reference numbers. A test takes a function number,
 * dimension count and instance from a data row or a table, builds a problem with
 * make_bbob_problem, and passes that problem and a point to bbob_value. Exact equality is demanded
 * where the reference carries full precision, and a scaled slack where the data or the arithmetic
 * rounds. The file-driven tests also count their rows, so a short or empty data file fails instead
 * of passing with nothing compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "problems/bbob.h"

namespace {

// PSO_TEST_DATA must be defined by the build as a string naming the directory that holds "bbob".
std::string data_file(const char* name) { return std::string(PSO_TEST_DATA) + "/bbob/" + name; }

// The allowance is relative above magnitude 1 and absolute below it: with 1e-12, an expected 1000
// may be off by 1e-9, and an expected 0.001 by 1e-12. The floor of 1 keeps an expected 0 from
// demanding equality. A NaN on either side compares false and so fails.
bool close_to(double actual, double expected, double relative) {
    return std::fabs(actual - expected) <= relative * std::max(1.0, std::fabs(expected));
}

// The instance generator's published sequences.
TEST(BbobGenerator, DrawsTheInstanceSequences) {
    // Compared with EXPECT_EQ, without slack: each problem is built from such draws, so a
    // last-digit change here could spread into the exact comparisons further down.
    const std::vector<double> u = pso::bbob_uniform(5, 10001);
    const double expected[] = {0.53163354496081994, 0.35540521114850659, 0.40956786666510991,
                               0.74087246635038051, 0.16499015650013002};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(u[i], expected[i]) << i;
    EXPECT_EQ(pso::bbob_uniform(3, 1)[2], 0.75641048595142113);
    EXPECT_EQ(pso::bbob_gaussian(1, 10001)[0], -0.69122823400896249);
    // A Gaussian run is not a prefix of a longer one.
    EXPECT_EQ(pso::bbob_gaussian(1, 1010015)[0], -1.6280534646610658);
    // With the same second argument, element 0 is -1.628 in a run of 1 and -1.416 in a run of 25.
    // Callers must therefore ask for the full length they need; a shorter run cannot be extended
    // or shared.
    EXPECT_EQ(pso::bbob_gaussian(25, 1010015)[0], -1.415974154571079);
}

// COCO's own values, 17 digits, dimensions 2 to 40, instances 1 to 101.
TEST(BbobFunctions, MatchCocoValues) {
    std::ifstream in(data_file("coco-values.txt"));
    ASSERT_TRUE(in) << data_file("coco-values.txt");
    std::string line;
    int lines = 0, exact = 0;
    pso::bbob_problem problem;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int function, instance, dimensions;
        fields >> function >> instance >> dimensions;
        // The row's third number sizes the vector, so it has to be read before the coordinates;
        // the expected value follows the last of them.
        std::vector<double> x(dimensions);
        for (double& v : x) fields >> v;
        double expected;
        fields >> expected;
        // Building a problem is repeated only when the triple changes, so neighbouring rows with
        // the same function, dimensions and instance reuse one.
        if (problem.function != function || problem.dimensions != dimensions || problem.instance != instance)
            problem = pso::make_bbob_problem(function, dimensions, instance);
        const double value = pso::bbob_value(problem, x.data());
        ++lines;
        // Two levels of agreement are tracked: the 1e-12 check names the row that is clearly off,
        // while this count catches a difference in the last digit, which the final comparison with
        // lines turns into a failure.
        exact += value == expected;
        EXPECT_TRUE(close_to(value, expected, 1e-12))
            << "f" << function << " instance " << instance << " D " << dimensions << ": " << value << " vs "
            << expected;
    }
    EXPECT_EQ(lines, 960);
    // Printed with 17 digits, an exact match reads back exactly.
    EXPECT_EQ(exact, lines);
}

// f_opt and x_opt per function and instance in 5 and 10 dimensions; at
// x_opt every function takes f_opt (f20 within a few ulps).
TEST(BbobFunctions, OptimaMatchCocoAndAreReached) {
    std::ifstream in(data_file("coco-optima.txt"));
    ASSERT_TRUE(in);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int function, instance, dimensions;
        double f_opt;
        fields >> function >> instance >> dimensions >> f_opt;
        std::vector<double> x_opt(dimensions);
        for (double& v : x_opt) fields >> v;
        const pso::bbob_problem problem = pso::make_bbob_problem(function, dimensions, instance);
        ++lines;
        EXPECT_EQ(problem.f_opt, f_opt) << "f" << function << " instance " << instance;
        // Vector equality covers the length as well as each coordinate, bit for bit apart from the
        // sign of zero.
        EXPECT_EQ(problem.x_opt, x_opt) << "f" << function << " instance " << instance << " D " << dimensions;
        const double at_optimum = pso::bbob_value(problem, problem.x_opt.data());
        // The slack grows with the optimum: an f_opt of 200 allows 2e-12, one of 0.5 allows 1e-14.
        if (function == 20) EXPECT_NEAR(at_optimum, f_opt, 1e-14 * std::max(1.0, std::fabs(f_opt)));
        else EXPECT_EQ(at_optimum, f_opt) << "f" << function << " instance " << instance << " D " << dimensions;
    }
    // 24 functions times 5 instances times 2 dimension counts make 240 rows.
    EXPECT_EQ(lines, 24 * 5 * 2);
}

// IOHexperimenter's points: x printed with 10 digits, so a coarse check.
TEST(BbobFunctions, AgreeWithIohPointsCoarsely) {
    for (const char* name : {"values-5d.txt", "values-20d.txt"}) {
        std::ifstream in(data_file(name));
        ASSERT_TRUE(in) << name;
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            int function, instance;
            std::string coordinates;
            double expected;
            fields >> function >> instance >> coordinates >> expected;
            std::vector<double> x;
            std::istringstream values(coordinates);
            // The row states no dimension count, so it comes from the number of comma-separated
            // pieces, and the split has to precede make_bbob_problem. std::stod throws on a piece
            // that is not a number, which fails the test.
            for (std::string v; std::getline(values, v, ',');) x.push_back(std::stod(v));
            const pso::bbob_problem problem = pso::make_bbob_problem(function, static_cast<int>(x.size()), instance);
            const double value = pso::bbob_value(problem, x.data());
            ++lines;
            // Rugged functions amplify the rounding of the printed x.
            const double slack = function == 16 || function == 19 || function == 23 ? 1e-4 : 1e-7;
            EXPECT_TRUE(close_to(value, expected, slack))
                << name << " line " << lines << ": f" << function << " " << value << " vs " << expected;
        }
        EXPECT_EQ(lines, 720) << name;
    }
}

// Every function at its optimum in dimensions COCO's tables do not hold,
// and finite at the corners of the box.
TEST(BbobFunctions, OptimumAndCornersInOtherDimensions) {
    for (int dimensions : {2, 4, 13, 64}) {
        for (int function = 1; function <= pso::bbob_function_count; ++function) {
            const pso::bbob_problem problem = pso::make_bbob_problem(function, dimensions, 7);
            ASSERT_EQ(problem.x_opt.size(), static_cast<std::size_t>(dimensions));
            const double at_optimum = pso::bbob_value(problem, problem.x_opt.data());
            EXPECT_NEAR(at_optimum, problem.f_opt, 1e-13 * std::max(1.0, std::fabs(problem.f_opt)))
                << "f" << function << " D " << dimensions;
            for (double corner : {-5.0, 5.0}) {
                std::vector<double> x(dimensions, corner);
                // Even indices get the opposite sign, so in 4 dimensions corner -5 gives (5, -5,
                // 5, -5) and corner 5 its mirror image.
                for (int i = 0; i < dimensions; i += 2) x[i] = -corner;
                const double value = pso::bbob_value(problem, x.data());
                EXPECT_TRUE(std::isfinite(value)) << "f" << function << " D " << dimensions;
                // f_opt is the function's minimum, so a smaller value at a corner would mean a
                // wrong offset or transformation.
                EXPECT_GE(value, problem.f_opt) << "f" << function << " D " << dimensions;
            }
        }
    }
}

// The origin in dimensions and instances the reference files do not pair:
// 20 dimensions of instance 1 and 10 dimensions of instance 101.
TEST(BbobFunctions, OriginInTwentyDimensionsAndInstance101) {
    const struct {
        int function;
        double d20_instance1, d10_instance101;
    } cases[] = {
        {1, 169.25281728000002, 32.900753279999996},
        {2, 11009229.188132478, 3512806.0826229835},
        {3, 450.33019017892542, 459.44774939163369},
        {4, 177.60838413054279, 436.77868931905579},
        {5, 390.06612840895122, -795.65236939063982},
        {6, 774382.43586680409, 463804.66682824853},
        {7, 1849.5147510805509, 305.94797775274901},
        {8, 26206.043098561644, 41536.009315640142},
        {9, 247.32999999999998, -71.939999999999998},
        {10, 4959961.9686715351, 4970104.4410569137},
        {11, 512902.2473137966, 450631.48311677616},
        {12, 428857140.73289067, 54316736.393890873},
        {13, 1803.9342174932553, 1970.032287273167},
        {14, -15.54683424080666, -34.55568529516453},
        {15, 1642.3771670074852, 1415.9029308560675},
        {16, 144.92246449449311, 49.139351704437914},
        {17, 20.131682311235554, 49.98492364301174},
        {18, 141.23651202401302, 88.014055114574262},
        {19, -102.29962625728024, 181.66037374271977},
        {20, 17773.117419137103, 10899.256136018379},
        {21, 120.99155842880168, 222.92902797874649},
        {22, -917.12397445594138, 85.330796369641803},
        {23, 25.040933917001592, -123.63699341629483},
        {24, 415.72246164102881, 1185.0036121507405},
    };
    for (const auto& c : cases) {
        const std::vector<double> d20(20, 0.0), d10(10, 0.0);
        // The origin is exact in binary, so no rounding of the input can excuse a difference and
        // equality is required.
        EXPECT_EQ(pso::bbob_value(pso::make_bbob_problem(c.function, 20, 1), d20.data()), c.d20_instance1) << c.function;
        EXPECT_EQ(pso::bbob_value(pso::make_bbob_problem(c.function, 10, 101), d10.data()), c.d10_instance101)
            << c.function;
    }
}

// Valid function numbers are 1 to 24, and both neighbours give a null name. For inputs, a NaN
// coordinate makes the value NaN, but an infinite coordinate takes precedence and gives positive
// infinity, even when it is negative and a NaN stands before it.
TEST(BbobFunctions, NamesAndNonFiniteInputs) {
    EXPECT_STREQ(pso::bbob_name(15), "bbob f15 Rastrigin (rotated)");
    EXPECT_EQ(pso::bbob_name(0), nullptr);
    EXPECT_EQ(pso::bbob_name(25), nullptr);
    const pso::bbob_problem problem = pso::make_bbob_problem(8, 3, 1);
    const double nan = std::nan("");
    const double with_nan[] = {1, nan, 0};
    const double with_infinity[] = {nan, -INFINITY, 0};
    // NaN compares unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(pso::bbob_value(problem, with_nan)));
    EXPECT_EQ(pso::bbob_value(problem, with_infinity), INFINITY);
}

}  // namespace
