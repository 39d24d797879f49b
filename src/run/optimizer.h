#pragma once
// What the run harness asks of a search method: to start a repeat, to take
// one step of it, and to say after each step how many evaluations it has
// made and where its best stands. The method writes no file and tests no
// stopping rule; the harness does both around its steps. The two update
// orders of the swarm are two such methods (swarm/swarm_optimizer.h).
//
// The run's swarm record (comm_data), which the harness hands to the method
// with the problem, is the run's best: the stopping record, the console and
// every writer read it there, so a method keeps its best in it as the best
// rules do, and counts each evaluation in it with count_evaluation.
#include "run/records.h"

namespace pso {

// The points a method holds now, in the particle records the position
// writers print: a method of another kind presents its points the same way.
struct population_view {
    const particle_record* particles;
    int count;
};

// Where a repeat stands after a step: what the stopping rules read of the
// method.
struct step_report {
    int evaluations;    // made in this repeat, the start state's among them
    double best_value;  // the repeat's best so far
    // What the inertia rule reads (the swarm's: particle 0's); a method
    // without inertia reports a value that is not a number, which never
    // meets the rule.
    double inertia;
    // Steps since the best last improved by more than the no-improvement
    // tolerance: the method counts them from its own best rules.
    int no_improvement;
};

class optimizer {
public:
    virtual ~optimizer() = default;
    // The problem the next repeats search, loaded and checked, and the run's
    // swarm record they keep their best and count in; both outlive them.
    virtual void start_problem(const problem_record& problem, swarm_record& record) = 0;
    // The first points of a repeat, placed but not yet evaluated; the
    // harness tells the writers of them before start().
    virtual void place() = 0;
    // The rest of the start state: its evaluations and first bests.
    virtual void start() = 0;
    // One step: an iteration of the whole swarm, one particle's move, or
    // one batch of a method of another kind. One call per step, so that
    // what a step does inside stays free of dispatch.
    virtual step_report step() = 0;
    // Where the method's points stand, for the writers.
    virtual population_view population() const = 0;
};

}  // namespace pso
