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

}  // namespace

int built_in_threads(int count) {
    const int problem = problem_data.problem_number;
    if (!lockstep || parallel_evaluations <= 1 || problem < 1 || problem > last_built_in_problem) return 1;
    const long cost = static_cast<long>(count) * evaluation_cost(problem, problem_data.problem_dimensions);
    const long worth = cost / least_cost_per_thread;
    int threads = parallel_evaluations < count ? parallel_evaluations : count;
    if (worth < threads) threads = static_cast<int>(worth);
    return threads < 1 ? 1 : threads;
}

namespace {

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
    const evaluation_record evaluation = evaluate_built_in(i);
    p.function_value = evaluation.value;
    p.infeasibility = evaluation.infeasibility;
    p.constraint_violated = p.infeasibility > problem_data.allowable_infeasability ? 1 : 0;
    pass_results[i] = {evaluation, p.constraint_violated};
    update_personal_best(i);
}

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
    // Every velocity draw of the pass is taken first, in the order of the
    // particle-by-particle updates; after that each particle's velocity,
    // move, evaluation and personal best touch nothing but the particle
    // itself. Meanwhile this thread makes the next pass's draws ahead.
    static int spare_draws[MAX_PARTICLES * 2 * MAX_DIMENSIONS];
    const int per_particle = 2 * problem_data.problem_dimensions;
    const int drawn = count * per_particle;
    const int* draws = take_random_integers(drawn, spare_draws);
    auto make_ahead = [drawn] { make_random_integers_ahead(drawn); };
    prepare_velocity_update();
    if (position_update_draws()) {
        // Respawn draws as particles leave the bounds: the moves stay in order.
        auto accelerate = [draws, per_particle](int i) { update_particle_velocity(i, draws + i * per_particle); };
        for_each_index(threads, count, accelerate);
        update_particle_position();
        auto evaluate = [](int i) { evaluate_and_keep_own_best(i); };
        for_each_index(threads, count, evaluate, make_ahead);
    } else {
        auto step = [draws, per_particle](int i) {
            update_particle_velocity(i, draws + i * per_particle);
            update_particle_position(i);
            evaluate_and_keep_own_best(i);
        };
        for_each_index(threads, count, step, make_ahead);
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
