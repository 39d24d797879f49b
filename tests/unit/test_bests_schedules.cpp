/*
 * Checks how a swarm's personal and swarm bests are updated after an evaluation, and how inertia
 * and velocity limits change from step to step. Most tests fill the shared swarm, problem record
 * and swarm record with marker values, make one call and compare both what should change and what
 * should stay. Because those records outlive a test, the fixtures reset them first, and tests that
 * loop over cases on them reset them again for each case. Expected numbers are mostly compared
 * exactly, so they are written with the arithmetic that yields the same rounding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "problems/objective_functions.h"
#include "run/records.h"
#include "swarm/bests.h"
#include "swarm/evaluation.h"
#include "swarm/schedules.h"
#include "support/run_state.h"
#include "swarm/neighbourhood.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

// A particle after its evaluation: latest value, personal best, flag; its
// position is (tag, -tag) so that copies can be traced back to it.
struct ParticleState {
    double value;
    double personal_best;
    int violated;
    double tag;
    double infeasibility = 0;
};

// Takes the swarm size from the list and leaves the no-improvement counters and the tolerance
// alone, so a test sets those itself. It must come after reset_run_state, which would clear what
// is written here.
void set_swarm(const std::vector<ParticleState>& states, double swarm_best) {
    test_support::problem_data.problem_dimensions = 2;
    test_support::problem_data.amount_of_particles = static_cast<int>(states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        pso::particle_record& p = state.particles[i];
        p.function_value = states[i].value;
        p.best_function_value = states[i].personal_best;
        p.constraint_violated = states[i].violated;
        p.infeasibility = states[i].infeasibility;
        p.position[0] = states[i].tag;
        p.position[1] = -states[i].tag;
        // The old best positions are markers no tag uses: 1000 for a personal best, 2000 for the
        // swarm best. A position still holding its marker was not copied, and a copied one shows
        // the tag of the particle it came from.
        p.best_position[0] = 1000;
        p.best_position[1] = 1000;
    }
    test_support::comm_data.best_value = swarm_best;
    // Differs from the particles' default infeasibility of 0, so a copy from a particle can be
    // told from a value left in place.
    test_support::comm_data.best_infeasibility = 0.5;
    test_support::comm_data.best_position[0] = 2000;
    test_support::comm_data.best_position[1] = 2000;
}

class BestsTest : public testing::Test {
protected:
    // The records are shared by the whole test program, so counters and bests left by an earlier
    // test would otherwise carry over. The reset assigns into the same objects, which keeps the
    // file's state reference valid.
    void SetUp() override { test_support::reset_run_state(); }
};

struct PersonalCase {
    const char* what;
    ParticleState state;
    bool updated;
};

TEST_F(BestsTest, PersonalBestTakesOnlyStrictlyLowerFeasibleValues) {
    const PersonalCase cases[] = {
        {"lower and feasible", {1.0, 2.0, 0, 7}, true},
        {"equal", {2.0, 2.0, 0, 7}, false},
        {"higher", {3.0, 2.0, 0, 7}, false},
        {"lower but violating", {1.0, 2.0, 1, 7}, false},
    };
    for (const PersonalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not once per case, so without this a best taken in one case
        // would be visible in the next.
        test_support::reset_run_state();
        set_swarm({c.state}, -100);  // the swarm best is out of reach
        pso::update_best_function_value(state, test_support::problem_data);
        const pso::particle_record& p = state.particles[0];
        // An update must move value and position together: the first case ends with 1.0 at (7,
        // -7), the others keep 2.0 at (1000, 1000).
        EXPECT_EQ(p.best_function_value, c.updated ? c.state.value : c.state.personal_best);
        EXPECT_EQ(p.best_position[0], c.updated ? 7.0 : 1000.0);
        EXPECT_EQ(p.best_position[1], c.updated ? -7.0 : 1000.0);
        EXPECT_EQ(test_support::comm_data.best_value, -100.0);
    }
}

struct SwarmCase {
    const char* what;
    std::vector<ParticleState> states;
    double tolerance;
    double best_value;  // afterwards
    double best_tag;    // 0: the swarm best position is unchanged
    // The two counters react to different events. Any lower feasible swarm value sets
    // no_improvement_iteration to 0, while no_improvement goes to 0 only when a single gain
    // exceeds the tolerance. With no gain, the update leaves both as they were.
    int no_improvement;
    int no_improvement_iteration;
};

// The swarm best starts at 10 with both counters at 5.
const SwarmCase swarm_cases[] = {
    {"improvement beyond the tolerance", {{8.0, 20, 0, 3, 0.25}}, 1.0, 8.0, 3, 0, 0},
    {"improvement of exactly the tolerance", {{9.0, 20, 0, 3}}, 1.0, 9.0, 3, 5, 0},
    {"improvement within the tolerance", {{9.5, 20, 0, 3}}, 1.0, 9.5, 3, 5, 0},
    {"equal to the swarm best", {{10.0, 20, 0, 3}}, 1.0, 10.0, 0, 5, 5},
    {"lower but violating", {{-50.0, 20, 1, 3}}, 1.0, 10.0, 0, 5, 5},
    {"two gains of 0.6 tolerance each", {{9.4, 20, 0, 1}, {8.8, 20, 0, 2}}, 1.0, 8.8, 2, 5, 0},
    {"same new lowest value twice: lower index", {{7.0, 20, 0, 1}, {7.0, 20, 0, 2}}, 0.1, 7.0, 1, 0, 0},
    {"later particle beats the running best", {{9.0, 20, 0, 1}, {5.0, 20, 0, 2}, {6.0, 20, 0, 3}}, 0.1, 5.0, 2, 0, 0},
    {"latest value counts, not the personal best", {{11.0, 1.0, 0, 3}}, 0.1, 10.0, 0, 5, 5},
    {"zero tolerance, tiny gain", {{9.999, 20, 0, 3}}, 0.0, 9.999, 3, 0, 0},
};

// The tolerance decides about a counter, not about the best itself: 9.5 against 10 with tolerance
// 1 is still taken. Gains are measured one particle at a time against the running best, so 10 to
// 9.4 to 8.8 is two gains of 0.6, neither beyond 1, although the total is 1.2, and no_improvement
// stays 5.
TEST_F(BestsTest, SwarmBestAndCounters) {
    for (const SwarmCase& c : swarm_cases) {
        SCOPED_TRACE(c.what);
        test_support::reset_run_state();
        set_swarm(c.states, 10.0);
        // Has to follow the reset, which clears the problem record and both counters.
        test_support::problem_data.no_improvement_tolerance = c.tolerance;
        state.no_improvement = 5;
        state.no_improvement_iteration = 5;
        pso::update_best_function_value(state, test_support::problem_data);
        EXPECT_EQ(test_support::comm_data.best_value, c.best_value);
        EXPECT_EQ(test_support::comm_data.best_position[0], c.best_tag == 0 ? 2000.0 : c.best_tag);
        EXPECT_EQ(test_support::comm_data.best_position[1], c.best_tag == 0 ? 2000.0 : -c.best_tag);
        EXPECT_EQ(state.no_improvement, c.no_improvement);
        EXPECT_EQ(state.no_improvement_iteration, c.no_improvement_iteration);
    }
}

// The rules on records of the test's own: no run state is read or written.
TEST(BestRules, TakeOnlyStrictlyLowerFeasibleValuesOverTheGivenDimensions) {
    struct Case {
        const char* what;
        double value;
        int violated;
        bool personal_taken;
        pso::swarm_best_change swarm;
    };
    // A comparison with NaN is false, so a test for strictly lower rejects it without a special
    // case. A rule phrased as "not higher" would let it in.
    const double nan = std::nan("");
    // Personal best 5, swarm best 4, no-improvement tolerance 0.5.
    const Case cases[] = {
        {"above both", 6.0, 0, false, pso::swarm_best_change::none},
        {"equal to the personal best", 5.0, 0, false, pso::swarm_best_change::none},
        {"between the two", 4.5, 0, true, pso::swarm_best_change::none},
        {"equal to the swarm best", 4.0, 0, true, pso::swarm_best_change::none},
        {"lower, by the tolerance exactly", 3.5, 0, true, pso::swarm_best_change::improved},
        {"lower, by more than the tolerance", 3.0, 0, true, pso::swarm_best_change::improved_beyond_tolerance},
        {"lower but violating", 1.0, 1, false, pso::swarm_best_change::none},
        {"not a number", nan, 0, false, pso::swarm_best_change::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = std::make_unique<pso::particle_record>();
        auto swarm = std::make_unique<pso::swarm_record>();
        p->function_value = c.value;
        p->best_function_value = 5.0;
        p->constraint_violated = c.violated;
        p->infeasibility = 0.25;
        // Three coordinates are filled but the rules are called with two dimensions, so index 2
        // must keep -1 while index 1 becomes 2 when a best is taken.
        for (int j = 0; j < 3; ++j) {
            p->position[j] = j + 1.0;
            p->best_position[j] = swarm->best_position[j] = -1.0;
        }
        swarm->best_value = 4.0;
        swarm->best_infeasibility = 0.5;
        const pso::particle_record before = *p;

        // The gain is measured from the old swarm best of 4: 3.5 gains exactly 0.5, which is an
        // improvement but not one beyond the tolerance, while 3.0 gains 1.0 and is.
        EXPECT_EQ(pso::improve_swarm_best(*swarm, *p, 2, 0.5), c.swarm);
        const bool swarm_taken = c.swarm != pso::swarm_best_change::none;
        EXPECT_EQ(swarm->best_value, swarm_taken ? c.value : 4.0);
        EXPECT_EQ(swarm->best_infeasibility, swarm_taken ? 0.25 : 0.5);
        EXPECT_EQ(swarm->best_position[1], swarm_taken ? 2.0 : -1.0);
        EXPECT_EQ(swarm->best_position[2], -1.0);  // beyond the dimensions handed in
        // Taking a swarm best must not touch the particle, whose own best is judged separately
        // below. Comparing bytes also works in the NaN case, where == on the value would fail even
        // for an untouched record.
        EXPECT_EQ(std::memcmp(p.get(), &before, sizeof before), 0);

        // Judged against the personal best of 5 alone, so 4.5 and 4.0 are taken here although
        // neither improves the swarm best of 4.
        EXPECT_EQ(pso::improve_personal_best(*p, 2), c.personal_taken);
        EXPECT_EQ(p->best_function_value, c.personal_taken ? c.value : 5.0);
        EXPECT_EQ(p->best_position[1], c.personal_taken ? 2.0 : -1.0);
        EXPECT_EQ(p->best_position[2], -1.0);
    }
}

TEST_F(BestsTest, SwarmBestTakesTheParticlesInfeasibility) {
    set_swarm({{8.0, 20, 0, 3, 0.25}}, 10.0);
    pso::update_best_function_value(state, test_support::problem_data);
    EXPECT_EQ(test_support::comm_data.best_infeasibility, 0.25);
    // Sets the stored infeasibility back to 0.5 as well, so the last check expects that marker and
    // not the 0.25 taken above. The value 9 is below the swarm best of 10; only the violation flag
    // keeps it out.
    set_swarm({{9.0, 20, 1, 3, 0.75}}, 10.0);
    pso::update_best_function_value(state, test_support::problem_data);
    EXPECT_EQ(test_support::comm_data.best_infeasibility, 0.5);  // unchanged by a violating particle
}

// The value -9 would beat both bests, which stand at 0, if feasibility were not checked first.
TEST_F(BestsTest, ViolatingParticleWithLowValuesChangesNeitherBest) {
    set_swarm({{-9.0, 0.0, 1, 3}}, 0.0);
    pso::update_best_function_value(state, test_support::problem_data);
    EXPECT_EQ(state.particles[0].best_function_value, 0.0);
    EXPECT_EQ(test_support::comm_data.best_value, 0.0);
}

TEST_F(BestsTest, EvaluationCountsAndKeepsTheLatestValueOnly) {
    // Problem 2 in one dimension: x*x/4000 - cos(x) + 1.
    test_support::problem_data.problem_number = 2;
    test_support::problem_data.problem_dimensions = 1;
    test_support::problem_data.amount_of_particles = 3;
    test_support::problem_data.allowable_infeasability = 0.1;
    // Starts above zero to show that the count is added to, not restarted: 6 plus one evaluation
    // for each of the three particles gives 9.
    test_support::comm_data.function_evaluations = 6;
    for (int i = 0; i < 3; ++i) {
        state.particles[i].position[0] = i;
        state.particles[i].best_function_value = -1;
        state.particles[i].best_position[0] = 99;
        // Stale marks from a supposed earlier evaluation. The new one must overwrite both with 0,
        // or a particle that is feasible again would stay barred from the bests.
        state.particles[i].infeasibility = 3;
        state.particles[i].constraint_violated = 1;
    }
    const std::string out =
        test_support::printed_by([] { pso::update_particle_function_value(state, test_support::problem_data); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(test_support::comm_data.function_evaluations, 9);
    for (int i = 0; i < 3; ++i) {
        double x = i;
        EXPECT_EQ(state.particles[i].function_value, pso::evaluate_problem(pso::suite_of(0), 2, 1, &x, i, "", 0).value);
        EXPECT_EQ(state.particles[i].infeasibility, 0.0);
        EXPECT_EQ(state.particles[i].constraint_violated, 0);
        // Evaluating leaves the personal best alone; taking it over is the job of
        // update_best_function_value, called as a separate step.
        EXPECT_EQ(state.particles[i].best_function_value, -1.0);
        EXPECT_EQ(state.particles[i].best_position[0], 99.0);
    }
}

class SchedulesTest : public testing::Test {
protected:
    void SetUp() override {
        test_support::reset_run_state();
        test_support::problem_data.problem_dimensions = 2;
        test_support::problem_data.amount_of_particles = 3;
        test_support::problem_data.initial_inertia = 0.9;
        test_support::problem_data.final_inertia = 0.4;
        test_support::problem_data.initial_velocity = 1.0;
        test_support::problem_data.final_velocity = 0.5;
        // Sets one particle more than the swarm of three, so that expect_inertia can see a
        // schedule running past the last one. The 0.8 is neither the initial nor the final
        // inertia, which tells an untouched value from either end of the span.
        for (int i = 0; i < 4; ++i) state.particles[i].inertia = 0.8;
        test_support::comm_data.max_velocity[0] = 2.0;
        test_support::comm_data.max_velocity[1] = 4.0;
        test_support::comm_data.max_velocity[2] = 8.0;  // beyond the dimensions
    }

    static void expect_inertia(double expected, int particles = 3) {
        for (int i = 0; i < particles; ++i) EXPECT_EQ(state.particles[i].inertia, expected) << "particle " << i;
        EXPECT_EQ(state.particles[3].inertia, 0.8) << "particle beyond the swarm";
    }
    static void expect_limits(double first, double second) {
        EXPECT_EQ(test_support::comm_data.max_velocity[0], first);
        EXPECT_EQ(test_support::comm_data.max_velocity[1], second);
        EXPECT_EQ(test_support::comm_data.max_velocity[2], 8.0);
    }
};

TEST_F(SchedulesTest, StandardSetsInertiaToOne) {
    test_support::problem_data.modification = 0;
    pso::update_inertia_max_velocity(state, test_support::problem_data);
    expect_inertia(1.0);
    expect_limits(2.0, 4.0);
}

struct LinearCase {
    int evaluations;
    int change_end;
    double inertia;
};

// Inertia falls in proportion to the evaluations left: 20 of 100 leaves 0.5 * 0.8 + 0.4 = 0.8, and
// 99 of 100 leaves 0.405. From change_end on the final value holds, which also covers an end of
// zero or below, where the fraction would make no sense.
TEST_F(SchedulesTest, LinearInertiaOverEvaluations) {
    // Span 0.5 from 0.9 down to 0.4.
    const LinearCase cases[] = {
        {20, 100, (0.9 - 0.4) * (80 / 100.0) + 0.4},
        {0, 100, (0.9 - 0.4) * 1.0 + 0.4},
        {99, 100, (0.9 - 0.4) * (1 / 100.0) + 0.4},
        {100, 100, 0.4},
        {150, 100, 0.4},
        {0, 0, 0.4},
        {5, -10, 0.4},
    };
    for (const LinearCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.evaluations << " of " << c.change_end);
        // Called by hand to restore the 0.8 and the limits, because the schedule overwrites them
        // in place.
        SetUp();
        test_support::problem_data.modification = 1;
        test_support::problem_data.inertia_change_end = c.change_end;
        test_support::comm_data.function_evaluations = c.evaluations;
        pso::update_inertia_max_velocity(state, test_support::problem_data);
        expect_inertia(c.inertia);
        expect_limits(2.0, 4.0);
    }
    // Ties the formula used above to a plain number. The comparison allows a few units in the last
    // place, since the sum need not round to the literal 0.8.
    EXPECT_DOUBLE_EQ((0.9 - 0.4) * (80 / 100.0) + 0.4, 0.8);
}

// The wait of 0 and both fractions are set so that a reduction would show if one of these values
// reached it: by factor, the inertia would drop to 0.4, the limits to 1 and 2, and the counter to
// 0.
TEST_F(SchedulesTest, ConstrictionAndUnknownValuesChangeNothing) {
    for (const int modification : {2, 5, 9, -1}) {
        SCOPED_TRACE(modification);
        SetUp();
        test_support::problem_data.modification = modification;
        test_support::problem_data.wait_for_improvement = 0;
        test_support::problem_data.inertia_reduction_fraction = 0.5;
        test_support::problem_data.velocity_reduction_fraction = 0.5;
        state.no_improvement_iteration = 3;
        pso::update_inertia_max_velocity(state, test_support::problem_data);
        expect_inertia(0.8);
        expect_limits(2.0, 4.0);
        EXPECT_EQ(state.no_improvement_iteration, 3);
    }
}

struct WaitCase {
    const char* what;
    int waited;
    int wait;
    bool fires;
};

// The reduction is due once waited is at least wait, so a wait of zero or below is met even with a
// counter of 0.
const WaitCase wait_cases[] = {
    {"wait reached", 5, 5, true},
    {"wait passed", 6, 5, true},
    {"wait not reached", 4, 5, false},
    {"zero wait", 0, 0, true},
    {"negative wait", 0, -3, true},
    {"wait of one, one iteration", 1, 1, true},
};

// Inertia and limits share one condition here: when it fires, 0.8 becomes 0.6 and the limits 2 and
// 4 are halved. The counter then restarts at 0, so the next reduction needs a full wait again;
// before that it is left for the caller.
TEST_F(SchedulesTest, ReductionByFactorAfterTheWait) {
    for (const WaitCase& c : wait_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        test_support::problem_data.modification = 3;
        test_support::problem_data.wait_for_improvement = c.wait;
        test_support::problem_data.inertia_reduction_fraction = 0.25;
        test_support::problem_data.velocity_reduction_fraction = 0.5;
        state.no_improvement_iteration = c.waited;
        pso::update_inertia_max_velocity(state, test_support::problem_data);
        if (c.fires) {
            expect_inertia(0.8 * (1 - 0.25));
            expect_limits(1.0, 2.0);
            EXPECT_EQ(state.no_improvement_iteration, 0);
        } else {
            expect_inertia(0.8);
            expect_limits(2.0, 4.0);
            EXPECT_EQ(state.no_improvement_iteration, c.waited);
        }
    }
}

// The factor is 1 minus the fraction and is not clamped. A fraction of 1.5 gives -0.5 and turns
// 0.8 into -0.4; a fraction of 3 gives -2 and turns the limits 2 and 4 into -4 and -8.
TEST_F(SchedulesTest, ReductionByFactorAboveOneFlipsSigns) {
    test_support::problem_data.modification = 3;
    test_support::problem_data.inertia_reduction_fraction = 1.5;
    test_support::problem_data.velocity_reduction_fraction = 3;
    pso::update_inertia_max_velocity(state, test_support::problem_data);
    expect_inertia(0.8 * (1 - 1.5));
    expect_limits(-4.0, -8.0);
}

TEST_F(SchedulesTest, ReductionByStepAfterTheWaitAndLimitsOnEveryCall) {
    // Inertia step 0.5 * 0.2 = 0.1, limit step 0.5 * 0.5 = 0.25.
    for (const WaitCase& c : wait_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        test_support::problem_data.modification = 4;
        test_support::problem_data.wait_for_improvement = c.wait;
        test_support::problem_data.inertia_reduction_fraction = 0.2;
        test_support::problem_data.velocity_reduction_fraction = 0.5;
        state.no_improvement_iteration = c.waited;
        pso::update_inertia_max_velocity(state, test_support::problem_data);
        // The step is a share of the whole span from initial to final value, not of the current
        // value, so it is the same size at each reduction: 0.8 goes to about 0.7 when the wait is
        // over.
        const double step = (0.9 - 0.4) * 0.2;
        expect_inertia(c.fires ? 0.8 - step : 0.8);
        EXPECT_EQ(state.no_improvement_iteration, c.fires ? 0 : c.waited);
        const double limit_step = (1.0 - 0.5) * 0.5;
        // Expected whether or not the case fires, as the limits do not look at the wait: 2 and 4
        // become 1.75 and 3.75 in all cases.
        expect_limits(2.0 - limit_step, 4.0 - limit_step);
    }
}

// A step that would reach zero or pass it is skipped, not cut to fit, and this is decided for each
// particle and each dimension separately. So 0.5 and 0.25 stay as they are while 0.75 drops to
// 0.25 in the same call.
TEST_F(SchedulesTest, ReductionByStepStopsShortOfZero) {
    test_support::problem_data.modification = 4;
    test_support::problem_data.inertia_reduction_fraction = 1;  // step 0.5
    test_support::problem_data.velocity_reduction_fraction = 1; // step 0.5
    state.particles[0].inertia = 0.5;                  // would reach 0 exactly
    state.particles[1].inertia = 0.25;                 // would go below 0
    state.particles[2].inertia = 0.75;
    test_support::comm_data.max_velocity[0] = 0.5;
    test_support::comm_data.max_velocity[1] = 0.75;
    pso::update_inertia_max_velocity(state, test_support::problem_data);
    EXPECT_EQ(state.particles[0].inertia, 0.5);
    EXPECT_EQ(state.particles[1].inertia, 0.25);
    EXPECT_EQ(state.particles[2].inertia, 0.25);
    EXPECT_EQ(test_support::comm_data.max_velocity[0], 0.5);
    EXPECT_EQ(test_support::comm_data.max_velocity[1], 0.25);
    // From then on the limits stay.
    pso::update_inertia_max_velocity(state, test_support::problem_data);
    EXPECT_EQ(test_support::comm_data.max_velocity[0], 0.5);
    EXPECT_EQ(test_support::comm_data.max_velocity[1], 0.25);
    EXPECT_EQ(state.particles[2].inertia, 0.25);
}

// With the final value above the initial one the step is negative, and subtracting it raises the
// value. The limit step is (0 - 1) * 0.5 = -0.5, so the limits grow by 0.5 on both calls, from 2
// to 2.5 to 3.
TEST_F(SchedulesTest, ReductionByStepWithReversedSpansGrows) {
    test_support::problem_data.modification = 4;
    test_support::problem_data.initial_inertia = 0.4;
    test_support::problem_data.final_inertia = 0.9;
    test_support::problem_data.initial_velocity = 0.0;
    test_support::problem_data.final_velocity = 1.0;
    test_support::problem_data.inertia_reduction_fraction = 0.5;
    test_support::problem_data.velocity_reduction_fraction = 0.5;
    test_support::problem_data.wait_for_improvement = 100;  // the inertia waits, the limits do not
    state.no_improvement_iteration = 0;
    pso::update_inertia_max_velocity(state, test_support::problem_data);
    expect_inertia(0.8);
    expect_limits(2.5, 4.5);
    // Meets the wait of 100, so the inertia now moves too: its step is (0.4 - 0.9) * 0.5 = -0.25,
    // which takes 0.8 to about 1.05, above the final inertia of 0.9.
    state.no_improvement_iteration = 100;
    pso::update_inertia_max_velocity(state, test_support::problem_data);
    expect_inertia(0.8 - (0.4 - 0.9) * 0.5);
    expect_limits(3.0, 5.0);
}

}  // namespace
