// The peer library on the benchmark work: Griewank and Corana in 128
// dimensions, 20 particles, 200000 evaluations, inertia form with velocity
// limits at half the range, through pagmo2's synchronous pso_gen and
// asynchronous pso. Prints "<workload> <algorithm> <ns per evaluation>".
#include <pagmo/algorithms/pso.hpp>
#include <pagmo/algorithms/pso_gen.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace {

constexpr unsigned dimensions = 128;
constexpr unsigned particles = 20;
constexpr unsigned evaluations = 200000;
constexpr unsigned seed = 1234;

struct griewank {
    pagmo::vector_double fitness(const pagmo::vector_double& x) const {
        double sum = 0;
        double product = 1;
        for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * x[i] / 4000;
        for (std::size_t i = 0; i < x.size(); ++i) product *= std::cos(x[i] / std::sqrt(static_cast<double>(i + 1)));
        return {sum - product + 1};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        return {pagmo::vector_double(dimensions, -100.0), pagmo::vector_double(dimensions, 100.0)};
    }
};

struct corana {
    pagmo::vector_double fitness(const pagmo::vector_double& x) const {
        static constexpr double weights[4] = {1, 1000, 10, 100};
        double sum = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double xi = x[i];
            const double sign = xi < 0 ? -1.0 : (xi == 0 ? 0.0 : 1.0);
            const double z = sign * std::floor(std::fabs(xi / 0.2) + 0.49999) * 0.2;
            const double zsign = z < 0 ? -1.0 : (z == 0 ? 0.0 : 1.0);
            if (0.05 > std::fabs(xi - z)) {
                const double t = z + 0.05 * zsign;
                sum += 0.15 * (t * t) * weights[i % 4];
            } else {
                sum += weights[i % 4] * (xi * xi);
            }
        }
        return {sum};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        return {pagmo::vector_double(dimensions, -1000.0), pagmo::vector_double(dimensions, 1000.0)};
    }
};

template <typename Algorithm, typename Problem>
double ns_per_evaluation(const Algorithm& algorithm_template) {
    const auto start = std::chrono::steady_clock::now();
    pagmo::population pop{pagmo::problem{Problem{}}, particles, seed};
    pagmo::algorithm algo{algorithm_template};
    pop = algo.evolve(pop);
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    return ns / static_cast<double>(pop.get_problem().get_fevals());
}

template <typename Problem>
void run(const char* workload) {
    // The synchronous variant evaluates the swarm once per generation, the
    // asynchronous one too (particle by particle): (gens + 1) * 20 = 200000.
    // Variant 1 is the inertia form; topology 1 is the global best.
    constexpr unsigned generations = evaluations / particles - 1;
    const pagmo::pso_gen sync_algo{generations, 0.7298, 2.0, 2.0, 0.5, 1u, 1u, 4u, false, seed};
    const pagmo::pso async_algo{generations, 0.7298, 2.0, 2.0, 0.5, 1u, 1u, 4u, false, seed};
    std::printf("%s pso_gen %.1f\n", workload, ns_per_evaluation<pagmo::pso_gen, Problem>(sync_algo));
    std::printf("%s pso %.1f\n", workload, ns_per_evaluation<pagmo::pso, Problem>(async_algo));
    std::fflush(stdout);
}

}  // namespace

int main() {
    run<griewank>("w1_griewank128");
    run<corana>("w2_corana128");
    return 0;
}
