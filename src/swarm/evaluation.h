#pragma once

namespace pso {

// Evaluates every particle in index order, counting each evaluation and
// keeping value and infeasibility in the particle. Problem 21 may run
// several evaluator commands at once in lockstep_pso.
void evaluate_swarm();

// Whole swarm: evaluate every particle, then flag the violating ones.
void update_particle_function_value();
// Threads a whole-swarm pass of `count` particles uses: up to
// `parallel_evaluations` (and no more than the cores) for a built-in problem
// in lockstep_pso when the work is worth it, else 1 (the pass stays on the
// calling thread).
int built_in_threads(int count);

// Whole swarm: velocity update, position update, evaluation and best update
// as one pass, spread over `parallel_evaluations` threads where the problem
// is built in and the swarm is worth it; the same values, draws and output
// as the four in turn.
void update_swarm();
// One particle (freerun_pso).
void update_particle_function_value(int i);

// Personal and swarm bests, with the no-improvement counters.
void update_best_function_value();
void update_best_function_value(int i);

}  // namespace pso
