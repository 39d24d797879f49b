#include "swarm/draw_plan.h"

#include <atomic>
#include <cstring>

#include "swarm/thread_pool.h"

namespace pso {
namespace {

// Numbers every pass planned in the process. A thread's cursor (its own,
// below) knows a pass by its plan's address and this number, so two swarms'
// plans, or a swarm's plans made where another's were, are never mistaken
// for one another.
std::atomic<std::uint64_t> passes_planned = 0;

bool plan_holds(const draw_plan& plan, const random_state& start, int per_particle, int count, int threads) {
    return plan.per_particle == per_particle && plan.count == count && plan.threads == threads &&
           std::memcmp(plan.start.terms, start.terms, sizeof start.terms) == 0;
}

// Where a thread's last particle's draws ended: the thread's own, since a
// share may be taken up by any thread of the pool.
struct draw_cursor {
    const draw_plan* plan = nullptr;
    std::uint64_t pass = 0;
    int next = 0;  // the particle whose draws follow `state`
    random_state state;
};
thread_local draw_cursor cursor;

}  // namespace

void make_draw_plan(draw_plan& plan, const random_state& start, int per_particle, int count, int threads) {
    plan.start = start;
    plan.per_particle = per_particle;
    plan.count = count;
    plan.threads = threads;
    random_state state = start;
    for (int share = 0; share < threads; ++share) {
        plan.share_start[share] = state;
        const int particles = share_start(share + 1, threads, count) - share_start(share, threads, count);
        draws_after(state, particles * per_particle, nullptr, &state);
    }
    plan.end = state;
    plan.pass = ++passes_planned;
}

const draw_plan& plan_of_pass(draw_plans& plans, const random_state& start, int per_particle, int count,
                              int threads) {
    plans.in_use = 1 - plans.in_use;
    draw_plan& plan = plans.plan[plans.in_use];
    if (plan_holds(plan, start, per_particle, count, threads))
        plan.pass = ++passes_planned;
    else
        make_draw_plan(plan, start, per_particle, count, threads);
    return plan;
}

void plan_next_pass(draw_plans& plans, const random_state& start, int per_particle, int count, int threads) {
    make_draw_plan(plans.plan[1 - plans.in_use], start, per_particle, count, threads);
}

void particle_draws(const draw_plan& plan, int i, int* out) {
    const int share = share_of(i, plan.threads, plan.count);
    int from = share_start(share, plan.threads, plan.count);
    random_state state = plan.share_start[share];
    // The cursor shortens the skip: with a share starting at 10 and next at 13, particle 15 skips
    // two particles instead of five.
    if (cursor.plan == &plan && cursor.pass == plan.pass && cursor.next >= from && cursor.next <= i) {
        from = cursor.next;
        state = cursor.state;
    }
    if (i > from) draws_after(state, (i - from) * plan.per_particle, nullptr, &state);
    draws_after(state, plan.per_particle, out, &cursor.state);
    cursor.plan = &plan;
    cursor.pass = plan.pass;
    cursor.next = i + 1;
}

}  // namespace pso
