// Runs worked out by an independent simulator (tests/data/simulated/simulate.py):
// every placement, velocity rule, bounds method, schedule, stopping rule and
// report of both programs.  Console and every file the run leaves must match
// the simulated ones byte for byte, wall-clock figures masked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/reference_run.h"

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
    const e2e::RunResult run = e2e::expect_matches_reference(path(test_data_dir) / "simulated" / c.name, c.program_dir);
    EXPECT_EQ(0, run.exit_status);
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
