#pragma once
// The personal and swarm bests, with the swarm's no-improvement counters;
// both tests take the particle's latest evaluation and a feasible one only.
#include "run/records.h"

namespace pso {

struct swarm_state;

// The rules themselves, on the records they are handed. The personal best
// of `p` against its latest evaluation: true when it took it.
bool improve_personal_best(particle_record& p, int dimensions);

// What a particle's latest evaluation did to the swarm best: nothing, an
// improvement, or one by more than the no-improvement tolerance.
enum class swarm_best_change { none, improved, improved_beyond_tolerance };
swarm_best_change improve_swarm_best(swarm_record& swarm, const particle_record& p, int dimensions,
                                     double no_improvement_tolerance);

// The run's bests: the rules above on the swarm's particles and the run's
// swarm record the swarm is handed.

// Particle i's personal best: the particle's own fields only.
void update_personal_best(swarm_state& swarm, const problem_record& problem, int i);
// The swarm best and the counters against particle i: run-wide, so on one
// thread, in particle order. An improvement is noted on the swarm's
// neighbourhoods (their adaptive clock).
void update_swarm_best(swarm_state& swarm, const problem_record& problem, int i);

// The swarm best and the neighbourhood bests against particle i: both
// run-wide, on one thread, in particle order.
void update_shared_bests(swarm_state& swarm, const problem_record& problem, int i);

// All of them, for one particle (freerun_pso) or every particle in index order.
void update_best_function_value(swarm_state& swarm, const problem_record& problem, int i);
void update_best_function_value(swarm_state& swarm, const problem_record& problem);

}  // namespace pso
