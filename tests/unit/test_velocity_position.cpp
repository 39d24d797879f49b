/*
 * Checks one velocity update and one position update of the swarm against the same step worked out
 * in the test. The tests share one swarm and the records in test_support, so each starts from
 * reset_run_state and fills in only what it needs. For random steps the order is fixed: seed pso's
 * generator, run the update, seed std::rand alike and replay the draws in the order the update
 * must make them. A closing comparison of next_random with std::rand shows that exactly the
 * expected number of draws was used, since one draw more or less would shift the sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>

#include "run/records.h"
#include "swarm/position.h"
#include "swarm/random.h"
#include "swarm/velocity.h"
#include "support/run_state.h"
#include "swarm/neighbourhood.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

// The velocity fraction: rand() / RAND_MAX in double precision.
double expected_velocity_fraction() { return std::rand() / 2147483647.0; }

// Two particles in three dimensions, each with its own inertia and a
// personal best apart from the swarm best.
void set_two_particles() {
    // Scalers and coordinates are chosen so that no two roles share a value by accident: mixing up
    // the personal and group scaler, or the two bests, changes the result.
    test_support::problem_data.problem_dimensions = 3;
    test_support::problem_data.amount_of_particles = 2;
    test_support::problem_data.personal_scaler = 1.5;
    test_support::problem_data.group_scaler = 2.5;
    const double position[2][3] = {{0.5, -1.0, 3.0}, {-2.0, 0.25, 1.0}};
    const double velocity[2][3] = {{0.1, -0.2, 0.3}, {1.0, 0.0, -4.0}};
    const double personal[2][3] = {{1.0, -1.5, 2.0}, {-2.0, 1.25, 0.0}};
    const double swarm[3] = {0.75, 0.5, -3.0};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            state.particles[i].position[j] = position[i][j];
            state.particles[i].velocity[j] = velocity[i][j];
            state.particles[i].best_position[j] = personal[i][j];
        }
    // The swarm best sits in comm_data, apart from the particles, and the update has to fetch it
    // from there.
    for (int j = 0; j < 3; ++j) test_support::comm_data.best_position[j] = swarm[j];
    // Different inertias show up an update that applies one particle's inertia to the whole swarm.
    state.particles[0].inertia = 0.7;
    state.particles[1].inertia = 0.4;
}

class VelocityTest : public testing::Test {
protected:
    // The swarm and the records outlive a test, so without the reset a limit or scaler set by one
    // test would leak into the next.
    void SetUp() override { test_support::reset_run_state(); }
};

TEST_F(VelocityTest, InertiaFormUsesEachParticlesInertiaAndFreshDrawPairs) {
    // Every code here is expected to give the inertia form, the negative one included; only 2,
    // left out, selects constriction.
    for (const int modification : {0, 1, 3, 4, 5, -1}) {
        SCOPED_TRACE(modification);
        // Velocities were overwritten by the previous pass of the loop, so the swarm is built anew
        // for each code.
        test_support::reset_run_state();
        set_two_particles();
        test_support::problem_data.modification = modification;
        // Copied before the update, which overwrites the velocities that the expected values are
        // worked from.
        const pso::particle_record before[2] = {state.particles[0], state.particles[1]};
        pso::seed_random(31337);
        pso::update_particle_velocity(state, test_support::problem_data);

        std::srand(31337);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) {
                // The two draws stand in separate statements because C++ does not fix the order of
                // two calls within one expression. The personal draw comes first, then the group
                // draw, for each dimension of each particle in turn.
                const double r1 = expected_velocity_fraction();
                const double r2 = expected_velocity_fraction();
                const pso::particle_record& b = before[i];
                const double p = (b.best_position[j] - b.position[j]) * r1;
                const double g = (test_support::comm_data.best_position[j] - b.position[j]) * r2;
                // Equality is exact, so the grouping of the sum matters: adding the terms in
                // another order can change the last bit. For particle 0, dimension 0, this is 0.7
                // * 0.1 + 1.5 * 0.5 * r1 + 2.5 * 0.25 * r2 = 0.07 + 0.75 r1 + 0.625 r2.
                EXPECT_EQ(state.particles[i].velocity[j], (b.inertia * b.velocity[j] + 1.5 * p) + 2.5 * g)
                    << "particle " << i << " dim " << j;
                // The velocity step must not move the particle; that is left to
                // update_particle_position.
                EXPECT_EQ(state.particles[i].position[j], b.position[j]);
            }
        // Two particles, three dimensions and two draws each make 12; the thirteenth number must
        // agree on both sides.
        EXPECT_EQ(pso::next_random(), std::rand());
    }
}

// One pair of scalers and the coefficient expected from their sum phi = personal + group.
struct ConstrictionCase {
    double personal;
    double group;
    double chi;  // NaN: not a number
};

TEST_F(VelocityTest, ConstrictionFormIgnoresInertia) {
    // chi = 2 / |2 - phi - sqrt(phi^2 - 4 phi)|. For phi = 4 the root is 0 and chi = 2 / 2 = 1;
    // for phi = 4.1 it is 0.6403 and chi = 2 / 2.7403 = 0.7298; for phi = 6 it is 3.4641 and chi =
    // 2 / 7.4641 = 0.2679. With phi = 2 the root is taken of 4 - 8 = -4, which gives NaN.
    const ConstrictionCase cases[] = {
        {1.5, 2.5, 1.0},             // phi = 4
        {0.0, 0.0, 1.0},             // phi = 0
        {2.05, 2.05, 0.7298437881},  // the usual choice
        {3.0, 3.0, 2 / std::fabs((2 - 6.0) - std::sqrt(6.0 * 6.0 - 4 * 6.0))},
        {1.0, 1.0, NAN},  // 0 < phi < 4: square root of a negative number
    };
    for (const ConstrictionCase& c : cases) {
        SCOPED_TRACE(c.personal + c.group);
        test_support::reset_run_state();
        set_two_particles();
        test_support::problem_data.modification = 2;
        test_support::problem_data.personal_scaler = c.personal;
        test_support::problem_data.group_scaler = c.group;
        // Absurdly large on purpose: if inertia entered the constriction form at all, particle 0's
        // velocity would be far off.
        state.particles[0].inertia = 123;
        const pso::particle_record before[2] = {state.particles[0], state.particles[1]};
        pso::seed_random(8);
        pso::update_particle_velocity(state, test_support::problem_data);

        // The coefficient is worked again from the same records, to full precision. The table's
        // ten digits are enough for EXPECT_NEAR but not for the exact comparison of velocities
        // below.
        const double chi =
            pso::run_rule_parameters(test_support::problem_data, state.values, test_support::comm_data).chi;
        // NaN equals nothing, itself included, so this case needs its own test. A NaN coefficient
        // must spread to every velocity, as it multiplies the whole sum.
        if (std::isnan(c.chi)) {
            EXPECT_TRUE(std::isnan(chi));
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isnan(state.particles[i].velocity[j]));
            continue;
        }
        EXPECT_NEAR(chi, c.chi, 1e-10);
        std::srand(8);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) {
                const double r1 = expected_velocity_fraction();
                const double r2 = expected_velocity_fraction();
                const pso::particle_record& b = before[i];
                const double p = (b.best_position[j] - b.position[j]) * r1;
                const double g = (test_support::comm_data.best_position[j] - b.position[j]) * r2;
                // Here the personal pull is added to the old velocity first, then the group pull,
                // and chi scales the total. The grouping differs from the inertia form and has to
                // be kept for the results to match exactly.
                EXPECT_EQ(state.particles[i].velocity[j], ((c.personal * p + b.velocity[j]) + c.group * g) * chi)
                    << "particle " << i << " dim " << j;
            }
        EXPECT_EQ(pso::next_random(), std::rand());
    }
}

// Relies on the reset leaving the position, the personal best and the swarm best equal, so that
// both differences are zero whatever is drawn.
TEST_F(VelocityTest, ConstrictionOfOneKeepsTheVelocityOnTheBests) {
    // On both bests the pulls vanish; chi = 1 leaves the velocity as it was.
    test_support::problem_data.problem_dimensions = 2;
    test_support::problem_data.amount_of_particles = 1;
    test_support::problem_data.modification = 2;
    test_support::problem_data.personal_scaler = 2;
    test_support::problem_data.group_scaler = 2;
    state.particles[0].velocity[0] = 0.3;
    state.particles[0].velocity[1] = -7;
    pso::seed_random(1);
    pso::update_particle_velocity(state, test_support::problem_data);
    // 2 + 2 gives phi = 4, where the root vanishes and chi is exactly 1, so no tolerance is
    // needed.
    EXPECT_EQ(pso::run_rule_parameters(test_support::problem_data, state.values, test_support::comm_data).chi, 1.0);
    EXPECT_EQ(state.particles[0].velocity[0], 0.3);
    EXPECT_EQ(state.particles[0].velocity[1], -7.0);
}

// Zero pulls must not be used as a shortcut to skip the draws: every later random number of a run
// would shift.
TEST_F(VelocityTest, DrawsAreMadeWhenTheParticleSitsOnBothBests) {
    test_support::problem_data.problem_dimensions = 3;
    test_support::problem_data.amount_of_particles = 2;
    test_support::problem_data.personal_scaler = 2;
    test_support::problem_data.group_scaler = 2;
    for (int i = 0; i < 2; ++i) {
        state.particles[i].inertia = 0.5;
        // The velocities are -1.5, -0.5 and 0.5; halved by the inertia they become -0.75, -0.25
        // and 0.25, all exact in binary.
        for (int j = 0; j < 3; ++j) state.particles[i].velocity[j] = j - 1.5;
    }
    pso::seed_random(77);
    pso::update_particle_velocity(state, test_support::problem_data);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(state.particles[i].velocity[j], 0.5 * (j - 1.5));
    std::srand(77);
    // Throws away the 12 draws the update must have made: two for each of three dimensions of two
    // particles.
    for (int k = 0; k < 2 * 2 * 3; ++k) std::rand();
    EXPECT_EQ(pso::next_random(), std::rand());
}

// One velocity before and after limiting, in a single dimension.
struct LimitCase {
    const char* what;
    int limit_flag;
    double limit;
    double old_velocity;  // inertia 1 on both bests: the new velocity before limiting
    double expected;
};

TEST_F(VelocityTest, LimitingClampsOnlyStrictlyBeyondTheLimit) {
    // Only flag 1 switches the limit on; 2 counts as off, just as 0 does. A limit of zero is a
    // real limit and stops the particle, rather than meaning unlimited.
    const LimitCase cases[] = {
        {"above the limit", 1, 2.0, 2.5, 2.0},
        {"exactly the limit", 1, 2.0, 2.0, 2.0},
        {"within", 1, 2.0, -1.5, -1.5},
        {"exactly minus the limit", 1, 2.0, -2.0, -2.0},
        {"below minus the limit", 1, 2.0, -9.0, -2.0},
        {"zero limit, positive", 1, 0.0, 3.0, 0.0},
        {"zero limit, negative", 1, 0.0, -3.0, 0.0},
        {"flag 0: no limit", 0, 2.0, 9.0, 9.0},
        {"flag 2: no limit", 2, 2.0, -9.0, -9.0},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::reset_run_state();
        test_support::problem_data.problem_dimensions = 1;
        test_support::problem_data.amount_of_particles = 1;
        test_support::problem_data.personal_scaler = 2;
        test_support::problem_data.group_scaler = 2;
        test_support::problem_data.limit_max_velocity = c.limit_flag;
        test_support::comm_data.max_velocity[0] = c.limit;
        // With inertia 1 and both pulls zero the new velocity equals the old one, so any change
        // comes from the limiting alone.
        state.particles[0].inertia = 1;
        state.particles[0].velocity[0] = c.old_velocity;
        pso::seed_random(2);
        pso::update_particle_velocity(state, test_support::problem_data);
        EXPECT_EQ(state.particles[0].velocity[0], c.expected);
        // The limit is input only; the update must not alter it.
        EXPECT_EQ(test_support::comm_data.max_velocity[0], c.limit);
    }
}

// The same velocity 5 in both dimensions separates the limits: 1 cuts the first, while 10 leaves
// the second as it is.
TEST_F(VelocityTest, LimitsAreAppliedPerDimension) {
    test_support::problem_data.problem_dimensions = 2;
    test_support::problem_data.amount_of_particles = 1;
    test_support::problem_data.limit_max_velocity = 1;
    test_support::comm_data.max_velocity[0] = 1;
    test_support::comm_data.max_velocity[1] = 10;
    state.particles[0].inertia = 1;
    state.particles[0].velocity[0] = 5;
    state.particles[0].velocity[1] = 5;
    pso::seed_random(2);
    pso::update_particle_velocity(state, test_support::problem_data);
    EXPECT_EQ(state.particles[0].velocity[0], 1.0);
    EXPECT_EQ(state.particles[0].velocity[1], 5.0);
}

class PositionTest : public testing::Test {
protected:
    void SetUp() override { test_support::reset_run_state(); }

    // One particle with the given coordinates and velocities in a box.
    void set_particle(int index, std::initializer_list<double> position, std::initializer_list<double> velocity) {
        int j = 0;
        for (const double x : position) state.particles[index].position[j++] = x;
        j = 0;
        for (const double v : velocity) state.particles[index].velocity[j++] = v;
        // j now holds the length of the velocity list, which becomes the dimension count for the
        // whole swarm. Both lists, and those of each particle in a test, must therefore be of one
        // length, or coordinates would be left out or stale.
        test_support::problem_data.problem_dimensions = j;
    }
    void set_bounds(std::initializer_list<double> lower, std::initializer_list<double> upper) {
        int j = 0;
        for (const double l : lower) test_support::problem_data.lowerbound[j++] = l;
        j = 0;
        for (const double u : upper) test_support::problem_data.upperbound[j++] = u;
    }
};

// Method 1 ignores the box: 0.5 + 2.0 = 2.5 stays although the upper bound is 1. The steps are
// binary fractions, so the sums are exact.
TEST_F(PositionTest, NoBoundsMethodStepsOnly) {
    test_support::problem_data.bounds_method = 1;
    test_support::problem_data.amount_of_particles = 2;
    set_bounds({0, 0}, {1, 1});
    set_particle(0, {0.5, 0.75}, {2.0, -0.25});
    set_particle(1, {-3.0, 0.0}, {0.5, 0.125});
    pso::seed_random(4);
    const std::string out = test_support::printed_by([] { pso::update_particle_position(state, test_support::problem_data); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(state.particles[0].position[0], 2.5);
    EXPECT_EQ(state.particles[0].position[1], 0.5);
    EXPECT_EQ(state.particles[1].position[0], -2.5);
    EXPECT_EQ(state.particles[1].position[1], 0.125);
    EXPECT_EQ(state.particles[0].velocity[0], 2.0);
    // The first number after the seed is still unused, so this method draws nothing.
    std::srand(4);
    EXPECT_EQ(pso::next_random(), std::rand());
}

TEST_F(PositionTest, RespawnRedrawsOnlyTheCoordinatesOutside) {
    test_support::problem_data.bounds_method = 2;
    test_support::problem_data.amount_of_particles = 2;
    set_bounds({0, -1, 2, 0, 5}, {1, 1, 4, 1, 5});
    // Steps: inside, onto the lower bound, above, below, off an equal-bounds dimension.
    set_particle(0, {0.25, 0.0, 3.0, 0.5, 5.0}, {0.25, -1.0, 2.0, -1.0, 0.5});
    // Steps: onto the upper bound, below, inside, inside, on the equal bounds.
    set_particle(1, {0.5, 0.0, 3.0, 0.5, 5.0}, {0.5, -3.0, 0.5, 0.25, 0.0});
    pso::seed_random(606);
    pso::update_particle_position(state, test_support::problem_data);

    // The replay uses up draws as respawned() is called, so the expectations below must keep the
    // order of the update: particle 0 in dimensions 2, 3 and 4, then particle 1 in dimension 1.
    // Moving or removing one shifts the rest.
    std::srand(606);
    auto respawned = [](int j) {
        // Divides by 2^31, not by RAND_MAX as the velocity fraction does, and narrows to float
        // before scaling. Both affect the low bits, which the exact comparisons below would
        // notice.
        const float u = static_cast<float>(std::rand() / 2147483648.0);
        return u * (test_support::problem_data.upperbound[j] - test_support::problem_data.lowerbound[j]) + test_support::problem_data.lowerbound[j];
    };
    EXPECT_EQ(state.particles[0].position[0], 0.5);
    // 0.0 - 1.0 lands exactly on the lower bound, which counts as inside, so nothing is drawn.
    EXPECT_EQ(state.particles[0].position[1], -1.0);
    // 3 + 2 = 5 lies above 4, so the coordinate becomes 2 + 2u with u from the first draw.
    EXPECT_EQ(state.particles[0].position[2], respawned(2));
    EXPECT_EQ(state.particles[0].position[3], respawned(3));
    EXPECT_EQ(state.particles[0].position[4], 5.0);
    EXPECT_EQ(respawned(4), 5.0);  // the equal-bounds coordinate drew too
    EXPECT_EQ(state.particles[1].position[0], 1.0);
    EXPECT_EQ(state.particles[1].position[1], respawned(1));
    EXPECT_EQ(state.particles[1].position[2], 3.5);
    EXPECT_EQ(state.particles[1].position[3], 0.75);
    EXPECT_EQ(state.particles[1].position[4], 5.0);
    EXPECT_EQ(pso::next_random(), std::rand());
    // Velocities keep pointing outward.
    EXPECT_EQ(state.particles[0].velocity[2], 2.0);
    EXPECT_EQ(state.particles[1].velocity[1], -3.0);
}

// One coordinate and its velocity before and after a bouncing move.
struct BounceCase {
    const char* what;
    double position;
    double velocity;
    double new_position;
    double new_velocity;
};

// The expected values follow one rule: step, and if that lands outside, point the velocity inward
// and step once more. From 0.75 with 0.5 it reaches 1.25, turns to -0.5 and is back at 0.75. From
// -3 with 1 it reaches -2, already points inward, and goes on to -1. The second step may itself
// end outside. Landing exactly on a bound is no bounce.
TEST_F(PositionTest, BouncingReversesOutwardSteps) {
    // Bounds [0, 1] throughout.
    const BounceCase cases[] = {
        {"across the upper bound", 0.75, 0.5, 0.75, -0.5},
        {"across the lower bound", 0.25, -0.5, 0.25, 0.5},
        {"onto the upper bound", 0.5, 0.5, 1.0, 0.5},
        {"onto the lower bound", 0.5, -0.5, 0.0, -0.5},
        {"below, moving up, still below", -3.0, 1.0, -1.0, 1.0},
        {"below with no velocity", -3.0, 0.0, -3.0, 0.0},
        {"above, moving further up: the second step is not tested", 3.0, 1.0, 3.0, -1.0},
        {"above, moving down, still above", 5.0, -1.0, 3.0, -1.0},
        {"far across the upper bound", 0.5, 4.0, 0.5, -4.0},
        {"far across the lower bound", 0.5, -4.0, 0.5, 4.0},
    };
    for (const BounceCase& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::reset_run_state();
        test_support::problem_data.bounds_method = 3;
        test_support::problem_data.amount_of_particles = 1;
        set_bounds({0}, {1});
        set_particle(0, {c.position}, {c.velocity});
        pso::seed_random(9);
        pso::update_particle_position(state, test_support::problem_data);
        EXPECT_EQ(state.particles[0].position[0], c.new_position);
        EXPECT_EQ(state.particles[0].velocity[0], c.new_velocity);
        // Bouncing makes no draws, whichever way the case goes.
        std::srand(9);
        EXPECT_EQ(pso::next_random(), std::rand());
    }
}

// The first coordinate would reach 1.25 and is turned back; the second reaches 0.75 and keeps its
// step. A bounce in one dimension must not undo the move in another.
TEST_F(PositionTest, BouncingTreatsEachCoordinateOnItsOwn) {
    test_support::problem_data.bounds_method = 3;
    test_support::problem_data.amount_of_particles = 1;
    set_bounds({0, 0}, {1, 1});
    set_particle(0, {0.75, 0.5}, {0.5, 0.25});
    pso::update_particle_position(state, test_support::problem_data);
    EXPECT_EQ(state.particles[0].position[0], 0.75);
    EXPECT_EQ(state.particles[0].velocity[0], -0.5);
    EXPECT_EQ(state.particles[0].position[1], 0.75);
    EXPECT_EQ(state.particles[0].velocity[1], 0.25);
}

TEST_F(PositionTest, UndefinedMethodsLeaveTheSwarmInPlaceSilently) {
    // Codes without a bounds method. 5 is not among them: the velocity rule tests use it for
    // confining walls.
    for (const int method : {0, 4, 6, -1}) {
        SCOPED_TRACE(method);
        test_support::reset_run_state();
        test_support::problem_data.bounds_method = method;
        test_support::problem_data.amount_of_particles = 2;
        set_bounds({0}, {1});
        // The step to 0.75 would stay inside the box, so a position still at 0.5 shows that no
        // move is made at all, not merely that one was refused at a bound.
        set_particle(0, {0.5}, {0.25});
        set_particle(1, {7.0}, {-0.25});
        pso::seed_random(3);
        const std::string out =
            test_support::printed_by([] { pso::update_particle_position(state, test_support::problem_data); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(state.particles[0].position[0], 0.5);
        EXPECT_EQ(state.particles[1].position[0], 7.0);
        EXPECT_EQ(state.particles[1].velocity[0], -0.25);
        std::srand(3);
        EXPECT_EQ(pso::next_random(), std::rand());
    }
}

}  // namespace
