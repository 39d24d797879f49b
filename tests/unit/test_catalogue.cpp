/*
 * Checks what load_problem writes into the shared problem_data record, and what it must leave
 * alone. The record is first filled with a byte pattern, so a field that still holds the pattern
 * after a load was not written. A table of expected values drives both the loader test and the
 * test that compares describe_problem with the loader. Since the record is global, a test that
 * loads several problems refills it wherever leftovers from the previous load could hide a missing
 * write or look like a stray one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "problems/catalogue.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "support/run_state.h"

namespace {

// Every byte of problem_data set to one pattern (a double of about 0.49 and
// an int of 0x3F3F3F3F), so that any field the catalogue writes shows.
constexpr unsigned char untouched = 0x3F;

// Fixture that hands each test a record full of the pattern and zeroes it afterwards, so the
// pattern does not leak into other tests that use the same global record.
class Catalogue : public testing::Test {
protected:
    void SetUp() override { std::memset(&test_support::problem_data, untouched, sizeof test_support::problem_data); }
    void TearDown() override { test_support::problem_data = {}; }

    // Built from the same bytes as the record, so the comparison with an unwritten field is exact.
    // The pattern is an ordinary number, not a NaN, which would never compare equal to itself.
    static double untouched_double() {
        double value;
        std::memset(&value, untouched, sizeof value);
        return value;
    }
    static int untouched_int() {
        int value;
        std::memset(&value, untouched, sizeof value);
        return value;
    }
};

// The expected definition of one problem. Dimension 0 has its own pair of bounds, and lower1 and
// upper1 hold for every later dimension: problem 7 runs from -5 to 10 in dimension 0 and from 0 to
// 15 in dimension 1.
struct catalogue_row {
    int problem;
    int dimensions;
    double lower0, upper0, lower1, upper1;
    double solution_value;
    double tolerance;
    bool sets_coordinates;
};

// Values are compared exactly, so a literal such as -1.0316285 must give the very double the
// loader stores. Row 21 describes the problem with no external bounds in use; use_external_bounds
// changes its dimensions and bounds.
const catalogue_row rows[] = {
    {1, 2, -100, 100, -100, 100, 0, 0.001, true},
    {2, 10, 0, 1, 0, 1, 0, 0.1, false},
    {4, 2, -3, 3, -2, 2, -1.0316285, 0.001, true},
    {7, 2, -5, 10, 0, 15, 0.398, 0.001, true},
    {9, 6, 0, 1, 0, 1, -3.322368, 0.001, true},
    {13, 2, -100, 100, -100, 100, -2, 0.01, true},
    {14, 2, -100, 100, -100, 100, -1, 0.0001, true},
    {15, 4, -1000, 1000, -1000, 1000, 0, 0.0001, false},
    {19, 128, -1000, 1000, -1000, 1000, 0, 0.0001, false},
    {20, 128, -100, 100, -100, 100, 0, 0.01, false},
    {21, 2, -100, 100, -100, 100, 0, 0.01, false},
};

TEST_F(Catalogue, RowsGiveDimensionsBoundsOptimumAndTolerance) {
    for (const catalogue_row& row : rows) {
        // Without this refill, problem 2 would leave ten bounds behind, and the check of
        // lowerbound[2] after two-dimensional problem 4 would find 0 instead of the pattern.
        std::memset(&test_support::problem_data, untouched, sizeof test_support::problem_data);
        testing::internal::CaptureStdout();
        pso::load_problem(test_support::run_settings(), row.problem, test_support::problem_data);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << row.problem;

        const pso::problem_record& p = test_support::problem_data;
        EXPECT_EQ(p.problem_number, row.problem);
        EXPECT_EQ(p.problem_dimensions, row.dimensions) << row.problem;
        EXPECT_EQ(p.lowerbound[0], row.lower0) << row.problem;
        EXPECT_EQ(p.upperbound[0], row.upper0) << row.problem;
        for (int d = 1; d < row.dimensions; ++d) {
            EXPECT_EQ(p.lowerbound[d], row.lower1) << row.problem << " dimension " << d;
            EXPECT_EQ(p.upperbound[d], row.upper1) << row.problem << " dimension " << d;
        }
        // Bounds beyond the problem's dimensions stay as they were.
        EXPECT_EQ(p.lowerbound[row.dimensions], untouched_double()) << row.problem;
        // Reads one element past the problem's last dimension, so the bounds arrays need room for
        // at least 129 values when a row has 128 dimensions.
        EXPECT_EQ(p.upperbound[row.dimensions], untouched_double()) << row.problem;
        EXPECT_EQ(p.solution_value, row.solution_value) << row.problem;
        EXPECT_EQ(p.tolerance, row.tolerance) << row.problem;
        // Only the first coordinate is examined: it differs from the pattern exactly when the
        // loader is expected to supply an optimum position.
        EXPECT_EQ(p.solution_coordinates[0] != untouched_double(), row.sets_coordinates)
            << row.problem;
    }
}

TEST_F(Catalogue, SolutionCoordinatesOfTheKnownOptima) {
    pso::load_problem(test_support::run_settings(), 9, test_support::problem_data);
    const double hartman6[6] = {0.20168955, 0.15000963, 0.47687211,
                                0.27533377, 0.31165102, 0.65730111};
    for (int d = 0; d < 6; ++d) EXPECT_EQ(test_support::problem_data.solution_coordinates[d], hartman6[d]);
    EXPECT_EQ(test_support::problem_data.solution_coordinates[6], untouched_double());

    // Loaded over problem 9 with no refill: coordinate 0 still holds 0.20168955 until this load
    // writes its own 0.
    pso::load_problem(test_support::run_settings(), 3, test_support::problem_data);
    EXPECT_EQ(test_support::problem_data.solution_coordinates[0], 0);
    EXPECT_EQ(test_support::problem_data.solution_coordinates[1], -1);
}

TEST_F(Catalogue, ToleranceMethodForcedToAbsoluteOnlyFor20And21) {
    for (int problem = 1; problem <= 21; ++problem) {
        // Set again before each load. Otherwise the 1 left by problem 20 would let problem 21 pass
        // without writing the field.
        test_support::problem_data.tolerance_method = 2;
        pso::load_problem(test_support::run_settings(), problem, test_support::problem_data);
        EXPECT_EQ(test_support::problem_data.tolerance_method, problem >= 20 ? 1 : 2) << problem;
    }
}

TEST_F(Catalogue, WritesNoFieldOutsideTheProblemDefinition) {
    for (int problem = 1; problem <= 21; ++problem) {
        std::memset(&test_support::problem_data, untouched, sizeof test_support::problem_data);
        pso::problem_record expected;
        // Copied as raw bytes, so that any padding matches too and memcmp can compare the whole
        // record.
        std::memcpy(&expected, &test_support::problem_data, sizeof expected);
        pso::load_problem(test_support::run_settings(), problem, test_support::problem_data);
        // Take over the fields the catalogue owns; every other byte must match.
        const pso::problem_record& p = test_support::problem_data;
        // Copying these fields makes them equal by construction, so this test says nothing about
        // their values; the table test checks those.
        expected.problem_number = p.problem_number;
        expected.problem_dimensions = p.problem_dimensions;
        std::memcpy(expected.lowerbound, p.lowerbound, sizeof p.lowerbound);
        std::memcpy(expected.upperbound, p.upperbound, sizeof p.upperbound);
        expected.solution_value = p.solution_value;
        std::memcpy(expected.solution_coordinates, p.solution_coordinates,
                    sizeof p.solution_coordinates);
        expected.tolerance = p.tolerance;
        expected.tolerance_method = p.tolerance_method;
        EXPECT_EQ(std::memcmp(&expected, &test_support::problem_data, sizeof expected), 0) << problem;
    }
}

TEST_F(Catalogue, InvalidNumberReportsAndLeavesTheRecordUntouched) {
    // 0 and 22 lie just outside the valid range of 1 to 21, and -3 covers negative numbers.
    for (int problem : {0, -3, 22}) {
        std::memset(&test_support::problem_data, untouched, sizeof test_support::problem_data);
        testing::internal::CaptureStdout();
        pso::load_problem(test_support::run_settings(), problem, test_support::problem_data);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nInvalid problem selection !")
            << problem;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&test_support::problem_data);
        bool unchanged = true;
        // Gathers the result over all bytes, giving one failure per problem number rather than one
        // per byte.
        for (std::size_t i = 0; i < sizeof test_support::problem_data; ++i) unchanged &= bytes[i] == untouched;
        EXPECT_TRUE(unchanged) << problem;
        EXPECT_EQ(test_support::problem_data.problem_number, untouched_int());
    }
}

// The listing reads what the loader sets and leaves the run's record as it
// was, every byte of it.
TEST_F(Catalogue, DescriptionMatchesTheLoaderAndKeepsTheRecord) {
    for (const catalogue_row& row : rows) {
        std::memset(&test_support::problem_data, untouched, sizeof test_support::problem_data);
        // Runs before load_problem, which would overwrite the pattern that shows whether
        // describing a problem touched the record.
        const pso::catalogue_entry e = pso::describe_problem(row.problem);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&test_support::problem_data);
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof test_support::problem_data, [](unsigned char b) { return b == untouched; }))
            << row.problem;

        pso::load_problem(test_support::run_settings(), row.problem, test_support::problem_data);
        const pso::problem_record& p = test_support::problem_data;
        EXPECT_EQ(e.number, row.problem);
        EXPECT_NE(e.name, nullptr);
        EXPECT_EQ(e.dimensions, row.dimensions);
        // Comparing vectors checks the length as well, so a description with too many or too few
        // bounds fails.
        EXPECT_EQ(e.lower, std::vector<double>(p.lowerbound, p.lowerbound + row.dimensions)) << row.problem;
        EXPECT_EQ(e.upper, std::vector<double>(p.upperbound, p.upperbound + row.dimensions)) << row.problem;
        EXPECT_EQ(e.optimum, row.solution_value);
        EXPECT_EQ(e.tolerance, row.tolerance);
        // Compared with constants because the loader leaves this field alone below problem 20,
        // where the record still holds the pattern while the description gives 0.
        EXPECT_EQ(e.tolerance_method, row.problem >= 20 ? 1 : 0) << row.problem;
        if (row.sets_coordinates)
            EXPECT_EQ(e.optimum_position,
                      std::vector<double>(p.solution_coordinates, p.solution_coordinates + row.dimensions));
        else
            EXPECT_TRUE(e.optimum_position.empty()) << row.problem;
    }
    EXPECT_EQ(pso::problem_name(test_support::run_settings(), 0), nullptr);
    EXPECT_EQ(pso::problem_name(test_support::run_settings(), 22), nullptr);
}

}  // namespace
