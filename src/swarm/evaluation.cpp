#include "swarm/evaluation.h"

#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "problems/catalogue.h"
#include "problems/external_evaluator.h"
#include "problems/objective_functions.h"
#include "run/evaluation_count.h"
#include "run/records.h"
#include "swarm/position.h"
#include "swarm/random.h"
#include "swarm/thread_pool.h"
#include "swarm/velocity.h"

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
    if (!lockstep || parallel_evaluations <= 1 || !threads_may_evaluate(problem)) return 1;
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

namespace {

void keep_evaluation(int i, const evaluation_record& evaluation) {
    function_result = evaluation;
    count_evaluation();
    particle[i].function_value = evaluation.value;
    particle[i].infeasibility = evaluation.infeasibility;
}

evaluation_record evaluation_of(int i) {
    return evaluate_problem(problem_data.problem_number, problem_data.problem_dimensions, particle[i].position, i,
                            executable_filename, verbose_level);
}

void evaluate_one(int i) { keep_evaluation(i, evaluation_of(i)); }

void flag_violation(int i) {
    particle_record& p = particle[i];
    if (p.infeasibility > problem_data.allowable_infeasability) {
        p.constraint_violated = 1;
        std::printf("\nconstraints violated = %f", p.infeasibility);
    } else {
        p.constraint_violated = 0;
    }
}

// Results of a batch spread over threads, kept in particle order afterwards.
evaluation_record batch_results[MAX_PARTICLES];

void keep_batch_results(int count) {
    for (int i = 0; i < count; ++i) keep_evaluation(i, batch_results[i]);
}

void update_personal_best(int i) {
    particle_record& p = particle[i];
    if (p.constraint_violated != 0 || !(p.function_value < p.best_function_value)) return;
    p.best_function_value = p.function_value;
    for (int j = 0; j < problem_data.problem_dimensions; ++j) p.best_position[j] = p.position[j];
}

// The swarm best against feasible particle i's latest evaluation.
void update_swarm_best(int i, const evaluation_record& latest) {
    if (!(latest.value < comm_data.best_value)) return;
    if (latest.value + problem_data.no_improvement_tolerance < comm_data.best_value) no_improvement = 0;
    no_improvement_iteration = 0;
    comm_data.best_value = latest.value;
    comm_data.best_infeasibility = latest.infeasibility;
    for (int j = 0; j < problem_data.problem_dimensions; ++j) comm_data.best_position[j] = particle[i].position[j];
}

}  // namespace

void evaluate_swarm() {
    const int count = problem_data.amount_of_particles;
    // The evaluations of a whole-swarm pass are independent and draw no
    // random numbers, so slow external evaluators may run side by side.
    if (lockstep && is_external_problem(problem_data.problem_number) && parallel_evaluations > 1 && count > 1) {
        static double values[MAX_PARTICLES];
        evaluate_external_batch(problem_data.problem_dimensions, count, executable_filename, parallel_evaluations,
                                values);
        for (int i = 0; i < count; ++i) keep_evaluation(i, {values[i], 0.0});
        return;
    }
    // The built-in forms print nothing and touch no global, so the batch may
    // be spread over threads; results are kept in particle order afterwards.
    if (const int threads = built_in_threads(count); threads > 1) {
        auto evaluate = [](int i) { batch_results[i] = evaluation_of(i); };
        for_each_index(threads, count, evaluate);
        keep_batch_results(count);
        return;
    }
    for (int i = 0; i < count; ++i) evaluate_one(i);
}

void update_particle_function_value() {
    evaluate_swarm();
    for (int i = 0; i < problem_data.amount_of_particles; ++i) flag_violation(i);
}

namespace {

// What a thread's pass leaves of particle i for the ordered steps after it.
struct pass_result {
    evaluation_record evaluation;
    int violated;
};
pass_result pass_results[MAX_PARTICLES];

// Evaluates particle i, keeps its value, infeasibility and flag, and updates
// its personal best: all of it the particle's own.
void evaluate_and_keep_own_best(int i) {
    particle_record& p = particle[i];
    const evaluation_record evaluation = evaluation_of(i);
    p.function_value = evaluation.value;
    p.infeasibility = evaluation.infeasibility;
    p.constraint_violated = p.infeasibility > problem_data.allowable_infeasability ? 1 : 0;
    pass_results[i] = {evaluation, p.constraint_violated};
    update_personal_best(i);
}

// The particles of a pass fall into one run per thread, as the pool hands
// them out: run r starts at particle r * count / threads.
int run_start(int run, int threads, int count) { return run * count / threads; }

int run_of(int i, int threads, int count) {
    int run = static_cast<int>(static_cast<long>(i) * threads / count);
    while (run + 1 < threads && run_start(run + 1, threads, count) <= i) ++run;
    while (run_start(run, threads, count) > i) --run;
    return run;
}

// Where the velocity draws of each run of a pass start in the sequence, and
// where the sequence stands after the pass.
struct pass_plan {
    random_state start;
    int per_particle = 0;
    int count = 0;
    int threads = 0;
    random_state run_start[MAX_PARTICLES];
    random_state end;
};

void plan_pass(pass_plan& plan, const random_state& start, int per_particle, int count, int threads) {
    plan.start = start;
    plan.per_particle = per_particle;
    plan.count = count;
    plan.threads = threads;
    random_state state = start;
    for (int run = 0; run < threads; ++run) {
        plan.run_start[run] = state;
        const int particles = run_start(run + 1, threads, count) - run_start(run, threads, count);
        draws_after(state, particles * per_particle, nullptr, &state);
    }
    plan.end = state;
}

bool plans_pass(const pass_plan& plan, const random_state& start, int per_particle, int count, int threads) {
    return plan.per_particle == per_particle && plan.count == count && plan.threads == threads &&
           std::memcmp(plan.start.terms, start.terms, sizeof start.terms) == 0;
}

// Two plans: the one the threads work from and the one made meanwhile.
pass_plan plans[2];
int plan_in_use = 0;

pass_plan& planned_pass(const random_state& start, int per_particle, int count, int threads) {
    plan_in_use = 1 - plan_in_use;
    pass_plan& plan = plans[plan_in_use];
    if (!plans_pass(plan, start, per_particle, count, threads)) plan_pass(plan, start, per_particle, count, threads);
    return plan;
}

void plan_ahead(const random_state& start, int per_particle, int count, int threads) {
    plan_pass(plans[1 - plan_in_use], start, per_particle, count, threads);
}

// Each thread goes on from where its last particle's draws ended, while it
// works down a run in particle order; a particle taken from elsewhere starts
// from its run's start. The pass number tells a cursor of an earlier pass.
std::uint64_t pass_number = 0;
struct draw_cursor {
    std::uint64_t pass = 0;
    int next = 0;  // the particle whose draws follow `state`
    random_state state;
};
thread_local draw_cursor cursor;

void make_velocity_draws(const pass_plan& plan, int i, int* made) {
    const int run = run_of(i, plan.threads, plan.count);
    const int first = run_start(run, plan.threads, plan.count);
    int from = first;
    random_state state = plan.run_start[run];
    if (cursor.pass == pass_number && cursor.next >= first && cursor.next <= i) {
        from = cursor.next;
        state = cursor.state;
    }
    if (i > from) draws_after(state, (i - from) * plan.per_particle, nullptr, &state);
    draws_after(state, plan.per_particle, made, &cursor.state);
    cursor.pass = pass_number;
    cursor.next = i + 1;
}

// Velocity draws of a pass where std::rand is the generator itself.
int fallback_draws[MAX_PARTICLES * 2 * MAX_DIMENSIONS];

}  // namespace

void update_swarm() {
    const int count = problem_data.amount_of_particles;
    const int threads = built_in_threads(count);
    if (threads <= 1) {
        update_particle_velocity();
        update_particle_position();
        update_particle_function_value();
        update_best_function_value();
        return;
    }
    // The velocity draws of particle i are the 2 x dimensions draws after
    // those of particles 0 .. i-1, as in the particle-by-particle update:
    // each thread makes them from the particle's starting state, so that
    // afterwards each particle's velocity, move, evaluation and personal
    // best touch nothing but the particle itself.
    const int per_particle = 2 * problem_data.problem_dimensions;
    pass_plan* plan = nullptr;
    if (use_own_generator) {
        plan = &planned_pass(current_random_state(), per_particle, count, threads);
        ++pass_number;
        set_random_state(plan->end);
    } else {
        for (int k = 0; k < count * per_particle; ++k) fallback_draws[k] = next_random();
    }
    auto accelerate = [plan, per_particle](int i) {
        int made[2 * MAX_DIMENSIONS];
        const int* draws = fallback_draws + i * per_particle;
        if (plan != nullptr) {
            make_velocity_draws(*plan, i, made);
            draws = made;
        }
        update_particle_velocity(i, draws);
    };
    // Meanwhile this thread plans the next pass from where the sequence
    // then stands, which holds unless something draws in between.
    random_state next_start{};
    auto plan_next = [&next_start, per_particle, count, threads] {
        if (use_own_generator) plan_ahead(next_start, per_particle, count, threads);
    };
    prepare_velocity_update();
    if (position_update_draws()) {
        // Respawn draws as particles leave the bounds: the moves stay in order.
        for_each_index(threads, count, accelerate);
        update_particle_position();
        if (use_own_generator) next_start = current_random_state();
        auto evaluate = [](int i) { evaluate_and_keep_own_best(i); };
        for_each_index(threads, count, evaluate, plan_next);
    } else {
        if (plan != nullptr) next_start = plan->end;
        auto step = [&accelerate](int i) {
            accelerate(i);
            update_particle_position(i);
            evaluate_and_keep_own_best(i);
        };
        for_each_index(threads, count, step, plan_next);
    }
    // In particle order, from the compact results: the count, the last
    // evaluation, the messages and the swarm best.
    for (int i = 0; i < count; ++i) count_evaluation();
    function_result = pass_results[count - 1].evaluation;
    for (int i = 0; i < count; ++i)
        if (pass_results[i].violated != 0)
            std::printf("\nconstraints violated = %f", pass_results[i].evaluation.infeasibility);
    for (int i = 0; i < count; ++i)
        if (pass_results[i].violated == 0) update_swarm_best(i, pass_results[i].evaluation);
}

void update_particle_function_value(int i) {
    evaluate_one(i);
    flag_violation(i);
}

void update_best_function_value(int i) {
    if (particle[i].constraint_violated != 0) return;
    update_personal_best(i);
    update_swarm_best(i, {particle[i].function_value, particle[i].infeasibility});
}

void update_best_function_value() {
    for (int i = 0; i < problem_data.amount_of_particles; ++i) update_best_function_value(i);
}

}  // namespace pso
