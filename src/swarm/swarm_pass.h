#pragma once
// One iteration's pass over the whole swarm in lockstep_pso: velocity
// update, move, evaluation and best update.
//
// With a built-in problem worth it (built_in_threads), the pass is spread
// over up to `parallel_evaluations` threads, and its output is the same for
// every thread count, byte for byte:
// - the velocity draws of each particle are those it gets on one thread
//   (draw_plan.h: the caller plans where each thread's share begins in the
//   sequence and puts the generator where the pass ends; the plan of the
//   next pass is made while the threads run, and checked against where the
//   sequence then stands, so fresh velocities or respawns in between make
//   it plan again); a velocity rule whose draws vary in number
//   (velocity_rule.h) cannot be planned, so its updates run on the caller
//   in particle order and only the moves and evaluations are threaded;
// - with bounds method 2 a move may draw (respawn), so the moves stay on the
//   caller, in particle order, between the threaded velocity update and the
//   threaded evaluations;
// - on the threads each particle runs the very functions of the one-thread
//   pass (velocity, move, evaluation, flag, personal best), which read the
//   swarm's shared state and write nothing but the particle's own fields;
//   no value is formed from several particles, so no sum depends on which
//   thread did what;
// - what is run-wide (the evaluation count, the last evaluation, the
//   "constraints violated" lines, the swarm best and its counters, the
//   neighbourhood bests) is done
//   afterwards by the caller in particle order, from the particles: the
//   threaded path only defers it.
// An invalid problem number (whose evaluations print) and problem 21 (which
// has its own batch of evaluator commands) stay on one thread.

#include <vector>

#include "run/records.h"
#include "swarm/draw_plan.h"

namespace pso {

struct swarm_state;

// What a swarm's passes keep from pass to pass: the plans of their draws
// on threads, and the draws made beforehand where std::rand is the
// generator itself.
struct pass_draws {
    draw_plans plans;
    std::vector<int> made;
};

void update_swarm(swarm_state& swarm, const problem_record& problem);

}  // namespace pso
