// Micro-benchmarks of the hot pieces: the objective functions of the
// high-dimensional problems and the random sequence.
#include <benchmark/benchmark.h>

#include "problems/catalogue.h"
#include "problems/objective_functions.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "swarm/random.h"

namespace {

// Times one catalogue problem from a starting point drawn uniformly inside its own bounds. The
// fixed seed gives the same point on each run, so timings can be compared.
void evaluate(benchmark::State& state, int problem) {
    pso::problem_record loaded{};
    pso::load_problem(pso::settings{}, problem, loaded);
    pso::seed_random(1234);
    // Sized for the build limit, while only the first n entries are filled and read.
    double x[pso::MAX_DIMENSIONS];
    const int n = loaded.problem_dimensions;
    for (int i = 0; i < n; ++i)
        x[i] = pso::unit_fraction_single() * (loaded.upperbound[i] - loaded.lowerbound[i]) +
               loaded.lowerbound[i];
    for (auto _ : state) {
        benchmark::DoNotOptimize(pso::evaluate_problem(pso::suite_of(0), problem, n, x, 0, "", 0));
        // The input changes after each call, so successive evaluations do not work on an identical
        // point; the modulo keeps the index below n.
        x[state.iterations() % n] += 1e-3;
    }
}

void BM_Griewank128(benchmark::State& state) { evaluate(state, 20); }
void BM_Corana128(benchmark::State& state) { evaluate(state, 19); }

void BM_RandomDraw(benchmark::State& state) {
    pso::seed_random(1234);
    for (auto _ : state) benchmark::DoNotOptimize(pso::unit_fraction_double());
}

BENCHMARK(BM_Griewank128);
BENCHMARK(BM_Corana128);
BENCHMARK(BM_RandomDraw);

}  // namespace
