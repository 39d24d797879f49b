#pragma once
// Neighbourhood bests: under a topology other than the global best, each
// particle steers towards the best its informants have found instead of
// the swarm best. The swarm best itself (stopping, statistics, every file)
// is kept as always. A neighbourhood best is kept as the swarm best is (a
// strictly lower feasible value replaces it, particles taken in index
// order, seeded from the start state by the same rule), but only from the
// evaluations of the particle's informants.
#include <span>
#include <vector>

#include "run/records.h"
#include "script/settings.h"
#include "swarm/velocity_rule.h"

namespace pso {

enum topology_kind { global_best = 0, ring = 1, von_neumann = 2, adaptive_random = 3, adaptive_links = 4 };
inline constexpr int default_ring_reach = 1;
inline constexpr int default_adaptive_draws = 3;

// Each particle's informants in index order, the particle among them.
// Ring: i-k .. i+k modulo P (the whole swarm once 2k+1 >= P). Von Neumann:
// R rows and C = P / R columns, R the largest divisor of P not above its
// square root, particle i at row i / C, column i % C, informed by itself
// and the four next to it on the torus.
std::vector<std::vector<int>> ring_informants(int particles, int reach);
std::vector<std::vector<int>> von_neumann_informants(int particles);
// The adaptive random topology: for each particle i in order, `draws`
// draws j = rand() % P, each making i an informant of j; every particle
// informs itself too. Draws from the run's sequence.
std::vector<std::vector<int>> adaptive_random_informants(int particles, int draws);
// The adaptive random links of the 2011 standard: each particle informs
// each other particle with probability q = 1 - (1 - 1/P)^K, one fraction
// per ordered pair (the informed particle outside, the informant inside,
// the particle itself skipped: it always informs itself). Drawn again as
// the adaptive topology is.
std::vector<std::vector<int>> adaptive_link_informants(int particles, int draws);
double adaptive_link_probability(int particles, int draws);

// The neighbourhoods of a swarm: who informs whom, and the best each
// particle's informants have found.
struct neighbourhood_set {
    std::vector<std::vector<int>> informants;  // who informs particle j, in index order
    std::vector<std::vector<int>> informed;    // whom particle i informs
    int dimensions = 0;
    std::vector<double> best_value;
    std::vector<int> best_source;       // the particle whose best it is
    std::vector<double> best_position;  // particle j's from j * dimensions on
};

// The rules themselves, on the neighbourhoods and particles handed in.
// Takes `informants` (their storage kept from redraw to redraw) and whom
// each particle informs; the bests are left to be seeded.
void set_informants(neighbourhood_set& set, const std::vector<std::vector<int>>& informants, int dimensions);
// The start state's rule for the swarm best, over each particle's
// informants: feasible ones only when there are any; the last of them
// outright, then any strictly lower personal best.
void seed_neighbourhood_bests(neighbourhood_set& set, std::span<const particle_record> swarm);
// After a redraw: the lowest personal best among each particle's new
// informants, the lowest index among equal values.
void take_lowest_personal_bests(neighbourhood_set& set, std::span<const particle_record> swarm);
// Particle i's latest evaluation `p` against the bests of those it informs:
// a feasible, strictly lower value replaces them.
void improve_neighbourhood_bests(neighbourhood_set& set, int i, const particle_record& p);
inline const double* neighbourhood_best_position(const neighbourhood_set& set, int j) {
    return set.best_position.data() + static_cast<std::size_t>(j) * set.dimensions;
}

// When the adaptive topologies are drawn again: after a sweep of passes in
// which the swarm best did not improve.
struct adaptive_clock {
    bool improved = false;
    int passes = 0;  // since the last check
};
// Before each pass: true when the sweep of `sweep` passes just ended
// without an improvement; each sweep's end starts the next.
bool redraw_due(adaptive_clock& clock, int sweep);

// The ring's reach or the adaptive draws (K of either adaptive topology)
// under the script's topology: its neighbourhood_size or the default.
int neighbourhood_size_in_use(const settings& values);

// A swarm's neighbourhoods as its run uses them: drawn per repeat, drawn
// again by the adaptive clock. Under the global best every particle
// informs every particle (`whole_swarm`). Each swarm owns its own, so the
// swarms of one process never share who informs whom.
struct swarm_neighbourhoods {
    int topology = global_best;     // a topology_kind
    int size = default_ring_reach;  // the ring's reach or the adaptive draws
    neighbourhood_set set;
    std::vector<int> whole_swarm;
    adaptive_clock clock;
    // The particle the swarm best came from (who steers under the global
    // best): set by the start state's seeding and by each improvement.
    int swarm_best_particle = 0;
};

// After the start state's evaluation of `swarm`, the problem's particles:
// the informants (the adaptive draws come here) and the neighbourhood bests
// seeded from the start state.
void start_neighbourhoods(swarm_neighbourhoods& hood, const problem_record& problem,
                          std::span<const particle_record> swarm);
// Before each iteration's velocity update (lockstep_pso) or each particle
// step's (freerun_pso): the adaptive topology is drawn again after an
// iteration, or a sweep of P steps, in which the swarm best did not improve.
void before_velocity_update(swarm_neighbourhoods& hood, const problem_record& problem,
                            std::span<const particle_record> swarm);
// The swarm best has just improved.
void note_swarm_best_improved(swarm_neighbourhoods& hood);
// Particle i's latest evaluation `p` against the bests of those it informs.
void update_neighbourhood_bests(swarm_neighbourhoods& hood, int i, const particle_record& p);
// The position particle i steers towards: its neighbourhood best, or under
// the global best `swarm_best`, the swarm best position of the run's swarm
// record.
const double* steering_position(const swarm_neighbourhoods& hood, const double* swarm_best, int i);
// Particle i's neighbourhood best value (for tests).
double neighbourhood_best_value(const swarm_neighbourhoods& hood, int i);
// The particle whose personal best is particle i's steering position, and
// particle i's informants in index order (the whole swarm under the
// global best); the rules that ask who informs (SPSO 2011, the fully
// informed swarm) read them.
int steering_source(const swarm_neighbourhoods& hood, int i);
const std::vector<int>& informants_of(const swarm_neighbourhoods& hood, int i);
// All three as a velocity rule takes them, with the particles of `swarm`.
steering steering_of(const swarm_neighbourhoods& hood, const double* swarm_best, std::span<const particle_record> swarm,
                     int i);

}  // namespace pso
