// Runs worked out by an independent simulator (tests/data/simulated/simulate.py):
// every placement, velocity rule, bounds method, schedule, stopping rule and
// report of both programs.  Console and every file the run leaves must match
// the simulated ones byte for byte, wall-clock figures masked.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e/e2e_support.h"

namespace {

using e2e::fs::path;

struct SimulatedCase {
    const char* name;
    const char* program_dir;
};

void PrintTo(const SimulatedCase& c, std::ostream* os) { *os << c.name << "/" << c.program_dir; }

class SimulatedRun : public testing::TestWithParam<SimulatedCase> {};

TEST_P(SimulatedRun, MatchesSimulationByteForByte) {
    const SimulatedCase& c = GetParam();
    const path root = path(test_data_dir) / "simulated" / c.name;
    const path expected_dir = root / c.program_dir;
    const char* program = std::string(c.program_dir) == "lockstep" ? lockstep_pso_path : freerun_pso_path;
    ASSERT_TRUE(e2e::fs::is_directory(expected_dir)) << expected_dir;

    e2e::WorkDir dir;
    std::set<std::string> input_files;
    for (const auto& entry : e2e::fs::directory_iterator(root / "input")) {
        e2e::fs::copy(entry.path(), dir.path() / entry.path().filename());
        input_files.insert(entry.path().filename().string());
    }

    const e2e::RunResult run = dir.run(program);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ(e2e::mask_wall_clock(e2e::read_file(expected_dir / "stdout")), e2e::mask_wall_clock(run.console));

    std::set<std::string> expected_files;
    for (const auto& entry : e2e::fs::directory_iterator(expected_dir / "files")) {
        const std::string name = entry.path().filename().string();
        expected_files.insert(name);
        ASSERT_TRUE(dir.exists(name)) << name;
        EXPECT_EQ(e2e::mask_wall_clock(e2e::read_file(entry.path())), e2e::mask_wall_clock(dir.read(name)))
            << "file " << name;
    }
    // Nothing else is created, and the inputs stay as they were.
    for (const auto& entry : e2e::fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (expected_files.count(name) != 0) continue;
        EXPECT_EQ(input_files.count(name), 1u) << "unexpected file " << name;
        if (input_files.count(name) == 1) {
            EXPECT_EQ(e2e::read_file(root / "input" / name), dir.read(name)) << "input changed: " << name;
        }
    }
}

// Both programs for every case (freerun_pso places uniformly whatever the
// script's placement method says).
constexpr const char* simulated_cases[] = {
    "always_infeasible",        "bounds_zero_budget",       "budget_single_converged",
    "constriction_unlimited",   "craziness_short_period",   "infeasible_start",
    "lhs_corana",               "lhs_single_particle",      "linear_respawn_tolerance",
    "position_file",            "problems_relative_tolerance", "reduce_wait_inertia_stop",
    "standard_bounce_traces",   "step_reduce_noimprove",    "undefined_bounds",
};

std::vector<SimulatedCase> all_cases() {
    std::vector<SimulatedCase> cases;
    for (const char* name : simulated_cases) {
        cases.push_back({name, "lockstep"});
        cases.push_back({name, "freerun"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Simulations, SimulatedRun, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<SimulatedCase>& info) {
                             return std::string(info.param.name) + "_" + info.param.program_dir;
                         });

}  // namespace
