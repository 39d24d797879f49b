#include "swarm/evaluation.h"

#include <cstdio>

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

constexpr int external_problem = 21;
constexpr int last_built_in_problem = 20;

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

// Threads for a whole-swarm pass of a built-in problem; 1 keeps the pass on
// the calling thread.
int built_in_threads(int count) {
    const int problem = problem_data.problem_number;
    if (!lockstep || parallel_evaluations <= 1 || problem < 1 || problem > last_built_in_problem) return 1;
    const long cost = static_cast<long>(count) * evaluation_cost(problem, problem_data.problem_dimensions);
    const long worth = cost / least_cost_per_thread;
    int threads = parallel_evaluations < count ? parallel_evaluations : count;
    if (worth < threads) threads = static_cast<int>(worth);
    return threads < 1 ? 1 : threads;
}

void keep_evaluation(int i, const evaluation_record& evaluation) {
    function_result = evaluation;
    count_evaluation();
    particle[i].function_value = evaluation.value;
    particle[i].infeasibility = evaluation.infeasibility;
}

void evaluate_one(int i) {
    keep_evaluation(i, evaluate_problem(problem_data.problem_number, problem_data.problem_dimensions,
                                        particle[i].position, i, executable_filename, verbose_level));
}

void flag_violation(int i) {
    particle_record& p = particle[i];
    if (p.infeasibility > problem_data.allowable_infeasability) {
        p.constraint_violated = 1;
        std::printf("\nconstraints violated = %f", p.infeasibility);
    } else {
        p.constraint_violated = 0;
    }
}

evaluation_record evaluate_built_in(int i) {
    return evaluate_problem(problem_data.problem_number, problem_data.problem_dimensions, particle[i].position, i,
                            executable_filename, verbose_level);
}

// Results of a batch spread over threads, kept in particle order afterwards.
evaluation_record batch_results[MAX_PARTICLES];

void keep_batch_results(int count) {
    for (int i = 0; i < count; ++i) keep_evaluation(i, batch_results[i]);
}

}  // namespace

void evaluate_swarm() {
    const int count = problem_data.amount_of_particles;
    // The evaluations of a whole-swarm pass are independent and draw no
    // random numbers, so slow external evaluators may run side by side.
    if (lockstep && problem_data.problem_number == external_problem && parallel_evaluations > 1 && count > 1) {
        static double values[MAX_PARTICLES];
        evaluate_external_batch(problem_data.problem_dimensions, count, executable_filename, parallel_evaluations,
                                values);
        for (int i = 0; i < count; ++i) keep_evaluation(i, {values[i], 0.0});
        return;
    }
    // The built-in forms print nothing and touch no global, so the batch may
    // be spread over threads; results are kept in particle order afterwards.
    if (const int threads = built_in_threads(count); threads > 1) {
        auto evaluate = [](int i) { batch_results[i] = evaluate_built_in(i); };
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

void move_and_evaluate_swarm() {
    const int count = problem_data.amount_of_particles;
    const int threads = built_in_threads(count);
    if (threads <= 1) {
        update_particle_velocity();
        update_particle_position();
        update_particle_function_value();
        return;
    }
    // Every velocity draw of the pass is made first, in the order of the
    // particle-by-particle updates; after that each particle's velocity,
    // move and evaluation touch nothing but the particle itself.
    static int draws[MAX_PARTICLES * 2 * MAX_DIMENSIONS];
    const int per_particle = 2 * problem_data.problem_dimensions;
    fill_random_integers(draws, count * per_particle);
    prepare_velocity_update();
    if (position_update_draws()) {
        // Respawn draws as particles leave the bounds: the moves stay in order.
        auto accelerate = [per_particle](int i) { update_particle_velocity(i, draws + i * per_particle); };
        for_each_index(threads, count, accelerate);
        update_particle_position();
        auto evaluate = [](int i) { batch_results[i] = evaluate_built_in(i); };
        for_each_index(threads, count, evaluate);
    } else {
        auto step = [per_particle](int i) {
            update_particle_velocity(i, draws + i * per_particle);
            update_particle_position(i);
            batch_results[i] = evaluate_built_in(i);
        };
        for_each_index(threads, count, step);
    }
    keep_batch_results(count);
    for (int i = 0; i < count; ++i) flag_violation(i);
}

void update_particle_function_value(int i) {
    evaluate_one(i);
    flag_violation(i);
}

void update_best_function_value(int i) {
    particle_record& p = particle[i];
    const int dims = problem_data.problem_dimensions;
    if (p.constraint_violated != 0) return;
    if (p.function_value < p.best_function_value) {
        p.best_function_value = p.function_value;
        for (int j = 0; j < dims; ++j) p.best_position[j] = p.position[j];
    }
    if (p.function_value < comm_data.best_value) {
        if (p.function_value + problem_data.no_improvement_tolerance < comm_data.best_value) no_improvement = 0;
        no_improvement_iteration = 0;
        comm_data.best_value = p.function_value;
        comm_data.best_infeasibility = p.infeasibility;
        for (int j = 0; j < dims; ++j) comm_data.best_position[j] = p.position[j];
    }
}

void update_best_function_value() {
    for (int i = 0; i < problem_data.amount_of_particles; ++i) update_best_function_value(i);
}

}  // namespace pso
