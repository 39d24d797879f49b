#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "problems/bounds_file.h"
#include "problems/catalogue.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "support/run_state.h"

namespace {

struct Reading {
    pso::bounds_reading result;
    std::vector<double> lower, upper;
};

Reading read_text(const std::string& text, int max_dimensions = 4) {
    std::string buffer = text;
    std::FILE* file = fmemopen(buffer.data(), buffer.size(), "r");
    if (buffer.empty()) file = std::fopen("/dev/null", "r");  // fmemopen refuses a size of 0
    Reading r;
    r.lower.assign(max_dimensions, 0);
    r.upper.assign(max_dimensions, 0);
    r.result = pso::read_bounds_file(file, max_dimensions, r.lower.data(), r.upper.data());
    std::fclose(file);
    r.lower.resize(r.result.dimensions);
    r.upper.resize(r.result.dimensions);
    return r;
}

TEST(BoundsFile, GoodFilesGiveOneDimensionPerBoundsLine) {
    const struct {
        std::string text;
        std::vector<double> lower, upper;
    } cases[] = {
        {"0 1\n-5 5\n", {0, -5}, {1, 5}},
        // Comments, blank lines, tabs, CRLF line ends, no newline at the end.
        {"# lower upper\n\n  \t\n\t-1.5e2\t 2.5 \r\n#\n3 4", {-150, 3}, {2.5, 4}},
        {"-1e-3 1e-3\n", {-0.001}, {0.001}},
        {"-8e307 8e307\n", {-8e307}, {8e307}},  // the span, 1.6e308, still a double
        // As many lines as the build allows.
        {"0 1\n0 2\n0 3\n0 4\n", {0, 0, 0, 0}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Reading r = read_text(c.text);
        EXPECT_EQ(r.result.fault_line, 0);
        EXPECT_EQ(r.result.dimensions, static_cast<int>(c.lower.size()));
        EXPECT_EQ(r.lower, c.lower);
        EXPECT_EQ(r.upper, c.upper);
    }
}

TEST(BoundsFile, EachFaultIsReportedWithItsLine) {
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"", 1},                           // no dimension at all
        {"# only a remark\n\n", 3},        // nor here: the line after the last
        {"0 1\nabc 2\n", 2},               // not a number
        {"0 1\n0 1x\n", 2},                // a number with text after it
        {"0\n", 1},                        // one number
        {"0 1 2\n", 1},                    // three
        {"0 1 # remark\n", 1},             // a remark after the bounds
        {"0 1\n  # indented\n", 2},        // a remark must start its line
        {"1 1\n", 1},                      // lower not below upper
        {"0 1\n2 -1\n", 2},
        {"nan 1\n", 1},                    // not finite
        {"0 inf\n", 1},
        {"-inf 0\n", 1},
        {"1 1e999\n", 1},
        {"0 1\n-1e308 1e308\n", 2},      // finite bounds, but a span beyond any double
        {"0 1\n0 2\n\n0 3\n0 4\n0 5\n", 6},  // one line more than the build allows
        {std::string("0 1\n0\0 2\n", 9), 2},  // a NUL byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Reading r = read_text(c.text);
        EXPECT_EQ(r.result.fault_line, c.line);
        EXPECT_EQ(r.result.dimensions, 0);
    }
}

class ExternalBoundsCatalogue : public testing::Test {
protected:
    void TearDown() override {
        pso::use_external_bounds({});
        test_support::problem_data = {};
    }
};

TEST_F(ExternalBoundsCatalogue, Problem21TakesTheLoadedBounds) {
    pso::load_problem(test_support::run_settings(), 21, test_support::problem_data);
    EXPECT_EQ(test_support::problem_data.problem_dimensions, 2);
    EXPECT_EQ(test_support::problem_data.upperbound[1], 100);

    pso::external_bounds_record bounds{};
    bounds.dimensions = 3;
    const double lower[3] = {-1, 0, 10}, upper[3] = {1, 0.5, 20};
    for (int d = 0; d < 3; ++d) {
        bounds.lowerbound[d] = lower[d];
        bounds.upperbound[d] = upper[d];
    }
    pso::use_external_bounds(bounds);
    pso::load_problem(test_support::run_settings(), 21, test_support::problem_data);
    EXPECT_EQ(test_support::problem_data.problem_number, 21);
    EXPECT_EQ(test_support::problem_data.problem_dimensions, 3);
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(test_support::problem_data.lowerbound[d], lower[d]);
        EXPECT_EQ(test_support::problem_data.upperbound[d], upper[d]);
    }
    EXPECT_EQ(test_support::problem_data.solution_value, 0);
    EXPECT_EQ(test_support::problem_data.tolerance, 0.01);
    EXPECT_EQ(test_support::problem_data.tolerance_method, 1);
    // The built-in problems keep their own.
    pso::load_problem(test_support::run_settings(), 20, test_support::problem_data);
    EXPECT_EQ(test_support::problem_data.problem_dimensions, 128);
    EXPECT_EQ(test_support::problem_data.lowerbound[0], -100);
}

}  // namespace
