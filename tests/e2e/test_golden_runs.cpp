// Reference runs worked out independently: console, exit status and every
// file the run leaves must match byte for byte (wall-clock figures masked).
#include <gtest/gtest.h>

#include <string>

#include "e2e/reference_run.h"

namespace {

using e2e::fs::path;

// One reference run: `name` is a directory under golden in the test data, `program_dir` the
// subdirectory with one program's results, as in golden/place_lhs5/lockstep.
struct GoldenCase {
    const char* name;
    const char* program_dir;
};

// Found by argument-dependent lookup, so it must stay in GoldenCase's namespace; without it gtest
// prints the parameter as raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name << "/" << c.program_dir; }

class GoldenRun : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRun, MatchesReferenceByteForByte) {
    const GoldenCase& c = GetParam();
    const path root = path(test_data_dir) / "golden" / c.name;
    const e2e::RunResult run = e2e::expect_matches_reference(root, c.program_dir);
    // The file must hold the number and one newline, "0\n" for status 0; without the newline the
    // comparison fails.
    EXPECT_EQ(std::to_string(run.exit_status) + "\n", e2e::read_file(root / c.program_dir / "exit_status"));
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceRuns, GoldenRun,
    testing::Values(GoldenCase{"place_lhs5", "lockstep"}, GoldenCase{"prob01_07_budget", "lockstep"},
                    GoldenCase{"prob01_07_budget", "freerun"}, GoldenCase{"prob21_external", "lockstep"},
                    GoldenCase{"prob21_external", "freerun"}, GoldenCase{"stop1_converge", "lockstep"},
                    GoldenCase{"stop1_converge", "freerun"}, GoldenCase{"stop3_noimprove", "lockstep"},
                    GoldenCase{"stop3_noimprove", "freerun"}),
    [](const testing::TestParamInfo<GoldenCase>& info) {
        // gtest takes only letters, digits and underscores here, and names must be unique, hence
        // place_lhs5_lockstep without PrintTo's slash.
        return std::string(info.param.name) + "_" + info.param.program_dir;
    });

}  // namespace
