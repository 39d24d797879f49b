/*
 * Checks the state a swarm starts a repeat with: velocities, velocity limits, inertia, personal
 * bests, the swarm best and the constraint flags. The tests work on one shared swarm and on the
 * problem and communication records of test_support. SetUp resets these before each test, and
 * tests that loop over cases call it again for each one. A test then fills in the problem, runs
 * the start function in question and compares the records with values worked out on its own; the
 * evaluating calls are wrapped in printed_by so that their messages can be compared as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "problems/objective_functions.h"
#include "run/records.h"
#include "swarm/evaluation.h"
#include "swarm/random.h"
#include "swarm/start_state.h"
#include "support/run_state.h"
#include "swarm/neighbourhood.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// Problem 2 in one dimension, x*x/4000 - cos(x) + 1: rises with |x| near
// the origin and is the same at x and -x, so ties come from mirrored
// positions that still tell the particles apart.
constexpr int griewank = 2;

class StartStateTest : public testing::Test {
protected:
    void SetUp() override {
        test_support::problem_data = {};
        test_support::comm_data = {};
        // The whole array is cleared, not just the particles in use, so a test can look one past
        // the last particle and expect zeros there.
        std::fill_n(state.particles.get(), pso::MAX_PARTICLES, pso::particle_record{});
        state.values.velocity_fraction = 0;
        state.values.verbose_level = 0;
        state.values.executable_filename[0] = '\0';
    }

    // Places particles on the given one-dimensional positions of problem 2.
    void place(const std::vector<double>& positions) {
        // Must come after SetUp, which would wipe these fields. The allowance is left as it is, so
        // each test sets it separately.
        test_support::problem_data.problem_number = griewank;
        test_support::problem_data.problem_dimensions = 1;
        test_support::problem_data.amount_of_particles = static_cast<int>(positions.size());
        test_support::problem_data.lowerbound[0] = -10;
        test_support::problem_data.upperbound[0] = 10;
        for (size_t i = 0; i < positions.size(); ++i) state.particles[i].position[0] = positions[i];
    }

    // Goes through the same evaluator as the swarm, so the tests can compare values for exact
    // equality instead of within a tolerance.
    static double value_at(double x) { return pso::evaluate_problem(pso::suite_of(0), griewank, 1, &x, 0, "", 0).value; }
};

TEST_F(StartStateTest, VelocitiesFollowTheDrawOrderAndRange) {
    constexpr int n = 60;
    test_support::problem_data.problem_dimensions = 3;
    test_support::problem_data.amount_of_particles = n;
    const double lower[3] = {-4.0, 1.0, 0.0};
    const double upper[3] = {6.1, 1.0, 0.001};
    for (int j = 0; j < 3; ++j) {
        test_support::problem_data.lowerbound[j] = lower[j];
        test_support::problem_data.upperbound[j] = upper[j];
    }
    state.values.velocity_fraction = 0.3;
    pso::seed_random(424242);
    pso::initialize_particle_velocities(state, test_support::problem_data);

    std::srand(424242);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 3; ++j) {
            // The fraction is narrowed to float before scaling, and the expected value must round
            // the same way to match exactly. Draws from 2147483584 up round to 1.0f, which gives
            // exactly half the range; that is why the bound below includes equality.
            const float u = static_cast<float>(std::rand() / 2147483648.0);
            // For dimension 0 this is 10.1 * 0.3 = 3.03, so velocities lie between -1.515 and
            // 1.515.
            const double range = (upper[j] - lower[j]) * 0.3;
            EXPECT_EQ(state.particles[i].velocity[j], u * range - 0.5 * range) << "particle " << i << " dim " << j;
            EXPECT_LE(std::abs(state.particles[i].velocity[j]), range / 2);
        }
    // Equal bounds give no velocity along that dimension.
    for (int i = 0; i < n; ++i) EXPECT_EQ(state.particles[i].velocity[1], 0.0);
    // Both generators must now stand at the same place, after 60 * 3 = 180 draws. The dimension
    // with equal bounds uses up its draw too, although its velocity is 0.
    EXPECT_EQ(pso::next_random(), std::rand());
    EXPECT_EQ(state.particles[n].velocity[0], 0.0);
}

TEST_F(StartStateTest, ZeroVelocityFractionGivesNoVelocityAndNoLimit) {
    test_support::problem_data.problem_dimensions = 2;
    test_support::problem_data.amount_of_particles = 2;
    // With the lower bounds left at 0, the ranges are 5 and 50, so the zeros expected below can
    // only come from the fraction.
    test_support::problem_data.upperbound[0] = 5;
    test_support::problem_data.upperbound[1] = 50;
    state.values.velocity_fraction = 0;
    pso::seed_random(1);
    pso::initialize_particle_velocities(state, test_support::problem_data);
    pso::initialize_swarm_max_velocity(state, test_support::problem_data);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(state.particles[i].velocity[j], 0.0);
    EXPECT_EQ(test_support::comm_data.max_velocity[0], 0.0);
    EXPECT_EQ(test_support::comm_data.max_velocity[1], 0.0);
}

TEST_F(StartStateTest, VelocityLimitIsTheRangeFractionAfresh) {
    test_support::problem_data.problem_dimensions = 2;
    test_support::problem_data.lowerbound[0] = -2;
    test_support::problem_data.upperbound[0] = 6;
    test_support::problem_data.lowerbound[1] = 3;
    test_support::problem_data.upperbound[1] = 3;
    state.values.velocity_fraction = 0.25;
    test_support::comm_data.max_velocity[0] = 0.001;  // left smaller by a schedule
    test_support::comm_data.max_velocity[2] = 77;     // beyond the dimensions
    pso::initialize_swarm_max_velocity(state, test_support::problem_data);
    // (6 - -2) * 0.25 = 2. The smaller 0.001 must be overwritten, not kept as a minimum.
    EXPECT_EQ(test_support::comm_data.max_velocity[0], 2.0);
    EXPECT_EQ(test_support::comm_data.max_velocity[1], 0.0);
    EXPECT_EQ(test_support::comm_data.max_velocity[2], 77.0);
}

TEST_F(StartStateTest, InertiaStartsAtTheInitialValue) {
    test_support::problem_data.amount_of_particles = 3;
    test_support::problem_data.initial_inertia = 0.725;
    // Index 3 is the first particle beyond the amount in use; its value must survive.
    state.particles[3].inertia = 5;
    pso::initialize_particle_inertia_values(state, test_support::problem_data);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(state.particles[i].inertia, 0.725);
    EXPECT_EQ(state.particles[3].inertia, 5.0);
}

TEST_F(StartStateTest, FirstEvaluationSetsValuesAndPersonalBests) {
    pso::swarm_neighbourhoods& hood = state.hood;
    place({3.0, -1.0, 2.0});
    // Above the infeasibility of 0 that the evaluation reports, so no particle is flagged and
    // nothing is printed.
    test_support::problem_data.allowable_infeasability = 0.5;
    test_support::comm_data.function_evaluations = 0;
    const std::string out =
        test_support::printed_by([&hood] { pso::initialize_particle_function_values(state, test_support::problem_data); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(test_support::comm_data.function_evaluations, 3);
    for (int i = 0; i < 3; ++i) {
        const double x = state.particles[i].position[0];
        EXPECT_EQ(state.particles[i].function_value, value_at(x));
        EXPECT_EQ(state.particles[i].best_function_value, value_at(x));
        EXPECT_EQ(state.particles[i].best_position[0], x);
        EXPECT_EQ(state.particles[i].infeasibility, 0.0);
        EXPECT_EQ(state.particles[i].constraint_violated, 0);
    }
}

// The sign of best_position tells which of two mirrored particles won. For 3.0, 1.5, 2.0, -1.5,
// 2.5 the search starts with 2.5 from the last particle, passes over 3.0, takes 1.5, and then
// keeps it because -1.5 is equal and not strictly lower.
struct TieCase {
    const char* what;
    std::vector<double> positions;
    double best_position;
};

// Lowest value first taken outright from the last particle, then replaced
// only by a strictly lower personal best in index order.
const TieCase tie_cases[] = {
    {"last particle holds the tied lowest value", {2.0, 1.0, -1.0}, -1.0},
    {"tie below the last particle: lowest index", {1.0, -1.0, 2.0}, 1.0},
    {"tie below the last particle, later lower values", {3.0, 1.5, 2.0, -1.5, 2.5}, 1.5},
    {"single lowest in the middle", {2.0, 0.5, 1.0}, 0.5},
    {"all equal: the last particle", {1.0, -1.0, 1.0, -1.0}, -1.0},
    {"one particle", {-4.0}, -4.0},
};

TEST_F(StartStateTest, FirstSwarmBestFollowsTheTieRules) {
    pso::swarm_neighbourhoods& hood = state.hood;
    // The tie cases need bit-identical values at mirrored positions; with the slightest difference
    // they would no longer test ties.
    ASSERT_EQ(value_at(1.0), value_at(-1.0));
    ASSERT_EQ(value_at(1.5), value_at(-1.5));
    for (const TieCase& c : tie_cases) {
        SCOPED_TRACE(c.what);
        // The fixture runs this only once per test, so without the call the particles and bests of
        // the previous case would carry over.
        SetUp();
        place(c.positions);
        test_support::problem_data.allowable_infeasability = 1;
        test_support::comm_data.best_value = -100;  // from an earlier repeat: not compared with
        test_support::comm_data.best_infeasibility = 9;
        test_support::printed_by([&hood] { pso::initialize_particle_function_values(state, test_support::problem_data); });
        EXPECT_EQ(test_support::comm_data.best_position[0], c.best_position);
        // Values of this problem are never below 0, so the leftover -100 would have won if the
        // start had compared against it.
        EXPECT_EQ(test_support::comm_data.best_value, value_at(c.best_position));
        EXPECT_EQ(test_support::comm_data.best_infeasibility, 0.0);
    }
}

TEST_F(StartStateTest, NoFeasibleParticleStillSeedsTheSwarmBestFromThisRepeat) {
    pso::swarm_neighbourhoods& hood = state.hood;
    for (const TieCase& c : tie_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        place(c.positions);
        // Infeasibility 0 at an allowance of 0 violates at the start.
        test_support::problem_data.allowable_infeasability = 0;
        test_support::comm_data.best_value = -100;
        // Outside the bounds of -10 to 10 and in none of the cases, so a position left over from
        // before cannot pass for a result.
        test_support::comm_data.best_position[0] = 42;
        test_support::comm_data.best_infeasibility = 9;
        const int n = static_cast<int>(c.positions.size());
        const std::string out =
            test_support::printed_by([&hood] { pso::initialize_particle_function_values(state, test_support::problem_data); });
        EXPECT_EQ(out, repeated("\nConstraints violated = 0.000000", n));
        for (int i = 0; i < n; ++i) EXPECT_EQ(state.particles[i].constraint_violated, 1);
        // The same winner as with feasible particles: the tie rules hold even when every particle
        // is flagged.
        EXPECT_EQ(test_support::comm_data.best_position[0], c.best_position);
        EXPECT_EQ(test_support::comm_data.best_value, value_at(c.best_position));
        EXPECT_EQ(test_support::comm_data.best_infeasibility, 0.0);
        EXPECT_EQ(test_support::comm_data.function_evaluations, n);
    }
}

// The start flags a particle when infeasibility >= allowance, later updates only when it is
// greater. With infeasibility 0, an allowance of 0 gives 1 and then 0, -0.5 gives 1 both times,
// and 1e-12 gives 0 both times.
struct AllowanceCase {
    double allowance;
    int flag_at_start;
    int flag_later;
};

TEST_F(StartStateTest, AllowanceIsReachedAtTheStartButMustBeExceededLater) {
    pso::swarm_neighbourhoods& hood = state.hood;
    // Every evaluation of a built-in problem reports infeasibility 0.
    const AllowanceCase cases[] = {{0.0, 1, 0}, {-0.5, 1, 1}, {1e-12, 0, 0}};
    for (const AllowanceCase& c : cases) {
        SCOPED_TRACE(c.allowance);
        SetUp();
        place({1.0, 2.0});
        test_support::problem_data.allowable_infeasability = c.allowance;
        const std::string start =
            test_support::printed_by([&hood] { pso::initialize_particle_function_values(state, test_support::problem_data); });
        EXPECT_EQ(start, c.flag_at_start ? repeated("\nConstraints violated = 0.000000", 2) : "");
        EXPECT_EQ(state.particles[0].constraint_violated, c.flag_at_start);
        EXPECT_EQ(state.particles[1].constraint_violated, c.flag_at_start);

        // The particles have not moved since the start, so a changed flag comes from the different
        // comparison and not from new values.
        const std::string later =
            test_support::printed_by([] { pso::update_particle_function_value(state, test_support::problem_data); });
        // This message begins with a small c and the one at the start with a capital, so the text
        // also shows which function printed it.
        EXPECT_EQ(later, c.flag_later ? repeated("\nconstraints violated = 0.000000", 2) : "");
        EXPECT_EQ(state.particles[0].constraint_violated, c.flag_later);
        EXPECT_EQ(state.particles[1].constraint_violated, c.flag_later);
        // Two particles evaluated at the start and again in the update; SetUp zeroes the count for
        // each case.
        EXPECT_EQ(test_support::comm_data.function_evaluations, 4);
    }
}

}  // namespace
