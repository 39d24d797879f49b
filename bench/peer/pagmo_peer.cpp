// The peer library on the benchmark work, scored by this project's own
// objective functions (Griewank, problem 20, and Corana, problem 19, both in
// 128 dimensions), so that only the swarm engines differ. Inertia form with
// velocity limits at half the range and the global best, as in the
// workloads. Runs:
//   w1_griewank128, w2_corana128: 20 particles, 200000 evaluations, through
//     pagmo2's synchronous pso_gen and asynchronous pso;
//   w5_griewank128_200_particles: 200 particles, 400000 evaluations,
//     through pso_gen;
//   w1_griewank128, w5_griewank128_200_particles: pso_gen with the
//     thread-parallel batch evaluator thread_bfe on 8 threads.
// Prints "<workload> <algorithm> <ns per evaluation> <wall seconds>".
#include <oneapi/tbb/global_control.h>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/pso.hpp>
#include <pagmo/algorithms/pso_gen.hpp>
#include <pagmo/batch_evaluators/thread_bfe.hpp>
#include <pagmo/bfe.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "problems/catalogue.h"
#include "problems/objective_functions.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "run/settings_records.h"

namespace {

constexpr unsigned seed = 1234;
constexpr int threads = 8;

// A built-in problem of the project as a pagmo problem: its dimensions and
// bounds from the catalogue, its value from evaluate_problem.
struct project_problem {
    int number = 20;
    int dimensions = 0;
    pagmo::vector_double lower, upper;

    project_problem() = default;
    explicit project_problem(int problem) : number(problem) {
        pso::problem_record loaded{};
        pso::load_problem(pso::settings{}, problem, loaded);
        dimensions = loaded.problem_dimensions;
        lower.assign(loaded.lowerbound, loaded.lowerbound + dimensions);
        upper.assign(loaded.upperbound, loaded.upperbound + dimensions);
    }
    pagmo::vector_double fitness(const pagmo::vector_double& x) const {
        return {pso::evaluate_problem(pso::suite_of(0), number, dimensions, x.data(), 0, "", 0).value};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const { return {lower, upper}; }
    // The built-in forms keep no state: safe to call from several threads.
    pagmo::thread_safety get_thread_safety() const { return pagmo::thread_safety::constant; }
};

struct peer_run {
    double ns_per_evaluation;
    double seconds;
};

template <typename Algorithm>
peer_run time_run(Algorithm algorithm, int problem, unsigned particles) {
    const project_problem udp(problem);
    const auto start = std::chrono::steady_clock::now();
    pagmo::population pop{pagmo::problem{udp}, particles, seed};
    pagmo::algorithm algo{std::move(algorithm)};
    pop = algo.evolve(pop);
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    return {ns / static_cast<double>(pop.get_problem().get_fevals()), ns * 1e-9};
}

// Both variants evaluate the swarm once per generation (the asynchronous one
// particle by particle): (generations + 1) * particles evaluations. Variant
// 1 is the inertia form; topology 1 is the global best.
unsigned generations(unsigned evaluations, unsigned particles) { return evaluations / particles - 1; }

pagmo::pso_gen synchronous(unsigned evaluations, unsigned particles) {
    return pagmo::pso_gen{generations(evaluations, particles), 0.7298, 2.0, 2.0, 0.5, 1u, 1u, 4u, false, seed};
}

void report(const char* workload, const char* algorithm, peer_run run) {
    std::printf("%s %s %.1f %.4f\n", workload, algorithm, run.ns_per_evaluation, run.seconds);
    std::fflush(stdout);
}

void serial_pair(const char* workload, int problem) {
    constexpr unsigned particles = 20;
    constexpr unsigned evaluations = 200000;
    report(workload, "pso_gen", time_run(synchronous(evaluations, particles), problem, particles));
    const pagmo::pso asynchronous{generations(evaluations, particles), 0.7298, 2.0, 2.0, 0.5, 1u, 1u, 4u, false, seed};
    report(workload, "pso", time_run(asynchronous, problem, particles));
}

void threaded(const char* workload, int problem, unsigned particles, unsigned evaluations) {
    pagmo::pso_gen algorithm = synchronous(evaluations, particles);
    algorithm.set_bfe(pagmo::bfe{pagmo::thread_bfe{}});
    report(workload, "pso_gen_thread_bfe_8", time_run(algorithm, problem, particles));
}

// The fully informed swarm (variant 6: chi = 0.7298, phi = 2.05 + 2.05) on
// the global best, beside lockstep_pso's velocity_rule 2 on W1.
void fully_informed(const char* workload, int problem) {
    constexpr unsigned particles = 20;
    constexpr unsigned evaluations = 200000;
    const pagmo::pso_gen algorithm{generations(evaluations, particles), 0.7298, 2.05, 2.05, 0.5, 6u, 1u, 4u, false,
                                   seed};
    report(workload, "pso_gen_fips", time_run(algorithm, problem, particles));
}

}  // namespace

int main(int argc, char** argv) {
    // The engines differ; the objective functions are the ones both programs run.
    pso::run_as(pso::lockstep_pso_profile);
    // `fips`: the fully informed swarm on W1 only.
    if (argc > 1 && std::string(argv[1]) == "fips") {
        fully_informed("w1_griewank128", 20);
        return 0;
    }
    // thread_bfe runs on oneTBB's pool: at most `threads` threads, as our K = 8.
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    serial_pair("w1_griewank128", 20);
    serial_pair("w2_corana128", 19);
    report("w5_griewank128_200_particles", "pso_gen", time_run(synchronous(400000, 200), 20, 200));
    threaded("w1_griewank128", 20, 20, 200000);
    threaded("w5_griewank128_200_particles", 20, 200, 400000);
    return 0;
}
