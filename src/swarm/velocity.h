#pragma once
#include "swarm/velocity_rule.h"

namespace pso {

struct swarm_neighbourhoods;

// New velocities by the velocity rule in use (velocity_rule.h): the
// classic rule from the old ones, the pull towards the personal best and
// the pull towards the swarm best (or the neighbourhood best: `hood` says
// who steers each particle); whole swarm, or one particle.
void update_particle_velocity(const swarm_neighbourhoods& hood);
void update_particle_velocity(const swarm_neighbourhoods& hood, int i);

// The same update of one particle with its draws made beforehand (the
// classic rule: 2 x problem_dimensions random integers, r1, r2 of each
// dimension in turn), so that the particles of a swarm may be updated on
// several threads; only for a rule with a fixed number of draws. Call
// prepare_velocity_update once before the particles of a pass.
void prepare_velocity_update();
void update_particle_velocity(const swarm_neighbourhoods& hood, int i, const int* draws);

// Clerc and Kennedy's constriction coefficient of modification 2,
// chi = 2 / |2 - phi - sqrt(phi^2 - 4 phi)| with phi = personal_scaler +
// group_scaler. It constricts only for phi above 4: at 4 (and 0) it is 1,
// between 0 and 4 not a number, below 0 above 1.
double constriction_coefficient(double personal_scaler, double group_scaler);

// What the rules read of the run's records: its parameters (who steers
// particle i: steering_of, neighbourhood.h).
rule_parameters run_rule_parameters();

}  // namespace pso
