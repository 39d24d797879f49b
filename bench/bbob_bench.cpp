// Nanoseconds per evaluation of BBOB functions: the separable sphere, the
// unrotated Rosenbrock, the rotated Rastrigin (two matrix products) and
// Lunacek's bi-Rastrigin (two as well), in 10 and 40 dimensions; and
// Weierstrass and Katsuura beside their formulas with every power raised on
// each call, which their tables of powers built with the problem replace.
#include <benchmark/benchmark.h>

#include <vector>

#include "problems/bbob.h"
#include "support/bbob_powers.h"
#include "swarm/random.h"

namespace {

template <typename Value>
void time_values(benchmark::State& state, Value value) {
    const int function = static_cast<int>(state.range(0));
    const int dimensions = static_cast<int>(state.range(1));
    const pso::bbob_problem problem = pso::make_bbob_problem(function, dimensions, 1);
    pso::seed_random(1234);
    std::vector<double> x(dimensions);
    for (double& v : x) v = pso::unit_fraction_single() * 10 - 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value(problem, x.data()));
        x[state.iterations() % dimensions] += 1e-3;
    }
}

void BM_Bbob(benchmark::State& state) { time_values(state, pso::bbob_value); }

void BM_BbobPowersPerCall(benchmark::State& state) {
    time_values(state, [](const pso::bbob_problem& problem, const double* x) {
        return problem.function == 16 ? test_support::weierstrass_direct(problem, x)
                                      : test_support::katsuura_direct(problem, x);
    });
}

BENCHMARK(BM_Bbob)->ArgsProduct({{1, 8, 15, 16, 23, 24}, {10, 40}});
BENCHMARK(BM_BbobPowersPerCall)->ArgsProduct({{16, 23}, {10, 40}});

}  // namespace
