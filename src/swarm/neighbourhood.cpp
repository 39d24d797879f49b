/*
 * Builds the lists of who informs whom for each topology and keeps, for each particle, the best
 * its informants have found. start_neighbourhoods makes the lists and seeds the bests; after that,
 * each evaluation is offered to the particles it informs, and the velocity rules read the result
 * through the steering functions. For the adaptive topologies, before_velocity_update may redraw
 * the lists and rebuild the bests. Under the global best no lists are built, and the steering
 * functions answer from the swarm best instead.
 */
#include "swarm/neighbourhood.h"

#include <algorithm>
#include <cmath>

#include "run/interrupts.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "swarm/random.h"

namespace pso {
namespace {

// Whom each particle informs, from who informs each; the lists keep their
// storage from redraw to redraw.
void fill_informed(const std::vector<std::vector<int>>& informants_of, std::vector<std::vector<int>>& out) {
    // Inverts the lists. Informants {0,1}, {1}, {1,2} of particles 0, 1 and 2 give informed lists
    // {0}, {0,1,2}, {2}. Walking j upwards leaves each list in index order.
    out.resize(informants_of.size());
    for (std::vector<int>& list : out) list.clear();
    for (std::size_t j = 0; j < informants_of.size(); ++j)
        for (const int i : informants_of[j]) out[i].push_back(static_cast<int>(j));
}

// Copies the coordinates, so the best stays put when the source particle moves on. The arrays must
// already have been sized by set_informants.
void take(neighbourhood_set& set, int j, double value, const double* position, int source) {
    set.best_value[j] = value;
    set.best_source[j] = source;
    std::copy(position, position + set.dimensions,
              set.best_position.begin() + static_cast<std::ptrdiff_t>(j) * set.dimensions);
}

void draw_adaptive(std::vector<std::vector<int>>& out, int particles, int draws) {
    out.resize(static_cast<std::size_t>(particles));
    // Each list starts with the particle itself, so no list is ever empty;
    // take_lowest_personal_bests relies on this when it reads the front.
    for (int j = 0; j < particles; ++j) out[j].assign(1, j);
    for (int i = 0; i < particles; ++i) {
        // Up to a quarter of a million draws: an interrupt need not wait for them.
        stop_if_interrupted();
        for (int k = 0; k < draws; ++k) out[next_random() % particles].push_back(i);
    }
    for (std::vector<int>& list : out) {
        // Sorting brings repeated draws together, which unique needs in order to drop them. For
        // particle 2 drawn by 0, 0 and 3, {2,0,0,3} becomes {0,2,3}.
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
        // The self test comes first and short-circuits, so a particle's link to itself uses up no
        // random number. Swapping the two tests would shift every later draw of the run.
        for (int m = 0; m < particles; ++m)
            if (m == s || unit_fraction_double() < q) list.push_back(m);
    }
}

bool is_adaptive(int kind) { return kind == adaptive_random || kind == adaptive_links; }

// The run's informants for its topology: drawn in place for the adaptive ones.
void set_informants_of_topology(swarm_neighbourhoods& hood, const problem_record& problem) {
    const int count = problem.amount_of_particles;
    std::vector<std::vector<int>>& informants = hood.set.informants;
    // The final branch takes whatever kind is left. The global best does not get here, because
    // both callers return before this for it.
    if (hood.topology == ring)
        informants = ring_informants(count, hood.size);
    else if (hood.topology == von_neumann)
        informants = von_neumann_informants(count);
    else if (hood.topology == adaptive_links)
        draw_links(informants, count, hood.size);
    else
        draw_adaptive(informants, count, hood.size);
    set_informants(hood.set, informants, problem.problem_dimensions);
}

}  // namespace

void set_informants(neighbourhood_set& set, const std::vector<std::vector<int>>& informants, int dimensions) {
    // After an in-place build the caller passes the set's own lists, and there is nothing to copy.
    if (&set.informants != &informants) set.informants = informants;
    fill_informed(set.informants, set.informed);
    const std::size_t count = set.informants.size();
    set.dimensions = dimensions;
    // Resizing does not reset bests from earlier lists, so a seeding or take_lowest_personal_bests
    // must follow before they are read.
    set.best_value.resize(count);
    set.best_source.resize(count);
    set.best_position.resize(count * static_cast<std::size_t>(dimensions));
}

void seed_neighbourhood_bests(neighbourhood_set& set, std::span<const particle_record> swarm) {
    for (std::size_t j = 0; j < set.informants.size(); ++j) {
        const std::vector<int>& from = set.informants[j];
        // If no informant is feasible, all of them become candidates, so the neighbourhood still
        // gets a best.
        const bool feasible_only =
            std::any_of(from.begin(), from.end(), [&](int i) { return swarm[i].constraint_violated == 0; });
        auto candidate = [&](int i) { return !feasible_only || swarm[i].constraint_violated == 0; };
        const int k = static_cast<int>(j);
        // Overwrites whatever an earlier run left, ending on the last candidate; the second loop
        // then lowers it. Personal bests 5, 3, 4 give 4 after this loop and 3 after the next.
        for (const int i : from)
            if (candidate(i)) take(set, k, swarm[i].best_function_value, swarm[i].best_position, i);
        for (const int i : from)
            if (set.best_value[j] > swarm[i].best_function_value && candidate(i))
                take(set, k, swarm[i].best_function_value, swarm[i].best_position, i);
    }
}

void take_lowest_personal_bests(neighbourhood_set& set, std::span<const particle_record> swarm) {
    for (std::size_t j = 0; j < set.informants.size(); ++j) {
        const std::vector<int>& from = set.informants[j];
        int lowest = from.front();
        for (const int i : from)
            if (swarm[i].best_function_value < swarm[lowest].best_function_value) lowest = i;
        take(set, static_cast<int>(j), swarm[lowest].best_function_value, swarm[lowest].best_position, lowest);
    }
}

void improve_neighbourhood_bests(neighbourhood_set& set, int i, const particle_record& p) {
    if (p.constraint_violated != 0) return;
    // Offers the latest position, not the personal best. The list includes i itself, so its own
    // neighbourhood best is tested too.
    for (const int j : set.informed[i])
        if (p.function_value < set.best_value[j]) take(set, j, p.function_value, p.position, i);
}

bool redraw_due(adaptive_clock& clock, int sweep) {
    bool due = false;
    // The count starts at zero, so with a sweep of 3 the first three calls return false and the
    // fourth makes the check. That call also counts as the first pass of the next sweep, hence the
    // increment after the reset.
    if (clock.passes == sweep) {
        due = !clock.improved;
        clock.improved = false;
        clock.passes = 0;
    }
    ++clock.passes;
    return due;
}

std::vector<std::vector<int>> ring_informants(int particles, int reach) {
    std::vector<std::vector<int>> out(static_cast<std::size_t>(particles));
    // Once the reach spans the ring, stepping round it would list particles twice, so each is
    // listed once instead. The long arithmetic keeps a large reach from overflowing.
    const bool whole_swarm = 2L * reach + 1 >= particles;
    for (int i = 0; i < particles; ++i) {
        std::vector<int>& list = out[i];
        if (whole_swarm) {
            for (int j = 0; j < particles; ++j) list.push_back(j);
            continue;
        }
        // The remainder of a negative number is negative in C++, so the count is added and the
        // remainder taken again: for i = 0, d = -1 and 5 particles, -1 becomes 4.
        for (int d = -reach; d <= reach; ++d) list.push_back(((i + d) % particles + particles) % particles);
        std::sort(list.begin(), list.end());
    }
    return out;
}

std::vector<std::vector<int>> von_neumann_informants(int particles) {
    int rows = 1;
    // The last divisor found is the largest one not above the square root. 12 particles give 3
    // rows of 4; a prime count gives a single row, which amounts to a ring.
    for (int r = 1; static_cast<long>(r) * r <= particles; ++r)
        if (particles % r == 0) rows = r;
    const int columns = particles / rows;
    std::vector<std::vector<int>> out(static_cast<std::size_t>(particles));
    for (int i = 0; i < particles; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        std::vector<int>& list = out[i];
        // Adding rows - 1 or columns - 1 steps back without going negative. With 3 rows of 4,
        // particle 0 gets 8 above, 4 below, 3 to the left and 1 to the right.
        list = {i,
                ((row + rows - 1) % rows) * columns + column,
                ((row + 1) % rows) * columns + column,
                row * columns + (column + columns - 1) % columns,
                row * columns + (column + 1) % columns};
        std::sort(list.begin(), list.end());
        // With one or two rows or columns, opposite neighbours coincide or are the particle
        // itself, so the list can be shorter than five.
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
    // The chance that at least one of the draws hits a given particle: 20 particles and 3 draws
    // give 1 - 0.95^3, about 0.143. A single particle gives 1 for a positive number of draws.
    return 1 - std::pow(1 - 1.0 / particles, draws);
}

int neighbourhood_size_in_use(const settings& values) {
    if (values.neighbourhood_size_given) return values.neighbourhood_size;
    return is_adaptive(values.topology) ? default_adaptive_draws : default_ring_reach;
}

void start_neighbourhoods(swarm_neighbourhoods& hood, const problem_record& problem,
                          std::span<const particle_record> swarm) {
    // Restarts the sweep count, so passes left over from an earlier start cannot bring on an early
    // redraw.
    hood.clock = {};
    if (hood.topology == global_best) {
        hood.whole_swarm.resize(static_cast<std::size_t>(problem.amount_of_particles));
        for (std::size_t k = 0; k < hood.whole_swarm.size(); ++k) hood.whole_swarm[k] = static_cast<int>(k);
        return;
    }
    // The lists come first: seeding walks them and writes into arrays sized here.
    set_informants_of_topology(hood, problem);
    seed_neighbourhood_bests(hood.set, swarm);
}

void before_velocity_update(swarm_neighbourhoods& hood, const problem_record& problem,
                            std::span<const particle_record> swarm) {
    if (!is_adaptive(hood.topology)) return;
    const int sweep = passes_per_sweep(running_program().update_order, problem.amount_of_particles);
    // Asking advances the clock, so this must be called exactly once per pass.
    if (!redraw_due(hood.clock, sweep)) return;
    set_informants_of_topology(hood, problem);
    // The old bests may come from particles that no longer inform j, so they are replaced even
    // where the new value is higher.
    take_lowest_personal_bests(hood.set, swarm);
}

void note_swarm_best_improved(swarm_neighbourhoods& hood) { hood.clock.improved = true; }

void update_neighbourhood_bests(swarm_neighbourhoods& hood, int i, const particle_record& p) {
    if (hood.topology == global_best) return;
    improve_neighbourhood_bests(hood.set, i, p);
}

const double* steering_position(const swarm_neighbourhoods& hood, const double* swarm_best, int i) {
    // The neighbourhood pointer leads into the set's own storage, so later improvements show
    // through it, and a resize of that storage would invalidate it.
    return hood.topology == global_best ? swarm_best : neighbourhood_best_position(hood.set, i);
}

double neighbourhood_best_value(const swarm_neighbourhoods& hood, int i) { return hood.set.best_value[i]; }

int steering_source(const swarm_neighbourhoods& hood, int i) {
    return hood.topology == global_best ? hood.swarm_best_particle : hood.set.best_source[i];
}

const std::vector<int>& informants_of(const swarm_neighbourhoods& hood, int i) {
    return hood.topology == global_best ? hood.whole_swarm : hood.set.informants[i];
}

steering steering_of(const swarm_neighbourhoods& hood, const double* swarm_best, std::span<const particle_record> swarm,
                     int i) {
    // The lists are held by reference, not copied. The comparison below is true when particle i is
    // itself the source of the best it steers towards.
    const std::vector<int>& informants = informants_of(hood, i);
    return {steering_position(hood, swarm_best, i), steering_source(hood, i) == i, informants, swarm};
}

}  // namespace pso
