#include "swarm/bests.h"

#include "run/records.h"
#include "swarm/neighbourhood.h"

namespace pso {
namespace {
int best_particle = 0;
}  // namespace

int swarm_best_particle() { return best_particle; }
void set_swarm_best_particle(int i) { best_particle = i; }

void update_personal_best(int i) {
    particle_record& p = particle[i];
    if (p.constraint_violated != 0 || !(p.function_value < p.best_function_value)) return;
    p.best_function_value = p.function_value;
    for (int j = 0; j < problem_data.problem_dimensions; ++j) p.best_position[j] = p.position[j];
}

void update_swarm_best(int i) {
    const particle_record& p = particle[i];
    if (p.constraint_violated != 0 || !(p.function_value < comm_data.best_value)) return;
    if (p.function_value + problem_data.no_improvement_tolerance < comm_data.best_value) no_improvement = 0;
    no_improvement_iteration = 0;
    note_swarm_best_improved();
    best_particle = i;
    comm_data.best_value = p.function_value;
    comm_data.best_infeasibility = p.infeasibility;
    for (int j = 0; j < problem_data.problem_dimensions; ++j) comm_data.best_position[j] = p.position[j];
}

void update_shared_bests(int i) {
    update_swarm_best(i);
    update_neighbourhood_bests(i);
}

void update_best_function_value(int i) {
    update_personal_best(i);
    update_shared_bests(i);
}

void update_best_function_value() {
    for (int i = 0; i < problem_data.amount_of_particles; ++i) update_best_function_value(i);
}

}  // namespace pso
