#pragma once
// Neighbourhood bests: under a topology other than the global best, each
// particle steers towards the best its informants have found instead of
// the swarm best. The swarm best itself (stopping, statistics, every file)
// is kept as always. A neighbourhood best is kept as the swarm best is (a
// strictly lower feasible value replaces it, particles taken in index
// order, seeded from the start state by the same rule), but only from the
// evaluations of the particle's informants.
#include <vector>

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

// The ring's reach or the adaptive draws (K of either adaptive topology):
// the script's value or the default.
int neighbourhood_size_in_use();

// After the start state's evaluation: the informants (the adaptive draws
// come here) and the neighbourhood bests seeded from the start state.
void start_neighbourhoods();
// Before each iteration's velocity update (lockstep_pso) or each particle
// step's (freerun_pso): the adaptive topology is drawn again after an
// iteration, or a sweep of P steps, in which the swarm best did not improve.
void before_velocity_update();
// The swarm best has just improved.
void note_swarm_best_improved();
// Particle i's latest evaluation against the bests of those it informs.
void update_neighbourhood_bests(int i);
// The position particle i steers towards: its neighbourhood best, or the
// swarm best under the global best.
const double* steering_position(int i);
// Particle i's neighbourhood best value (for tests).
double neighbourhood_best_value(int i);
// The particle whose personal best is particle i's steering position, and
// particle i's informants in index order (the whole swarm under the
// global best); the rules that ask who informs (SPSO 2011, the fully
// informed swarm) read them.
int steering_source(int i);
const std::vector<int>& informants_of(int i);

}  // namespace pso
