// The draws made from a state of the sequence, and the generator put at a
// state, follow std::rand wherever the state was taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "swarm/random.h"

namespace {

TEST(RandomStates, DrawsAfterAStateAndTheGeneratorPutThereFollowStdRand) {
    ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator));
    // Single draws first, so that the state is taken at the start, inside
    // and at the very end of a block; then runs shorter and longer than one.
    for (const int before : {0, 1, 712, 1022, 1023, 1024, 5000}) {
        for (const int count : {1, 256, 3000}) {
            SCOPED_TRACE(testing::Message() << before << " draws before, " << count << " after the state");
            pso::seed_random(2024);
            std::srand(2024);
            for (int k = 0; k < before; ++k) ASSERT_EQ(pso::next_random(), std::rand());
            const pso::random_state state = pso::current_random_state();
            std::vector<int> made(static_cast<std::size_t>(count));
            pso::random_state after{};
            pso::draws_after(state, count, made.data(), &after);
            for (int k = 0; k < count; ++k) ASSERT_EQ(made[k], std::rand()) << "draw " << k;
            // Put there, the generator goes on with the draws after them,
            // across its next blocks.
            pso::set_random_state(after);
            for (int k = 0; k < 2100; ++k) ASSERT_EQ(pso::next_random(), std::rand()) << "draw " << k << " after";
            double fractions[300];
            pso::fill_unit_fractions_double(fractions, 300);
            for (const double f : fractions) ASSERT_EQ(f, std::rand() / 2147483647.0);
        }
    }
}

TEST(RandomStates, StateAfterIsTheStateOfTheGeneratorThere) {
    pso::seed_random(5);
    const pso::random_state start = pso::current_random_state();
    pso::random_state after{};
    pso::draws_after(start, 777, nullptr, &after);
    for (int k = 0; k < 777; ++k) pso::next_random();
    const pso::random_state there = pso::current_random_state();
    for (int t = 0; t < pso::additive_generator::degree; ++t) EXPECT_EQ(after.terms[t], there.terms[t]) << t;
}

}  // namespace
