// Draws taken a swarm's worth at a time, some of them made ahead, are the
// sequence of std::rand, whatever single draws come between.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "swarm/random.h"

namespace {

TEST(RandomAhead, TakenAndMadeAheadDrawsFollowStdRand) {
    ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator));
    // Pass sizes from one particle of one dimension to the build limits; the
    // single draws in between stand for respawns and fresh velocities.
    for (const int count : {2, 1023, 1024, 5120, 51200, 200000}) {
        SCOPED_TRACE(count);
        pso::seed_random(1234);
        std::srand(1234);
        std::vector<int> spare(static_cast<std::size_t>(count));
        long mismatches = 0;
        for (int pass = 0; pass < 40; ++pass) {
            const int* taken = pso::take_random_integers(count, spare.data());
            if (pass % 3 != 2) pso::make_random_integers_ahead(count);
            for (int k = 0; k < count; ++k)
                if (taken[k] != std::rand()) ++mismatches;
            for (int k = 0; k < pass % 5 * 7; ++k)
                if (pso::next_random() != std::rand()) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(RandomAhead, MakingAheadLeavesTakenDrawsInPlace) {
    pso::seed_random(77);
    std::srand(77);
    constexpr int count = 51200;
    std::vector<int> spare(count);
    for (int pass = 0; pass < 20; ++pass) {
        const int* taken = pso::take_random_integers(count, spare.data());
        const std::vector<int> copy(taken, taken + count);
        pso::make_random_integers_ahead(count);
        ASSERT_EQ(std::vector<int>(taken, taken + count), copy) << "pass " << pass;
        for (int k = 0; k < count; ++k) ASSERT_EQ(copy[k], std::rand()) << "pass " << pass << " draw " << k;
    }
}

}  // namespace
