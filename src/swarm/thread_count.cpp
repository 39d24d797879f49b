#include "swarm/thread_count.h"

#include <sched.h>

#include <thread>

#include "problems/catalogue.h"
#include "run/records.h"

namespace pso {
namespace {

// Rough cost of one evaluation, in coordinates worked through: the forms
// of most problems read a fixed number of them whatever the dimension count.
int evaluation_cost(int problem, int dimensions) {
    switch (problem) {
        case 2:
        case 20: return dimensions;
        case 8: return 12;
        case 9: return 24;
        case 10:
        case 11:
        case 12: return 4 * (problem - 5);
        case 15: return 4;
        case 16: return 8;
        case 17: return 16;
        case 18: return 32;
        case 19: return 128;
        default: return 2;
    }
}

// Handing a batch to a thread pays only when the thread's share is worth a
// few microseconds: a swarm of a cheap 2-dimensional problem stays on one.
constexpr int least_cost_per_thread = 256;

// The cores this process may run on: a cluster job or a cpuset may give it
// fewer than the machine has.
int usable_cores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int built_in_threads(int count) {
    const int problem = problem_data.problem_number;
    if (!lockstep || parallel_evaluations <= 1 || problem < 1 || problem > last_built_in_problem) return 1;
    const long cost = static_cast<long>(count) * evaluation_cost(problem, problem_data.problem_dimensions);
    const long worth = cost / least_cost_per_thread;
    int threads = parallel_evaluations < count ? parallel_evaluations : count;
    if (worth < threads) threads = static_cast<int>(worth);
    // More threads than cores would only wait for each other; two stay
    // possible. (Asked once: the C library reads it from a file.)
    static const int cores = usable_cores();
    if (threads > cores) threads = cores < 2 ? 2 : cores;
    return threads < 1 ? 1 : threads;
}

}  // namespace pso
