// Reference runs worked out independently: console, exit status and every
// file the run leaves must match byte for byte (wall-clock figures masked).
#include <gtest/gtest.h>

#include <set>

#include "e2e/e2e_support.h"

namespace {

using e2e::fs::path;

struct GoldenCase {
    const char* name;
    const char* program_dir;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name << "/" << c.program_dir; }

class GoldenRun : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRun, MatchesReferenceByteForByte) {
    const GoldenCase& c = GetParam();
    const path root = path(test_data_dir) / "golden" / c.name;
    const path expected_dir = root / c.program_dir;
    const char* program = std::string(c.program_dir) == "lockstep" ? lockstep_pso_path : freerun_pso_path;

    e2e::WorkDir dir;
    std::set<std::string> input_files;
    for (const auto& entry : e2e::fs::directory_iterator(root / "input")) {
        e2e::fs::copy(entry.path(), dir.path() / entry.path().filename());
        input_files.insert(entry.path().filename().string());
    }

    const e2e::RunResult run = dir.run(program);
    EXPECT_EQ(std::to_string(run.exit_status) + "\n", e2e::read_file(expected_dir / "exit_status"));
    EXPECT_EQ(e2e::mask_wall_clock(e2e::read_file(expected_dir / "stdout")), e2e::mask_wall_clock(run.console));

    std::set<std::string> expected_files;
    for (const auto& entry : e2e::fs::directory_iterator(expected_dir / "files")) {
        const std::string name = entry.path().filename().string();
        expected_files.insert(name);
        ASSERT_TRUE(dir.exists(name)) << name;
        EXPECT_EQ(e2e::mask_wall_clock(e2e::read_file(entry.path())), e2e::mask_wall_clock(dir.read(name)))
            << "file " << name;
    }
    // Nothing else is created or changed.
    for (const auto& entry : e2e::fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (expected_files.count(name) != 0) continue;
        EXPECT_EQ(input_files.count(name), 1u) << "unexpected file " << name;
        if (input_files.count(name) == 1) {
            EXPECT_EQ(e2e::read_file(root / "input" / name), dir.read(name)) << "input changed: " << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceRuns, GoldenRun,
    testing::Values(GoldenCase{"place_lhs5", "lockstep"}, GoldenCase{"prob01_07_budget", "lockstep"},
                    GoldenCase{"prob01_07_budget", "freerun"}, GoldenCase{"prob21_external", "lockstep"},
                    GoldenCase{"prob21_external", "freerun"}, GoldenCase{"stop1_converge", "lockstep"},
                    GoldenCase{"stop1_converge", "freerun"}, GoldenCase{"stop3_noimprove", "lockstep"},
                    GoldenCase{"stop3_noimprove", "freerun"}),
    [](const testing::TestParamInfo<GoldenCase>& info) {
        return std::string(info.param.name) + "_" + info.param.program_dir;
    });

}  // namespace
