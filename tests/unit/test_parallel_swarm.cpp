// The whole-swarm pass on threads against the same pass on one thread:
// every particle, the swarm best, the counters and the random sequence
// after it are the same to the bit.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "problems/catalogue.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "support/run_state.h"
#include "swarm/placement.h"
#include "swarm/random.h"
#include "swarm/start_state.h"
#include "swarm/swarm_pass.h"
#include "swarm/thread_count.h"
#include "swarm/thread_pool.h"
#include "swarm/neighbourhood.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

// One row of the thread count table: threads is the number asked for, expected the number granted
// before the cores of the machine limit it.
struct Shape {
    int problem, particles, threads, expected;
};

TEST(ParallelSwarm, ThreadsOnlyForBuiltInProblemsWorthThem) {
    // For problem 20 the rows fit a floor of two particles per thread: 5 particles get 2 threads
    // and 200 get at most 100. Asking for 0 threads gives 1. Problem 3 stays on one thread with 20
    // particles but gets 3 with 500.
    for (const Shape s : {Shape{20, 20, 1, 1}, Shape{20, 20, 0, 1}, Shape{20, 20, 8, 8}, Shape{20, 200, 8, 8},
                          Shape{20, 5, 8, 2}, Shape{20, 200, 500, 100}, Shape{19, 20, 4, 4}, Shape{3, 20, 8, 1}, Shape{9, 20, 8, 1},
                          Shape{3, 500, 8, 3}, Shape{21, 20, 8, 1}, Shape{0, 20, 8, 1}}) {
        SCOPED_TRACE(testing::Message() << "problem " << s.problem << ", " << s.particles << " particles, K "
                                        << s.threads);
        test_support::reset_run_state();
        // Number 0 borrows the data of problem 1, and the next line puts the number under test
        // over whatever was loaded.
        pso::load_problem(test_support::run_settings(), s.problem == 0 ? 1 : s.problem, test_support::problem_data);
        test_support::problem_data.problem_number = s.problem;
        // Never more threads than the cores this process may run on (two at
        // the least): a cpuset or taskset can allow fewer than the machine has.
        cpu_set_t allowed;
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        // On four cores a row expecting 8 or 100 must give 4, while a row expecting 1 still gives
        // 1.
        const int cores = std::max(2, CPU_COUNT(&allowed));
        EXPECT_EQ(pso::built_in_threads(pso::run_suite(test_support::run_settings()), test_support::problem_data, s.threads, s.particles), std::min(s.expected, cores));
    }
}

// All that a pass may change, copied out of the shared state so that the next run can overwrite
// it. next_draw stands for the state of the random sequence: a pass that drew one number more or
// fewer would leave a different one.
struct Snapshot {
    std::vector<pso::particle_record> particles;
    pso::swarm_record swarm;
    int no_improvement, no_improvement_iteration;
    std::string console;
    int next_draw;
};

struct Setting {
    const char* what;
    int problem, bounds_method, modification, particles;
    double allowance;
    int start_count;  // the evaluation count before the passes
};

// Three passes from the same start, with `threads` threads.
Snapshot run_passes(const Setting& s, int threads) {
    // The swarm and its records are shared by all runs, so each run starts by clearing what the
    // one before left.
    test_support::reset_run_state();
    pso::load_problem(test_support::run_settings(), s.problem, test_support::problem_data);
    test_support::problem_data.amount_of_particles = s.particles;
    test_support::problem_data.bounds_method = s.bounds_method;
    test_support::problem_data.position_initialization_method = 1;
    test_support::problem_data.modification = s.modification;
    test_support::problem_data.allowable_infeasability = s.allowance;
    test_support::problem_data.personal_scaler = 2.05;
    test_support::problem_data.group_scaler = 2.05;
    test_support::problem_data.initial_inertia = 0.9;
    test_support::problem_data.limit_max_velocity = 1;
    test_support::problem_data.no_improvement_tolerance = 1e-3;
    state.values.velocity_fraction = 0.5;
    // Placement and the first evaluation always run on one thread. Both runs of a comparison
    // therefore enter the passes in the same state, and a difference can only come from the
    // passes.
    state.values.parallel_evaluations = 1;
    pso::seed_random(4321);
    pso::initialize_particle_positions(state, test_support::problem_data);
    pso::initialize_particle_velocities(state, test_support::problem_data);
    pso::initialize_particle_inertia_values(state, test_support::problem_data);
    Snapshot out;
    out.console = test_support::printed_by([] { pso::initialize_particle_function_values(state, test_support::problem_data); });
    pso::initialize_swarm_max_velocity(state, test_support::problem_data);
    // Set after the initial evaluation, so the passes start from exactly this count whatever the
    // initialization did to it.
    test_support::comm_data.function_evaluations = s.start_count;
    // Starting from 7 makes a reset to zero as visible as an increase.
    state.no_improvement = 7;
    state.no_improvement_iteration = 7;
    state.values.parallel_evaluations = threads;
    out.console += test_support::printed_by([] {
        for (int pass = 0; pass < 3; ++pass) pso::update_swarm(state, test_support::problem_data);
    });
    state.values.parallel_evaluations = 1;
    out.particles.assign(state.particles.get(), state.particles.get() + s.particles);
    out.swarm = test_support::comm_data;
    out.no_improvement = state.no_improvement;
    out.no_improvement_iteration = state.no_improvement_iteration;
    // Drawn last, because the draw itself moves the sequence on.
    out.next_draw = pso::next_random();
    return out;
}

// Stricter than comparing numbers: 0.0 and -0.0 differ here, while two NaNs with the same bits
// agree.
bool same_bits(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

void expect_same(const Snapshot& one, const Snapshot& many) {
    // A fatal check, since the loop below indexes both vectors by the length of the first.
    ASSERT_EQ(one.particles.size(), many.particles.size());
    for (std::size_t i = 0; i < one.particles.size(); ++i)
        EXPECT_TRUE(same_bits(&one.particles[i], &many.particles[i], sizeof(pso::particle_record))) << "particle " << i;
    EXPECT_TRUE(same_bits(&one.swarm, &many.swarm, sizeof(pso::swarm_record)));
    EXPECT_EQ(one.no_improvement, many.no_improvement);
    EXPECT_EQ(one.no_improvement_iteration, many.no_improvement_iteration);
    EXPECT_EQ(one.console, many.console);
    EXPECT_EQ(one.next_draw, many.next_draw);
}

// Placement leaves its dump of the start positions in the working
// directory: the passes run in a temporary one.
struct InTemporaryDirectory {
    // Initialized before the constructor body runs, so it still holds the directory that the
    // destructor has to return to.
    std::filesystem::path old_dir = std::filesystem::current_path();
    std::filesystem::path dir;
    InTemporaryDirectory() {
        std::string templ = (std::filesystem::temp_directory_path() / "pso_parallel_XXXXXX").string();
        // mkdtemp writes the final name into the string's own buffer. Fatal test assertions cannot
        // be used in a constructor, hence the abort.
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        dir = templ;
        std::filesystem::current_path(dir);
    }
    ~InTemporaryDirectory() {
        std::filesystem::current_path(old_dir);
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

TEST(ParallelSwarm, PassesOnThreadsMatchOneThreadBitForBit) {
    const InTemporaryDirectory here;
    // 23 particles divide evenly by neither 3 nor 8, and 40 not by 3, so the threads get unequal
    // shares. An allowance of -1 lies below any infeasibility of zero or more, which makes every
    // particle count as violating.
    const Setting settings[] = {
        {"Griewank, no bounds, linear inertia", 20, 1, 1, 23, 0.1, 0},
        {"Griewank, respawn, constriction", 20, 2, 2, 23, 0.1, 0},
        {"Corana, bouncing, every particle violating", 19, 3, 0, 40, -1, 0},
        {"Griewank, the count at the top of the int range", 20, 1, 1, 23, 0.1, INT_MAX - 30},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        const Snapshot one = run_passes(s, 1);
        for (const int threads : {3, 8}) {
            SCOPED_TRACE(threads);
            // Without more than one thread the comparison would set one single-threaded run
            // against another and prove nothing. It reads the problem data that the last
            // run_passes left behind.
            ASSERT_GT(pso::built_in_threads(pso::run_suite(test_support::run_settings()), test_support::problem_data, threads, s.particles), 1);
            expect_same(one, run_passes(s, threads));
        }
    }
    // Three passes of 23 add 69 evaluations to a count that starts 30 below the limit. The first
    // pass leaves 7 to go, the second reaches the limit, and the count must stay there instead of
    // wrapping.
    EXPECT_EQ(run_passes(settings[3], 8).swarm.function_evaluations, INT_MAX);
    // One evaluation per particle and pass: 69 in all from a start of 0.
    EXPECT_EQ(run_passes(settings[0], 8).swarm.function_evaluations, 23 * 3);
}

// Throws what std::thread throws when the system has no resources for another thread.
void refuse_every_thread() { throw std::system_error(EAGAIN, std::generic_category()); }

TEST(ParallelSwarm, ThreadsTheSystemRefusesChangeNothing) {
    const InTemporaryDirectory here;
    const Setting s{"Griewank, respawn, constriction", 20, 2, 2, 23, 0.1, 0};
    const Snapshot one = run_passes(s, 1);
    // Run on its own (as ctest runs it), the pass has no worker at all.
    const bool fresh = pso::pool_worker_count() == 0;
    // Replaces the way the pool starts workers for the one run below. The null pointer after it
    // takes the replacement away again, or later tests in this process would be refused threads
    // too.
    pso::check_worker_starts_with(refuse_every_thread);
    testing::internal::CaptureStderr();
    const Snapshot refused = run_passes(s, 8);
    const std::string said = testing::internal::GetCapturedStderr();
    pso::check_worker_starts_with(nullptr);
    expect_same(one, refused);
    // If earlier tests in the same process left workers in the pool, the pass may need no new one
    // and print no refusal. The equality above must hold either way, but the message and the
    // worker count are checked only for a pool that began empty.
    if (fresh) {
        EXPECT_NE(said.find("refused a new thread"), std::string::npos) << said;
        EXPECT_EQ(pso::pool_worker_count(), 0);
    }
}

}  // namespace
