#pragma once
// The personal and swarm bests, with the no-improvement counters; both
// tests take the particle's latest evaluation and a feasible one only.

namespace pso {

// Particle i's personal best: the particle's own fields only.
void update_personal_best(int i);
// The swarm best and the counters against particle i: run-wide, so on one
// thread, in particle order.
void update_swarm_best(int i);

// The swarm best and the neighbourhood bests against particle i: both
// run-wide, on one thread, in particle order.
void update_shared_bests(int i);

// The particle the swarm best came from: set by update_swarm_best and by
// the start state's seeding.
int swarm_best_particle();
void set_swarm_best_particle(int i);

// All of them, for one particle (freerun_pso) or every particle in index order.
void update_best_function_value(int i);
void update_best_function_value();

}  // namespace pso
