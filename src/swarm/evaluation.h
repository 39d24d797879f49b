#pragma once
// One particle's evaluation: the call of the problem, what the particle
// keeps of it, the count, and the test against the constraint allowance
// with its message. Every path (one particle, the whole swarm, the
// threaded pass) is made of these, so the rule and the message stand once.
#include "run/records.h"

namespace pso {

struct swarm_state;

// The evaluation of particle i at its position. A built-in problem prints
// nothing and touches no global, so threads may evaluate their particles.
evaluation_record evaluate_particle(const swarm_state& swarm, const problem_record& problem, int i);
// Keeps the evaluation's value and infeasibility in particle i: the
// particle's own fields only.
void keep_evaluation(swarm_state& swarm, int i, const evaluation_record& evaluation);
// Counts particle i's kept evaluation and tells the writers of it. Run-wide:
// called on one thread, in particle order.
void count_kept_evaluation(const swarm_state& swarm, int i);
// Flags particle i when its infeasibility exceeds the allowance (strictly),
// and clears the flag otherwise: the particle's own field only.
void flag_violation(swarm_state& swarm, const problem_record& problem, int i);
// Prints the message of a flagged particle. On one thread, in particle order.
void report_violation(const swarm_state& swarm, int i);

// Evaluates every particle in index order, counting each evaluation and
// keeping value and infeasibility in the particle. Problem 21 may run
// several evaluator commands at once in lockstep_pso.
void evaluate_swarm(swarm_state& swarm, const problem_record& problem);

// Whole swarm: evaluate every particle, then flag the violating ones.
void update_particle_function_value(swarm_state& swarm, const problem_record& problem);
// One particle (freerun_pso).
void update_particle_function_value(swarm_state& swarm, const problem_record& problem, int i);

}  // namespace pso
