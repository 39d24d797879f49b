#include "swarm/random.h"

#include <cstdlib>

namespace pso {

void seed_random(unsigned seed) { std::srand(seed); }

int next_random() { return std::rand(); }

}  // namespace pso
