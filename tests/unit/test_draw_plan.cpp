// The draw plan of a threaded pass against the same draws made one after
// another: whichever order a thread takes its particles in, each particle
// gets the draws it gets on one thread, and the plan ends where they end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "swarm/draw_plan.h"
#include "swarm/random.h"
#include "swarm/thread_pool.h"

namespace {

struct Shape {
    int threads, count, per_particle;
};

// The orders a pool may hand a thread its particles in: down the shares in
// particle order, each share from its end back to its start, and a
// stride through the swarm (a thread helping with the others' shares).
std::vector<std::vector<int>> orders_of(const Shape& s) {
    std::vector<int> ascending(static_cast<std::size_t>(s.count));
    for (int i = 0; i < s.count; ++i) ascending[i] = i;
    std::vector<int> shares_backwards;
    for (int share = 0; share < s.threads; ++share)
        for (int i = pso::share_start(share + 1, s.threads, s.count) - 1; i >= pso::share_start(share, s.threads, s.count);
             --i)
            shares_backwards.push_back(i);
    std::vector<int> strided;
    for (int start = 0; start < 3; ++start)
        for (int i = start; i < s.count; i += 3) strided.push_back(i);
    return {ascending, shares_backwards, strided};
}

TEST(DrawPlan, EveryParticleGetsItsSequentialDrawsInAnyOrder) {
    ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator));
    for (const Shape s : {Shape{1, 1, 2}, Shape{2, 2, 4}, Shape{3, 23, 6}, Shape{8, 20, 256}, Shape{7, 500, 4},
                          Shape{8, 23, 1000}, Shape{500, 500, 2}}) {
        SCOPED_TRACE(testing::Message() << s.threads << " threads, " << s.count << " particles, " << s.per_particle
                                        << " draws each");
        pso::seed_random(77);
        std::srand(77);
        // Not at the start of the sequence, nor of a block.
        for (int k = 0; k < 1500; ++k) pso::next_random(), std::rand();
        const pso::random_state start = pso::current_random_state();
        std::vector<int> sequential(static_cast<std::size_t>(s.count) * s.per_particle);
        for (int& draw : sequential) draw = std::rand();

        pso::draw_plan plan;
        pso::make_draw_plan(plan, start, s.per_particle, s.count, s.threads);
        std::vector<int> made(static_cast<std::size_t>(s.per_particle));
        for (const std::vector<int>& order : orders_of(s)) {
            ASSERT_EQ(order.size(), static_cast<std::size_t>(s.count));
            for (const int i : order) {
                pso::particle_draws(plan, i, made.data());
                ASSERT_TRUE(std::equal(made.begin(), made.end(), sequential.begin() + i * s.per_particle))
                    << "particle " << i;
            }
        }
        // The plan ends where the sequential draws end.
        pso::set_random_state(plan.end);
        for (int k = 0; k < 50; ++k) ASSERT_EQ(pso::next_random(), std::rand()) << "draw " << k << " after the pass";
    }
}

TEST(DrawPlan, APlanMadeAheadServesOnlyThePassThatStartsWhereItDoes) {
    ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator));
    const Shape s{4, 20, 8};
    pso::seed_random(3);
    std::srand(3);
    const pso::random_state first = pso::current_random_state();
    std::vector<int> sequential(static_cast<std::size_t>(s.count) * s.per_particle * 2 + 10);
    for (int& draw : sequential) draw = std::rand();
    std::vector<int> made(static_cast<std::size_t>(s.per_particle));
    auto check_pass = [&](const pso::draw_plan& plan, int offset) {
        for (int i = s.count - 1; i >= 0; --i) {
            pso::particle_draws(plan, i, made.data());
            ASSERT_TRUE(std::equal(made.begin(), made.end(), sequential.begin() + offset + i * s.per_particle))
                << "particle " << i;
        }
    };
    pso::draw_plans plans;
    const pso::draw_plan& one = pso::plan_of_pass(plans, first, s.per_particle, s.count, s.threads);
    check_pass(one, 0);
    // Planned ahead from the end of the first pass, but ten draws (a
    // respawn, say) come in between: the next pass must plan again.
    pso::plan_next_pass(plans, one.end, s.per_particle, s.count, s.threads);
    pso::random_state moved{};
    pso::draws_after(one.end, 10, nullptr, &moved);
    const pso::draw_plan& two = pso::plan_of_pass(plans, moved, s.per_particle, s.count, s.threads);
    check_pass(two, s.count * s.per_particle + 10);
    // And the same pass planned ahead is taken as it is, its cursors fresh.
    pso::plan_next_pass(plans, first, s.per_particle, s.count, s.threads);
    check_pass(pso::plan_of_pass(plans, first, s.per_particle, s.count, s.threads), 0);
}

}  // namespace
