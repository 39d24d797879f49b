#pragma once
// The velocity draws of a whole-swarm pass on threads. The velocity draws of
// particle i are the `per_particle` draws after those of particles
// 0 .. i-1, as when the particles are updated one after another. The 31
// terms of the generator before a draw fix every draw after it, so the
// calling thread works out those terms where each thread's share of the
// particles begins (share_start in thread_pool.h) and where the sequence
// stands after the pass; each thread then makes its own particles' draws.
#include <cstdint>

#include "run/records.h"
#include "swarm/random.h"

namespace pso {

struct draw_plan {
    random_state start;  // the terms before the pass's first draw
    int per_particle = 0;
    int count = 0;
    int threads = 0;
    random_state share_start[MAX_PARTICLES];
    random_state end;  // the terms after the pass's last draw
    // Which pass the plan serves: a thread's cursor of an earlier pass is
    // never taken for this one.
    std::uint64_t pass = 0;
};

// The plan of a pass of `count` particles of `per_particle` draws each,
// over `threads` shares, from `start`.
void make_draw_plan(draw_plan& plan, const random_state& start, int per_particle, int count, int threads);

// The plans of a swarm's passes: the one the threads work from and the one
// made meanwhile. Each swarm keeps its own.
struct draw_plans {
    draw_plan plan[2];
    int in_use = 0;
};

// The plan of the pass about to run: the one made ahead by plan_next_pass
// when it starts where the sequence stands now, else one made afresh.
// Each call begins a new pass.
const draw_plan& plan_of_pass(draw_plans& plans, const random_state& start, int per_particle, int count,
                              int threads);
// Makes the plan of the next pass ahead, while the threads work from the
// current one (the two are kept apart).
void plan_next_pass(draw_plans& plans, const random_state& start, int per_particle, int count, int threads);

// The `per_particle` draws of particle i, on whichever thread moves it. A
// thread that works down its share in particle order goes on from where
// its last particle's draws ended; a particle taken from elsewhere starts
// from its share's start.
void particle_draws(const draw_plan& plan, int i, int* out);

}  // namespace pso
