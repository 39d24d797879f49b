#pragma once
#include "swarm/velocity_rule.h"

namespace pso {

struct swarm_state;

// New velocities by the velocity rule in use (velocity_rule.h): the
// classic rule from the old ones, the pull towards the personal best and
// the pull towards the swarm best (or the neighbourhood best: the swarm's
// neighbourhoods say who steers each particle); whole swarm, or one
// particle.
void update_particle_velocity(swarm_state& swarm, const problem_record& problem);
void update_particle_velocity(swarm_state& swarm, const problem_record& problem, int i);

// The same update of one particle with its draws made beforehand (the
// classic rule: 2 x problem_dimensions random integers, r1, r2 of each
// dimension in turn), so that the particles of a swarm may be updated on
// several threads; only for a rule with a fixed number of draws.
void update_particle_velocity(swarm_state& swarm, const problem_record& problem, int i, const int* draws);

// Clerc and Kennedy's constriction coefficient of modification 2,
// chi = 2 / |2 - phi - sqrt(phi^2 - 4 phi)| with phi = personal_scaler +
// group_scaler. It constricts only for phi above 4: at 4 (and 0) it is 1,
// between 0 and 4 not a number, below 0 above 1.
double constriction_coefficient(double personal_scaler, double group_scaler);

// What the rules read of the problem record, of the script's settings
// `values` and of the run's swarm record `record` (the velocity limits):
// their parameters (who steers particle i: steering_of, neighbourhood.h).
rule_parameters run_rule_parameters(const problem_record& problem, const settings& values, const swarm_record& record);

}  // namespace pso
