// Nanoseconds per evaluation of BBOB functions: the separable sphere, the
// unrotated Rosenbrock, the rotated Rastrigin (two matrix products) and
// Lunacek's bi-Rastrigin (two as well), in 10 and 40 dimensions.
#include <benchmark/benchmark.h>

#include <vector>

#include "problems/bbob.h"
#include "swarm/random.h"

namespace {

void BM_Bbob(benchmark::State& state) {
    const int function = static_cast<int>(state.range(0));
    const int dimensions = static_cast<int>(state.range(1));
    const pso::bbob_problem problem = pso::make_bbob_problem(function, dimensions, 1);
    pso::seed_random(1234);
    std::vector<double> x(dimensions);
    for (double& v : x) v = pso::unit_fraction_single() * 10 - 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pso::bbob_value(problem, x.data()));
        x[state.iterations() % dimensions] += 1e-3;
    }
}

BENCHMARK(BM_Bbob)->ArgsProduct({{1, 8, 15, 24}, {10, 40}});

}  // namespace
