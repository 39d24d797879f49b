#include "swarm/neighbourhood.h"

#include <algorithm>
#include <cmath>

#include "run/interrupts.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "swarm/bests.h"
#include "swarm/random.h"

namespace pso {
namespace {

struct neighbourhood_best {
    double value;
    double position[MAX_DIMENSIONS];
    int source;  // the particle whose best this is
};
neighbourhood_best neighbourhood[MAX_PARTICLES];

// Who informs particle j (index order), and whom particle i informs.
std::vector<std::vector<int>> informants;
std::vector<std::vector<int>> informed;
// Under the global best every particle informs every particle.
std::vector<int> whole_swarm;

bool improved_since_check = false;
int units_since_check = 0;  // iterations, or particle steps in freerun_pso

// Whom each particle informs, from who informs each; the lists keep their
// storage from redraw to redraw.
void fill_informed(const std::vector<std::vector<int>>& informants_of, std::vector<std::vector<int>>& out) {
    out.resize(informants_of.size());
    for (std::vector<int>& list : out) list.clear();
    for (std::size_t j = 0; j < informants_of.size(); ++j)
        for (const int i : informants_of[j]) out[i].push_back(static_cast<int>(j));
}

void take(neighbourhood_best& best, double value, const double* position, int source) {
    best.value = value;
    best.source = source;
    std::copy(position, position + problem_data.problem_dimensions, best.position);
}

void draw_adaptive(std::vector<std::vector<int>>& out, int particles, int draws) {
    out.resize(static_cast<std::size_t>(particles));
    for (int j = 0; j < particles; ++j) out[j].assign(1, j);
    for (int i = 0; i < particles; ++i) {
        // Up to a quarter of a million draws: an interrupt need not wait for them.
        stop_if_interrupted();
        for (int k = 0; k < draws; ++k) out[next_random() % particles].push_back(i);
    }
    for (std::vector<int>& list : out) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
}

void draw_links(std::vector<std::vector<int>>& out, int particles, int draws) {
    const double q = adaptive_link_probability(particles, draws);
    out.resize(static_cast<std::size_t>(particles));
    for (int s = 0; s < particles; ++s) {
        std::vector<int>& list = out[s];
        list.clear();
        for (int m = 0; m < particles; ++m)
            if (m == s || unit_fraction_double() < q) list.push_back(m);
    }
}

bool is_adaptive(int kind) { return kind == adaptive_random || kind == adaptive_links; }

void set_informants_of_topology() {
    const int count = problem_data.amount_of_particles;
    if (topology == ring)
        informants = ring_informants(count, neighbourhood_size_in_use());
    else if (topology == von_neumann)
        informants = von_neumann_informants(count);
    else if (topology == adaptive_links)
        draw_links(informants, count, neighbourhood_size_in_use());
    else
        draw_adaptive(informants, count, neighbourhood_size_in_use());
    fill_informed(informants, informed);
}

// The start state's rule for the swarm best, over particle j's informants:
// feasible ones only when there are any; the last of them outright, then
// any strictly lower personal best.
void seed_from_start_state(int j) {
    const std::vector<int>& from = informants[j];
    const bool feasible_only =
        std::any_of(from.begin(), from.end(), [](int i) { return particle[i].constraint_violated == 0; });
    auto candidate = [feasible_only](int i) { return !feasible_only || particle[i].constraint_violated == 0; };
    neighbourhood_best& best = neighbourhood[j];
    for (const int i : from)
        if (candidate(i)) take(best, particle[i].best_function_value, particle[i].best_position, i);
    for (const int i : from)
        if (best.value > particle[i].best_function_value && candidate(i))
            take(best, particle[i].best_function_value, particle[i].best_position, i);
}

// After a redraw: the lowest personal best among the new informants, the
// lowest index among equal values.
void take_lowest_personal_best(int j) {
    const std::vector<int>& from = informants[j];
    int lowest = from.front();
    for (const int i : from)
        if (particle[i].best_function_value < particle[lowest].best_function_value) lowest = i;
    take(neighbourhood[j], particle[lowest].best_function_value, particle[lowest].best_position, lowest);
}

}  // namespace

std::vector<std::vector<int>> ring_informants(int particles, int reach) {
    std::vector<std::vector<int>> out(static_cast<std::size_t>(particles));
    const bool whole_swarm = 2L * reach + 1 >= particles;
    for (int i = 0; i < particles; ++i) {
        std::vector<int>& list = out[i];
        if (whole_swarm) {
            for (int j = 0; j < particles; ++j) list.push_back(j);
            continue;
        }
        for (int d = -reach; d <= reach; ++d) list.push_back(((i + d) % particles + particles) % particles);
        std::sort(list.begin(), list.end());
    }
    return out;
}

std::vector<std::vector<int>> von_neumann_informants(int particles) {
    int rows = 1;
    for (int r = 1; static_cast<long>(r) * r <= particles; ++r)
        if (particles % r == 0) rows = r;
    const int columns = particles / rows;
    std::vector<std::vector<int>> out(static_cast<std::size_t>(particles));
    for (int i = 0; i < particles; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        std::vector<int>& list = out[i];
        list = {i,
                ((row + rows - 1) % rows) * columns + column,
                ((row + 1) % rows) * columns + column,
                row * columns + (column + columns - 1) % columns,
                row * columns + (column + 1) % columns};
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return out;
}

std::vector<std::vector<int>> adaptive_random_informants(int particles, int draws) {
    std::vector<std::vector<int>> out;
    draw_adaptive(out, particles, draws);
    return out;
}

std::vector<std::vector<int>> adaptive_link_informants(int particles, int draws) {
    std::vector<std::vector<int>> out;
    draw_links(out, particles, draws);
    return out;
}

double adaptive_link_probability(int particles, int draws) {
    return 1 - std::pow(1 - 1.0 / particles, draws);
}

int neighbourhood_size_in_use() {
    if (neighbourhood_size_given) return neighbourhood_size;
    return is_adaptive(topology) ? default_adaptive_draws : default_ring_reach;
}

void start_neighbourhoods() {
    improved_since_check = false;
    units_since_check = 0;
    if (topology == global_best) {
        whole_swarm.resize(static_cast<std::size_t>(problem_data.amount_of_particles));
        for (std::size_t k = 0; k < whole_swarm.size(); ++k) whole_swarm[k] = static_cast<int>(k);
        return;
    }
    set_informants_of_topology();
    for (int j = 0; j < problem_data.amount_of_particles; ++j) seed_from_start_state(j);
}

void before_velocity_update() {
    if (!is_adaptive(topology)) return;
    const int sweep = passes_per_sweep(running_program().update_order, problem_data.amount_of_particles);
    if (units_since_check == sweep) {
        if (!improved_since_check) {
            set_informants_of_topology();
            for (int j = 0; j < problem_data.amount_of_particles; ++j) take_lowest_personal_best(j);
        }
        improved_since_check = false;
        units_since_check = 0;
    }
    ++units_since_check;
}

void note_swarm_best_improved() { improved_since_check = true; }

void update_neighbourhood_bests(int i) {
    if (topology == global_best) return;
    const particle_record& p = particle[i];
    if (p.constraint_violated != 0) return;
    for (const int j : informed[i])
        if (p.function_value < neighbourhood[j].value) take(neighbourhood[j], p.function_value, p.position, i);
}

const double* steering_position(int i) {
    return topology == global_best ? comm_data.best_position : neighbourhood[i].position;
}

double neighbourhood_best_value(int i) { return neighbourhood[i].value; }

int steering_source(int i) { return topology == global_best ? swarm_best_particle() : neighbourhood[i].source; }

const std::vector<int>& informants_of(int i) { return topology == global_best ? whole_swarm : informants[i]; }

}  // namespace pso
