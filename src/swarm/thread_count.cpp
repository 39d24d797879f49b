#include "swarm/thread_count.h"

#include <sched.h>

#include <thread>

#include "problems/catalogue.h"
#include "problems/suite.h"
#include "run/program_profile.h"
#include "run/records.h"

namespace pso {
namespace {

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

int built_in_threads(const suite& problems, const problem_record& record, int parallel_evaluations, int count) {
    const int problem = record.problem_number;
    if (!running_program().evaluates_side_by_side || parallel_evaluations <= 1 || !problems.threads_may_evaluate(problem))
        return 1;
    const long cost = static_cast<long>(count) * problems.evaluation_cost(problem, record.problem_dimensions);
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
