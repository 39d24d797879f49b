#include "swarm/swarm_pass.h"

#include "run/records.h"
#include "swarm/bests.h"
#include "swarm/draw_plan.h"
#include "swarm/evaluation.h"
#include "swarm/neighbourhood.h"
#include "swarm/position.h"
#include "swarm/random.h"
#include "swarm/thread_count.h"
#include "swarm/thread_pool.h"
#include "swarm/velocity.h"
#include "swarm/velocity_rule.h"

namespace pso {
namespace {

// Particle i's evaluation and what is its own of the best update.
void evaluate_own(int i) {
    keep_evaluation(i, evaluate_particle(i));
    flag_violation(i);
    update_personal_best(i);
}

// A rule whose draws vary in number (rejections, a coin before a draw)
// cannot be planned ahead: its updates run here in particle order, and
// only the moves and evaluations go to the threads.
void pass_of_varying_draws(const swarm_neighbourhoods& hood, int threads) {
    const int count = problem_data.amount_of_particles;
    update_particle_velocity(hood);
    if (position_update_draws()) {
        update_particle_position();
        auto evaluate = [](int i) { evaluate_own(i); };
        for_each_index(threads, count, evaluate);
    } else {
        auto step = [](int i) {
            update_particle_position(i);
            evaluate_own(i);
        };
        for_each_index(threads, count, step);
    }
}

void pass_of_planned_draws(const swarm_neighbourhoods& hood, pass_draws& pass, int threads,
                           const update_rule& rule) {
    const int count = problem_data.amount_of_particles;
    const int per_particle = rule.fixed_draws(problem_data.problem_dimensions);
    const draw_plan* plan = nullptr;
    const int* fallback = nullptr;
    if (use_own_generator) {
        plan = &plan_of_pass(pass.plans, current_random_state(), per_particle, count, threads);
        set_random_state(plan->end);
    } else {
        pass.made.resize(static_cast<std::size_t>(count) * per_particle);
        for (int& draw : pass.made) draw = next_random();
        fallback = pass.made.data();
    }
    auto accelerate = [&hood, plan, fallback, per_particle](int i) {
        if (plan == nullptr) {
            update_particle_velocity(hood, i, fallback + i * per_particle);
            return;
        }
        int made[2 * MAX_DIMENSIONS];
        particle_draws(*plan, i, made);
        update_particle_velocity(hood, i, made);
    };
    // Meanwhile this thread plans the next pass from where the sequence
    // then stands, which holds unless something draws in between.
    random_state next_start{};
    auto plan_next = [&pass, &next_start, per_particle, count, threads] {
        if (use_own_generator) plan_next_pass(pass.plans, next_start, per_particle, count, threads);
    };
    prepare_velocity_update();
    if (position_update_draws()) {
        for_each_index(threads, count, accelerate);
        update_particle_position();
        if (use_own_generator) next_start = current_random_state();
        auto evaluate = [](int i) { evaluate_own(i); };
        for_each_index(threads, count, evaluate, plan_next);
    } else {
        if (plan != nullptr) next_start = plan->end;
        auto step = [&accelerate](int i) {
            accelerate(i);
            update_particle_position(i);
            evaluate_own(i);
        };
        for_each_index(threads, count, step, plan_next);
    }
}

void threaded_pass(swarm_neighbourhoods& hood, pass_draws& pass, int threads) {
    const update_rule& rule = rule_in_use();
    if (rule.update_from == nullptr)
        pass_of_varying_draws(hood, threads);
    else
        pass_of_planned_draws(hood, pass, threads, rule);
    const int count = problem_data.amount_of_particles;
    for (int i = 0; i < count; ++i) count_kept_evaluation(i);
    for (int i = 0; i < count; ++i) report_violation(i);
    for (int i = 0; i < count; ++i) update_shared_bests(hood, i);
}

}  // namespace

void update_swarm(swarm_neighbourhoods& hood, pass_draws& draws) {
    if (const int threads = built_in_threads(problem_data.amount_of_particles); threads > 1) {
        threaded_pass(hood, draws, threads);
        return;
    }
    update_particle_velocity(hood);
    update_particle_position();
    update_particle_function_value();
    update_best_function_value(hood);
}

}  // namespace pso
