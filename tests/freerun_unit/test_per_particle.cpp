/*
 * Calls the swarm's step functions with a single particle index and checks that the addressed
 * particle, the swarm-wide values and the printed text come out exactly as expected while the
 * other particles stay as they were. The tests share `state`, `problem_data` and `comm_data`, so
 * the fixtures reset what they use in SetUp, and tests that loop over cases on changed particles
 * call SetUp again. Random results are checked by seeding the swarm's generator, running the step,
 * then replaying the same formula on std::rand from the same seed. Reports are read back from a
 * temporary stream, and placement runs in a scratch directory because it is checked for files with
 * relative names.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "problems/objective_functions.h"
#include "run/records.h"
#include "run/reports.h"
#include "run/stopping.h"
#include "swarm/bests.h"
#include "swarm/evaluation.h"
#include "swarm/placement.h"
#include "swarm/position.h"
#include "swarm/random.h"
#include "swarm/schedules.h"
#include "swarm/velocity.h"
#include "support/run_state.h"
#include "swarm/neighbourhood.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

namespace fs = std::filesystem;

// The build stops here if the profile these expectations were written for changes.
static_assert(pso::freerun_pso_profile.max_dimensions == 1000);
// The tests pass one particle index per call, which is the per_particle order.
static_assert(pso::freerun_pso_profile.update_order == pso::UpdateOrder::per_particle);

using stream_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The returned pointer owns the stream and closes it at the end of the test; code under test gets
// the raw pointer through get() and must not close it.
stream_ptr temp_stream() { return stream_ptr(std::tmpfile(), &std::fclose); }

// Returns everything written to the stream so far. The flush and rewind are required between
// writing and reading on the same FILE. The stream stays open and is left at its end.
std::string stream_text(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
    // Each chunk was appended with its length, so a text longer than the 4096-byte buffer is
    // complete and a zero byte would not cut it short.
    return text;
}

// Three particles in two dimensions with distinct inertia, positions and
// velocities.
class FreerunStepTest : public testing::Test {
protected:
    // Also called by hand inside loops to restore the start values between cases. The values are
    // sums of powers of two, so they are exact in binary and the tests can compare doubles with
    // EXPECT_EQ.
    void SetUp() override {
        test_support::reset_run_state();
        test_support::problem_data.problem_dimensions = 2;
        test_support::problem_data.amount_of_particles = 3;
        for (int i = 0; i < 3; ++i) {
            // Gives 0.75, 0.625 and 0.5, so a step that reads the wrong particle's inertia gives a
            // different result.
            state.particles[i].inertia = 0.75 - 0.125 * i;
            for (int j = 0; j < 2; ++j) {
                // Particle 0 starts at (0.25, 1.25), particle 1 at (0.5, 1.5) and particle 2 at
                // (0.75, 1.75).
                state.particles[i].position[j] = 0.25 * (i + 1) + j;
                state.particles[i].velocity[j] = 0.125 * (j + 1);
                state.particles[i].best_position[j] = -1.0 - i;
            }
        }
        // The swarm best (3, -3) matches no particle's position or personal best, so mixing up the
        // two attractors changes the velocity.
        test_support::comm_data.best_position[0] = 3;
        test_support::comm_data.best_position[1] = -3;
        // The limits differ by dimension, which shows whether a schedule scales each one from its
        // own value.
        test_support::comm_data.max_velocity[0] = 2;
        test_support::comm_data.max_velocity[1] = 4;
    }

    // `before` has to be taken after SetUp and ahead of the call under test. Coordinates are
    // compared in the two dimensions in use, and equality is exact: even a rounding change in
    // another particle fails.
    static void expect_untouched(int i, const pso::particle_record& before) {
        const pso::particle_record& now = state.particles[i];
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(now.position[j], before.position[j]) << "particle " << i;
            EXPECT_EQ(now.velocity[j], before.velocity[j]) << "particle " << i;
            EXPECT_EQ(now.best_position[j], before.best_position[j]) << "particle " << i;
        }
        EXPECT_EQ(now.inertia, before.inertia) << "particle " << i;
        EXPECT_EQ(now.function_value, before.function_value) << "particle " << i;
        EXPECT_EQ(now.best_function_value, before.best_function_value) << "particle " << i;
        EXPECT_EQ(now.infeasibility, before.infeasibility) << "particle " << i;
        EXPECT_EQ(now.constraint_violated, before.constraint_violated) << "particle " << i;
    }
};

// Each row holds the inertia and the velocity limits expected after one call for particle 1.
// Limits belong to the swarm, so modifications 3 and 4 lower them even though one particle is
// stepped.
TEST_F(FreerunStepTest, ScheduleChangesOnlyTheGivenParticlesInertia) {
    struct Case {
        int modification;
        double inertia;  // of particle 1 afterwards (0.625 before)
        double limit0;
        double limit1;
    };
    // Expected values are written as formulas so that they round as the code does. Modification 1
    // gives 0.5 * 0.4 + 0.4 = 0.6 at 60 of 100 evaluations; 3 halves 0.625 to 0.3125 and cuts the
    // limits to 1.5 and 3; 4 subtracts, giving 0.375, 1.8 and 3.8.
    const Case cases[] = {
        {0, 1.0, 2, 4},
        {1, (0.9 - 0.4) * ((100 - 60) / 100.0) + 0.4, 2, 4},
        {2, 0.625, 2, 4},
        {3, 0.625 * (1 - 0.5), 2 * (1 - 0.25), 4 * (1 - 0.25)},
        {4, 0.625 - (0.9 - 0.4) * 0.5, 2 - (1.0 - 0.2) * 0.25, 4 - (1.0 - 0.2) * 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modification);
        // Without this the cases would build on each other: after modification 3 the limits are
        // 1.5 and 3, not the 2 and 4 that the next row starts from.
        SetUp();
        test_support::problem_data.modification = c.modification;
        test_support::problem_data.initial_inertia = 0.9;
        test_support::problem_data.final_inertia = 0.4;
        test_support::problem_data.inertia_change_end = 100;
        test_support::problem_data.initial_velocity = 1.0;
        test_support::problem_data.final_velocity = 0.2;
        test_support::problem_data.inertia_reduction_fraction = 0.5;
        test_support::problem_data.velocity_reduction_fraction = 0.25;
        test_support::problem_data.wait_for_improvement = 4;
        // Equal to wait_for_improvement, so rows 3 and 4 show that the reduction already happens
        // when the count reaches the limit, not one step later.
        state.no_improvement_iteration = 4;
        test_support::comm_data.function_evaluations = 60;
        const pso::particle_record p0 = state.particles[0];
        const pso::particle_record p2 = state.particles[2];
        pso::update_inertia_max_velocity(state, test_support::problem_data, 1);
        EXPECT_EQ(state.particles[1].inertia, c.inertia);
        expect_untouched(0, p0);
        expect_untouched(2, p2);
        EXPECT_EQ(test_support::comm_data.max_velocity[0], c.limit0);
        EXPECT_EQ(test_support::comm_data.max_velocity[1], c.limit1);
    }
}

// Checks both the formula and how many random numbers it uses. A draw for another particle would
// shift every later number of the run, even if that particle's velocity stayed the same.
TEST_F(FreerunStepTest, VelocityUpdateDrawsForTheOneParticleOnly) {
    test_support::problem_data.personal_scaler = 1.5;
    test_support::problem_data.group_scaler = 2.5;
    const pso::particle_record p0 = state.particles[0];
    const pso::particle_record p1 = state.particles[1];
    const pso::particle_record p2 = state.particles[2];
    pso::seed_random(55);
    pso::update_particle_velocity(state, test_support::problem_data, 2);
    // The replay needs std::rand to yield the same sequence as the swarm's generator from the same
    // seed, while each keeps its own place in it.
    std::srand(55);
    for (int j = 0; j < 2; ++j) {
        // Two draws per dimension, the personal one first. Swapping r1 and r2, or drawing all r1
        // values before the r2 values, would give other velocities.
        const double r1 = std::rand() / 2147483647.0;
        const double r2 = std::rand() / 2147483647.0;
        const double p = (p2.best_position[j] - p2.position[j]) * r1;
        const double g = (test_support::comm_data.best_position[j] - p2.position[j]) * r2;
        // In dimension 0 this is 0.5 * 0.125 + 1.5 * (-3.75 * r1) + 2.5 * (2.25 * r2). The
        // brackets fix the order of the additions, which matters for exact comparison.
        EXPECT_EQ(state.particles[2].velocity[j], (p2.inertia * p2.velocity[j] + 1.5 * p) + 2.5 * g);
    }
    // Both generators must now stand after four draws, two dimensions times two. An update that
    // drew for all three particles would have used twelve.
    EXPECT_EQ(pso::next_random(), std::rand());
    expect_untouched(0, p0);
    expect_untouched(1, p1);
}

// The bounds of -10 and 10 are far from every position, so the result is plain position plus
// velocity: (0.625, 1.75) for particle 1, with nothing printed.
TEST_F(FreerunStepTest, PositionStepMovesTheOneParticle) {
    test_support::problem_data.bounds_method = 1;
    test_support::problem_data.lowerbound[0] = test_support::problem_data.lowerbound[1] = -10;
    test_support::problem_data.upperbound[0] = test_support::problem_data.upperbound[1] = 10;
    const pso::particle_record p0 = state.particles[0];
    const pso::particle_record p2 = state.particles[2];
    EXPECT_EQ(test_support::printed_by([] { pso::update_particle_position(state, test_support::problem_data, 1); }), "");
    EXPECT_EQ(state.particles[1].position[0], 0.5 + 0.125);
    EXPECT_EQ(state.particles[1].position[1], 1.5 + 0.25);
    expect_untouched(0, p0);
    expect_untouched(2, p2);
}

// The message comes once per call, so two calls print it twice, and the particle is left where it
// was instead of being moved without a bounds check.
TEST_F(FreerunStepTest, UndefinedBoundsMethodIsReportedAtEveryStep) {
    for (const int method : {0, 4, 9}) {
        SCOPED_TRACE(method);
        SetUp();
        test_support::problem_data.bounds_method = method;
        const pso::particle_record p1 = state.particles[1];
        const std::string out = test_support::printed_by([] {
            pso::update_particle_position(state, test_support::problem_data, 1);
            pso::update_particle_position(state, test_support::problem_data, 1);
        });
        EXPECT_EQ(out, "\nUndefined bounds metod\nUndefined bounds metod");
        expect_untouched(1, p1);
    }
}

// Follows one particle through evaluation and then the update of the bests. The order matters,
// because the second call works from the function value that the first one stores.
TEST_F(FreerunStepTest, EvaluationAndBestsOfTheOneParticle) {
    pso::swarm_neighbourhoods& hood = state.hood;
    // Problem 2 in two dimensions; particle 1 sits at the origin, where it is 0.
    test_support::problem_data.problem_number = 2;
    test_support::problem_data.allowable_infeasability = 0;  // equality is allowed after the start
    state.particles[1].position[0] = 0;
    state.particles[1].position[1] = 0;
    // Both old bests, 5 for the particle and 1 for the swarm, are worse than the 0 found at the
    // origin, so one evaluation must replace both and set the two counters from 7 back to 0.
    state.particles[1].best_function_value = 5;
    test_support::comm_data.best_value = 1;
    test_support::comm_data.function_evaluations = 3;
    state.no_improvement = 7;
    state.no_improvement_iteration = 7;
    const pso::particle_record p0 = state.particles[0];
    const std::string out = test_support::printed_by([&hood] {
        pso::update_particle_function_value(state, test_support::problem_data, 1);
        pso::update_best_function_value(state, test_support::problem_data, 1);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(test_support::comm_data.function_evaluations, 4);
    EXPECT_EQ(state.particles[1].function_value, 0.0);
    EXPECT_EQ(state.particles[1].constraint_violated, 0);
    EXPECT_EQ(state.particles[1].best_function_value, 0.0);
    EXPECT_EQ(test_support::comm_data.best_value, 0.0);
    EXPECT_EQ(test_support::comm_data.best_position[0], 0.0);
    EXPECT_EQ(state.no_improvement, 0);
    EXPECT_EQ(state.no_improvement_iteration, 0);
    expect_untouched(0, p0);

    // With the allowance at -1 even an infeasibility of 0 exceeds it, so particle 2 is marked as
    // violating. The evaluation still counts, taking the total from 4 to 5.
    test_support::problem_data.allowable_infeasability = -1;
    const std::string violated =
        test_support::printed_by([] { pso::update_particle_function_value(state, test_support::problem_data, 2); });
    EXPECT_EQ(violated, "\nconstraints violated = 0.000000");
    EXPECT_EQ(state.particles[2].constraint_violated, 1);
    EXPECT_EQ(test_support::comm_data.function_evaluations, 5);
}

// One of two repeats has converged. The averages therefore cover a single run, and the second
// run's untouched record shows up on the console as fitness 0 after 0 evaluations.
TEST_F(FreerunStepTest, StatisticsShowCoordinatesInExponentFormAndNoAverageLine) {
    test_support::problem_data.problem_number = 4;
    test_support::problem_data.problem_repeats = 2;
    test_support::problem_data.problem_dimensions = 2;
    test_support::set_run_setting(&pso::settings::random_seed, 5);
    test_support::harness_run run;
    run.state.wall_clock_time = 3;
    run.result(0).converged = 1;
    run.result(0).fitness = -1.0;
    run.result(0).evaluations = 200;
    run.result(0).position[0] = 0.0898;
    run.result(0).position[1] = -0.7126;
    // Cleared by the driver after a budget end: listed, but not converged.
    test_support::comm_data.converged_runs = 1;
    // The report goes to two places: the full block to this stream and the per-run lines to the
    // console, which printed_by captures.
    stream_ptr solution = temp_stream();
    const std::string console =
        test_support::printed_by([&] { pso::report_problem_statistics(solution.get(), run.view, run.state); });
    const std::string rule = "\n********************************************************************";
    // The deviation of a single value is not a number, and the text pins how the C library prints
    // it here. Coordinates use exponent form, so 0.0898 appears as 8.980000e-02.
    EXPECT_EQ(stream_text(solution.get()),
              rule + "\nProblem number                =   4\nRandom seed                   =   5" +
                  "\nAverage converged value       = -1.0000000000\nStandard Deviation            =       -nan" +
                  "\nAverage function evaluations  =      200\nConvergence ratio             =     1/ 2" +
                  "\nBest results\nBest result found             = -1.0000000000" +
                  "\nx[1]                          = 8.980000e-02\nx[2]                          = -7.126000e-01" +
                  "\nBest function evaluations     =      200\nBest normalized infeasability = 0.000000" +
                  "\nWall clock time                          = 3" + rule + "\nBest result number            =  1");
    EXPECT_EQ(console,
              "\nRun   1 converged,        fitness value = -1.000000, evaluations = 200"
              "\nRun   2 did not converge, fitness value = 0.000000, evaluations = 0"
              "\nConvergence ratio             =      1/ 2"
              "\nAverage function evaluations  =       200");
}

// No run has converged here. The wall clock time is set to 3 all the same, so that a line printing
// it would show up in the comparison.
TEST_F(FreerunStepTest, SolutionNotFoundHasNoWallClockLine) {
    test_support::problem_data.problem_repeats = 2;
    test_support::harness_run run;
    run.state.wall_clock_time = 3;
    stream_ptr solution = temp_stream();
    const std::string console =
        test_support::printed_by([&] { pso::report_problem_statistics(solution.get(), run.view, run.state); });
    EXPECT_EQ(stream_text(solution.get()), "\nSolution not found");
    EXPECT_EQ(console, "");
}

// All 50 allowed evaluations are used while the best value 4 is still far from the target 0.1. The
// repeat must end, yet be recorded as not converged, with its actual fitness, count and position.
TEST_F(FreerunStepTest, BudgetEndUnderAnOwnRuleKeepsTheRealRecord) {
    test_support::problem_data.max_function_evaluations = 50;
    test_support::problem_data.solution_value = 0;
    test_support::comm_data.target_value = 0.1;
    test_support::comm_data.best_value = 4;
    test_support::comm_data.best_infeasibility = 0.5;
    test_support::comm_data.function_evaluations = 50;
    test_support::harness_run run;
    // Selects the second repeat, so the outcome is looked up in result(1).
    run.state.problem_iteration = 1;
    stream_ptr solution = temp_stream();
    const std::string console =
        test_support::printed_by([&] { test_support::check_for_stop(run, solution.get(), 1, 0.75, 0); });
    EXPECT_EQ(console, "");
    // The flag says that the repeat is over, not that a solution was found: converged stays 0
    // beside it.
    EXPECT_EQ(run.state.found_solution_flag, 1);
    EXPECT_EQ(run.result(1).converged, 0);
    EXPECT_EQ(run.result(1).fitness, 4.0);
    EXPECT_EQ(run.result(1).evaluations, 50);
    EXPECT_EQ(run.result(1).position[0], 3.0);
    EXPECT_EQ(test_support::comm_data.converged_runs, 0);
    EXPECT_NE(stream_text(solution.get()).find("\nSwarm best value = 4.000000e+00"), std::string::npos);
}

// Tolerance method 3 must print its message and exit with status 1. The exit happens in the death
// test's child process, so the test program itself goes on.
TEST(FreerunStepDeathTest, ToleranceMethodMessageOfTheOneParticleProgram) {
    test_support::problem_data = {};
    test_support::problem_data.tolerance_method = 3;
    // EXPECT_EXIT matches against standard error alone, so the child points standard output there.
    // The flush comes first, because text still buffered from before would otherwise land in front
    // of the message and break the `^` anchor.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            pso::set_tolerance(test_support::problem_data, test_support::comm_data);
        },
        testing::ExitedWithCode(1), "^\ntolerance method = 3\nIncorrect tolerance method specification !$");
}

// Gives each test an empty working directory of its own, so a file found there can only come from
// the code under test.
class FreerunStepPlacementTest : public testing::Test {
protected:
    // The old directory has to be saved before chdir, since TearDown needs it to get back.
    // Particle records are cleared over the whole capacity, not just the few in use.
    void SetUp() override {
        test_support::problem_data = {};
        std::fill_n(state.particles.get(), pso::MAX_PARTICLES, pso::particle_record{});
        ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // name is stored in dir_ after the call.
        std::string templ = (fs::temp_directory_path() / "pso_freerun_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the directory before deleting it, so later tests do not run in a working
        // directory that is gone.
        ASSERT_EQ(chdir(old_dir_), 0);
        fs::remove_all(dir_);
    }
    char old_dir_[PATH_MAX];
    fs::path dir_;
};

// Four method numbers must all give the same uniform placement. The named file does not exist, so
// an attempt to use it would change the output or the positions.
TEST_F(FreerunStepPlacementTest, UniformWhateverTheMethodAndNoDump) {
    for (const int method : {1, 2, 3, 7}) {
        SCOPED_TRACE(method);
        test_support::problem_data.position_initialization_method = method;
        std::strcpy(state.values.posinit_filename, "missing.txt");
        test_support::problem_data.amount_of_particles = 4;
        test_support::problem_data.problem_dimensions = 3;
        // The ranges are [-1, 0], [-2, 2] and [-3, 4], so their widths of 1, 4 and 7 reveal a
        // mixed-up dimension.
        for (int d = 0; d < 3; ++d) {
            test_support::problem_data.lowerbound[d] = -1.0 - d;
            test_support::problem_data.upperbound[d] = 2.0 * d;
        }
        pso::seed_random(1000 + method);
        const std::string out =
            test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });
        EXPECT_EQ(out, "");
        // Replays twelve draws, particle by particle and dimension by dimension within each. The
        // opposite nesting would hand the same numbers to other coordinates.
        std::srand(1000 + method);
        for (int p = 0; p < 4; ++p)
            for (int d = 0; d < 3; ++d) {
                // The draw is narrowed to float before scaling, and the low bits lost there show
                // in the position, so a replay in double would not match. For example, u = 0.25 in
                // dimension 2 gives 0.25 * 7 - 3 = -1.25.
                const float u = static_cast<float>(std::rand() / 2147483648.0);
                const double range = test_support::problem_data.upperbound[d] - test_support::problem_data.lowerbound[d];
                EXPECT_EQ(state.particles[p].position[d], u * range + test_support::problem_data.lowerbound[d]);
            }
        // Checked in the scratch directory after each method, so a dump written by any one of them
        // is caught in its own round.
        EXPECT_FALSE(fs::exists("pso_init_positions"));
    }
}

}  // namespace
