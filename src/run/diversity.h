#pragma once
// Diversity trace (PREFIX.diversity): how far the swarm is spread, after
// every iteration (lockstep_pso) or every sweep of P particle steps
// (freerun_pso) of each repeat, as "%i %.6e %.6e\n": the evaluation count,
// the mean Euclidean distance of the particles to their centroid and the
// mean velocity length, both divided by the length of the bounds box's
// diagonal; "end of repeat %i\n" after each repeat.
#include "run/optimizer.h"
#include "run/records.h"

namespace pso {

struct swarm_spread {
    double position;  // mean distance to the centroid / diagonal
    double velocity;  // mean velocity length / diagonal
};

swarm_spread spread_of(const particle_record* particles, int count, int dimensions, const double* lower,
                       const double* upper);

// The line of the swarm's spread after `evaluations`.
void write_diversity_line(int evaluations, population_view points, const problem_record& problem);
void write_diversity_end_of_repeat(int repeat);

}  // namespace pso
