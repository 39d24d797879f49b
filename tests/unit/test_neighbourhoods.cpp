// Who informs whom under each topology, the adaptive draws in their order,
// the ring over the whole swarm as the global best (ties included), and the
// swarm's spread for the diversity trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "problems/catalogue.h"
#include "run/diversity.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "support/run_state.h"
#include "swarm/bests.h"
#include "swarm/neighbourhood.h"
#include "swarm/random.h"
#include "swarm/start_state.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

// The problem's particles, as the swarm's neighbourhoods are handed them.
std::span<const pso::particle_record> particles() { return state.first(test_support::problem_data.amount_of_particles); }

using Lists = std::vector<std::vector<int>>;

struct InformantCase {
    int topology, particles, size, particle;
    std::vector<int> expected;  // empty: the whole swarm
};

TEST(Neighbourhoods, InformantSetsOfEachTopology) {
    const InformantCase cases[] = {
        // Ring: k = 0 is the particle alone; 2k + 1 >= P is the whole swarm.
        {pso::ring, 1, 0, 0, {0}},
        {pso::ring, 1, 1, 0, {0}},
        {pso::ring, 2, 0, 1, {1}},
        {pso::ring, 2, 1, 0, {}},
        {pso::ring, 5, 1, 0, {0, 1, 4}},
        {pso::ring, 5, 2, 3, {}},
        {pso::ring, 20, 0, 7, {7}},
        {pso::ring, 20, 1, 19, {0, 18, 19}},
        {pso::ring, 20, 10, 4, {}},
        {pso::ring, 36, 2, 1, {0, 1, 2, 3, 35}},
        {pso::ring, 500, 1, 0, {0, 1, 499}},
        {pso::ring, 500, 250, 321, {}},
        // Von Neumann: R the largest divisor of P not above its square root.
        {pso::von_neumann, 1, 0, 0, {0}},
        {pso::von_neumann, 2, 0, 0, {0, 1}},           // 1 x 2
        {pso::von_neumann, 5, 0, 0, {0, 1, 4}},        // 1 x 5: a ring
        {pso::von_neumann, 20, 0, 0, {0, 1, 4, 5, 15}},  // 4 x 5
        {pso::von_neumann, 20, 0, 7, {2, 6, 7, 8, 12}},
        {pso::von_neumann, 36, 0, 0, {0, 1, 5, 6, 30}},    // 6 x 6
        {pso::von_neumann, 36, 0, 35, {5, 29, 30, 34, 35}},
        {pso::von_neumann, 500, 0, 0, {0, 1, 24, 25, 475}},  // 20 x 25
    };
    for (const InformantCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "topology " << c.topology << ", P " << c.particles << ", size " << c.size
                                        << ", particle " << c.particle);
        const Lists lists = c.topology == pso::ring ? pso::ring_informants(c.particles, c.size)
                                                    : pso::von_neumann_informants(c.particles);
        ASSERT_EQ(lists.size(), static_cast<std::size_t>(c.particles));
        std::vector<int> expected = c.expected;
        if (expected.empty())
            for (int i = 0; i < c.particles; ++i) expected.push_back(i);
        EXPECT_EQ(lists[c.particle], expected);
        // Both are symmetric: i informs j exactly when j informs i.
        for (int j = 0; j < c.particles; ++j)
            for (const int i : lists[j])
                ASSERT_TRUE(std::binary_search(lists[i].begin(), lists[i].end(), j)) << i << " informs " << j;
    }
}

TEST(Neighbourhoods, AdaptiveDrawsFollowTheHandWorkedSequence) {
    ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator));
    // glibc's rand() from seed 1: 1804289383 846930886 | 1681692777
    // 1714636915 | 1957747793 424238335 | 719885386 1649760492, modulo 4:
    // 3 2 | 1 3 | 1 3 | 2 0, drawn for particles 0, 1, 2, 3 in turn.
    pso::seed_random(1);
    EXPECT_EQ(pso::adaptive_random_informants(4, 2), (Lists{{0, 3}, {1, 2}, {0, 2, 3}, {0, 1, 2, 3}}));
    EXPECT_EQ(pso::next_random(), 596516649);  // the ninth
    // K = 0: every particle informed by itself only, and nothing drawn.
    pso::seed_random(1);
    EXPECT_EQ(pso::adaptive_random_informants(3, 0), (Lists{{0}, {1}, {2}}));
    EXPECT_EQ(pso::next_random(), 1804289383);
}

// Four particles of one coordinate, their personal bests all equal and
// their positions 10 + index, so a neighbourhood best tells whose it is.
void equal_personal_bests() {
    test_support::reset_run_state();
    test_support::problem_data.amount_of_particles = 4;
    test_support::problem_data.problem_dimensions = 1;
    state.hood.topology = pso::adaptive_random;
    state.hood.size = 2;
    for (int i = 0; i < 4; ++i) {
        state.particles[i].best_function_value = 1.0;
        state.particles[i].best_position[0] = 10 + i;
    }
}

std::vector<double> steering(const pso::swarm_neighbourhoods& hood) {
    std::vector<double> out;
    const double* swarm_best = test_support::comm_data.best_position;
    for (int j = 0; j < 4; ++j) out.push_back(pso::steering_position(hood, swarm_best, j)[0]);
    return out;
}

TEST(Neighbourhoods, AdaptiveTopologyIsDrawnAgainAfterAnIterationWithoutImprovement) {
    pso::swarm_neighbourhoods& hood = state.hood;
    equal_personal_bests();
    pso::seed_random(1);
    pso::start_neighbourhoods(hood, test_support::problem_data, particles());
    // Seeded as the swarm best is: the last informant outright, then only
    // a strictly lower one.
    EXPECT_EQ(steering(hood), (std::vector<double>{13, 12, 13, 13}));
    pso::before_velocity_update(hood, test_support::problem_data, particles());  // the first iteration: nothing before it
    pso::note_swarm_best_improved(hood);
    pso::before_velocity_update(hood, test_support::problem_data, particles());  // after an improving one: kept
    EXPECT_EQ(pso::next_random(), 596516649);
    pso::seed_random(1);
    pso::start_neighbourhoods(hood, test_support::problem_data, particles());
    pso::before_velocity_update(hood, test_support::problem_data, particles());
    pso::before_velocity_update(hood, test_support::problem_data, particles());  // after one without: drawn again
    // The redraw takes draws 9 to 16; each best is then the lowest personal
    // best among the new informants, the lowest index among equal ones.
    std::srand(1);
    for (int k = 0; k < 16; ++k) std::rand();
    EXPECT_EQ(pso::next_random(), std::rand());
    pso::seed_random(1);
    for (int k = 0; k < 8; ++k) pso::next_random();
    const Lists drawn = pso::adaptive_random_informants(4, 2);
    std::vector<double> lowest;
    for (const std::vector<int>& informants : drawn) lowest.push_back(10 + informants.front());
    EXPECT_EQ(steering(hood), lowest);
}

// Two swarms in one process: each keeps its own informants and its own
// clock, so one swarm's improvement or redraw does not touch the other.
TEST(Neighbourhoods, EachSwarmKeepsItsOwnInformantsAndClock) {
    equal_personal_bests();
    pso::seed_random(1);
    const Lists first = pso::adaptive_random_informants(4, 2);
    const Lists second = pso::adaptive_random_informants(4, 2);
    pso::seed_random(1);
    pso::swarm_neighbourhoods kept = state.hood;  // its topology
    pso::swarm_neighbourhoods redrawn;
    const std::span<const pso::particle_record> swarm = particles();
    pso::start_neighbourhoods(kept, test_support::problem_data, swarm);  // draws 1 to 8
    redrawn = kept;
    const std::vector<double> steering_first = steering(kept);
    for (pso::swarm_neighbourhoods* hood : {&kept, &redrawn})
        pso::before_velocity_update(*hood, test_support::problem_data, swarm);
    pso::note_swarm_best_improved(kept);
    pso::before_velocity_update(kept, test_support::problem_data, swarm);     // improved: kept, no draw
    pso::before_velocity_update(redrawn, test_support::problem_data, swarm);  // not improved: draws 9 to 16
    EXPECT_EQ(kept.set.informants, first);
    EXPECT_EQ(steering(kept), steering_first);
    EXPECT_EQ(redrawn.set.informants, second);
}

// A swarm of the test's own in one dimension: personal bests and their
// positions, and which particles violate the constraints.
std::vector<pso::particle_record> swarm_of(const std::vector<double>& personal_bests,
                                           const std::vector<int>& violating = {}) {
    std::vector<pso::particle_record> swarm(personal_bests.size());
    for (std::size_t i = 0; i < swarm.size(); ++i) {
        swarm[i].best_function_value = personal_bests[i];
        swarm[i].best_position[0] = 10.0 + static_cast<double>(i);
    }
    for (const int i : violating) swarm[i].constraint_violated = 1;
    return swarm;
}

// Each neighbourhood best as (value, source, position).
struct Best {
    double value;
    int source;
    double position;
    bool operator==(const Best&) const = default;
};

std::vector<Best> bests_of(const pso::neighbourhood_set& set) {
    std::vector<Best> out;
    for (std::size_t j = 0; j < set.informants.size(); ++j)
        out.push_back({set.best_value[j], set.best_source[j], pso::neighbourhood_best_position(set, int(j))[0]});
    return out;
}

// The rules on neighbourhoods and particles of the test's own: no run state.
TEST(NeighbourhoodRules, BestsSeededAndImprovedFromTheInformantsOnly) {
    pso::neighbourhood_set set;
    pso::set_informants(set, pso::ring_informants(5, 1), 1);  // j informed by j-1, j, j+1
    const std::vector<pso::particle_record> swarm = swarm_of({5, 4, 6, 7, 8});
    pso::seed_neighbourhood_bests(set, swarm);
    EXPECT_EQ(bests_of(set), (std::vector<Best>{{4, 1, 11}, {4, 1, 11}, {4, 1, 11}, {6, 2, 12}, {5, 0, 10}}));

    pso::particle_record moved{};
    moved.function_value = 3;
    moved.position[0] = 23;
    pso::improve_neighbourhood_bests(set, 3, moved);  // particle 3 informs 2, 3 and 4
    EXPECT_EQ(bests_of(set), (std::vector<Best>{{4, 1, 11}, {4, 1, 11}, {3, 3, 23}, {3, 3, 23}, {3, 3, 23}}));
    moved.position[0] = 20;
    pso::improve_neighbourhood_bests(set, 0, moved);  // equal to 4's best: only strictly lower counts
    EXPECT_EQ(bests_of(set), (std::vector<Best>{{3, 0, 20}, {3, 0, 20}, {3, 3, 23}, {3, 3, 23}, {3, 3, 23}}));
    moved.function_value = -100;
    moved.constraint_violated = 1;
    pso::improve_neighbourhood_bests(set, 1, moved);
    EXPECT_EQ(bests_of(set)[1], (Best{3, 0, 20}));
}

TEST(NeighbourhoodRules, SeedingPrefersFeasibleInformantsAndTheLastOfEqualBests) {
    pso::neighbourhood_set set;
    pso::set_informants(set, pso::ring_informants(5, 1), 1);
    // 0's informants 4, 0 and 1 hold a feasible one; all of 3's (2, 3, 4)
    // violate, so every one of them counts.
    pso::seed_neighbourhood_bests(set, swarm_of({5, 4, 6, 7, 8}, {1, 2, 3, 4}));
    EXPECT_EQ(bests_of(set)[0], (Best{5, 0, 10}));
    EXPECT_EQ(bests_of(set)[3], (Best{6, 2, 12}));

    // Equal personal bests: seeding keeps the last, a redraw takes the first.
    pso::set_informants(set, pso::ring_informants(3, 1), 1);
    const std::vector<pso::particle_record> tied = swarm_of({4, 9, 4});
    pso::seed_neighbourhood_bests(set, tied);
    EXPECT_EQ(bests_of(set)[1], (Best{4, 2, 12}));
    pso::take_lowest_personal_bests(set, tied);
    EXPECT_EQ(bests_of(set)[1], (Best{4, 0, 10}));
}

TEST(NeighbourhoodRules, AdaptiveClockCallsForARedrawAfterASweepWithoutImprovement) {
    struct Case {
        int sweep;
        std::vector<bool> improved_in_pass;  // noted during each pass
        std::vector<bool> due_before_pass;
    };
    const Case cases[] = {
        {1, {false, false, true, false}, {false, true, true, false}},
        {3, {false, false, false, false, true, false, false}, {false, false, false, true, false, false, false}},
        {3, {false, false, false, false, false, false, false}, {false, false, false, true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sweep);
        pso::adaptive_clock clock;
        std::vector<bool> due;
        for (const bool improved : c.improved_in_pass) {
            due.push_back(pso::redraw_due(clock, c.sweep));
            if (improved) clock.improved = true;
        }
        EXPECT_EQ(due, c.due_before_pass);
    }
}

bool same_position(const double* a, const double* b) { return std::memcmp(a, b, 2 * sizeof(double)) == 0; }

void place(int i, double x, double y) {
    state.particles[i].position[0] = x;
    state.particles[i].position[1] = y;
}

TEST(Neighbourhoods, RingOverTheWholeSwarmKeepsTheSwarmBestTiesIncluded) {
    pso::swarm_neighbourhoods& hood = state.hood;
    test_support::reset_run_state();
    pso::load_problem(test_support::run_settings(), 20, test_support::problem_data);
    test_support::problem_data.problem_dimensions = 2;
    test_support::problem_data.amount_of_particles = 3;
    test_support::problem_data.allowable_infeasability = 0.1;
    state.values.parallel_evaluations = 1;
    state.hood.topology = pso::ring;
    state.hood.size = 1;  // 2k + 1 = P
    // Griewank is even: particles 0 and 2 start on the same value, and the
    // start state's rule takes the last of them.
    place(0, 1, 1);
    place(1, 10, 10);
    place(2, -1, -1);
    pso::initialize_particle_function_values(state, test_support::problem_data);
    ASSERT_EQ(state.particles[0].function_value, state.particles[2].function_value);
    EXPECT_EQ(test_support::comm_data.best_position[0], -1);
    const double* swarm_best = test_support::comm_data.best_position;
    for (int j = 0; j < 3; ++j)
        EXPECT_TRUE(same_position(pso::steering_position(hood, swarm_best, j), swarm_best)) << j;
    // In an iteration two particles reach the same new lowest value: the
    // lower index wins, in every neighbourhood as in the swarm.
    place(0, 2, 2);
    place(1, -2, -2);
    state.particles[0].function_value = state.particles[1].function_value = 0.125;
    state.particles[2].function_value = 5;
    pso::update_best_function_value(state, test_support::problem_data);
    EXPECT_EQ(test_support::comm_data.best_position[0], 2);
    for (int j = 0; j < 3; ++j) {
        EXPECT_TRUE(same_position(pso::steering_position(hood, swarm_best, j), swarm_best)) << j;
        EXPECT_EQ(pso::neighbourhood_best_value(hood, j), test_support::comm_data.best_value) << j;
    }
}

TEST(Diversity, SpreadOfHandMadeSwarms) {
    const double lower[] = {0, 0};
    const double upper[] = {4, 3};  // a diagonal of 5
    std::vector<pso::particle_record> swarm(5);
    // Two particles 2 apart: each 1 from the centroid; speeds 5 and 0.
    swarm[0].position[0] = 0;
    swarm[1].position[0] = 2;
    swarm[0].velocity[0] = 3;
    swarm[0].velocity[1] = 4;
    pso::swarm_spread spread = pso::spread_of(swarm.data(), 2, 2, lower, upper);
    EXPECT_DOUBLE_EQ(spread.position, 0.2);
    EXPECT_DOUBLE_EQ(spread.velocity, 0.5);
    // Collapsed and at rest: nothing at all.
    for (pso::particle_record& p : swarm) {
        p = {};
        p.position[0] = 1.5;
        p.position[1] = -2.25;
    }
    spread = pso::spread_of(swarm.data(), 5, 2, lower, upper);
    EXPECT_EQ(spread.position, 0);
    EXPECT_EQ(spread.velocity, 0);
    // The order of the particles does not matter.
    const double xs[] = {0.3, -1.7, 2.9, 0.0, 1.1};
    for (int i = 0; i < 5; ++i) {
        swarm[i].position[0] = xs[i];
        swarm[i].position[1] = xs[(i + 2) % 5] * 3;
        swarm[i].velocity[1] = -xs[(i + 1) % 5];
    }
    const pso::swarm_spread forward = pso::spread_of(swarm.data(), 5, 2, lower, upper);
    std::reverse(swarm.begin(), swarm.end());
    std::rotate(swarm.begin(), swarm.begin() + 2, swarm.end());
    const pso::swarm_spread shuffled = pso::spread_of(swarm.data(), 5, 2, lower, upper);
    EXPECT_DOUBLE_EQ(forward.position, shuffled.position);
    EXPECT_DOUBLE_EQ(forward.velocity, shuffled.velocity);
    EXPECT_GT(forward.position, 0);
}

// A box whose squared spans overflow gives the figures of the same swarm
// in a box scaled down by a power of two: the spread is a ratio.
TEST(Diversity, WideBoxGivesTheFiguresOfItsSwarmScaledDown) {
    const double scale = std::ldexp(1.0, 1000);  // about 1.07e301
    const double lower[] = {-1, -0.5, -2};
    const double upper[] = {1, 0.75, 2};
    double wide_lower[3], wide_upper[3];
    for (int j = 0; j < 3; ++j) {
        wide_lower[j] = lower[j] * scale;
        wide_upper[j] = upper[j] * scale;
    }
    std::vector<pso::particle_record> swarm(4), wide(4);
    const double xs[] = {0.3, -0.7, 0.9, 0.05};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            swarm[i].position[j] = xs[(i + j) % 4] * upper[j];
            swarm[i].velocity[j] = -xs[(i + 2 * j) % 4];
            wide[i].position[j] = swarm[i].position[j] * scale;
            wide[i].velocity[j] = swarm[i].velocity[j] * scale;
        }
    }
    const pso::swarm_spread ordinary = pso::spread_of(swarm.data(), 4, 3, lower, upper);
    const pso::swarm_spread scaled = pso::spread_of(wide.data(), 4, 3, wide_lower, wide_upper);
    EXPECT_GT(ordinary.position, 0);
    EXPECT_EQ(scaled.position, ordinary.position);
    EXPECT_EQ(scaled.velocity, ordinary.velocity);
}

}  // namespace
