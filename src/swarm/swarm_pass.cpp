/*
 * Runs one pass of the whole swarm, on the calling thread alone or spread over several. The
 * threaded path splits by whether the rule can take its draws ready made, and then by whether
 * moves draw too. Work on a particle's own fields goes to the threads, and the shared counts,
 * messages and bests follow on the caller in particle order.
 */
#include "swarm/swarm_pass.h"

#include "run/records.h"
#include "swarm/bests.h"
#include "swarm/draw_plan.h"
#include "swarm/evaluation.h"
#include "swarm/neighbourhood.h"
#include "swarm/position.h"
#include "swarm/random.h"
#include "swarm/swarm_state.h"
#include "swarm/thread_count.h"
#include "swarm/thread_pool.h"
#include "swarm/velocity.h"
#include "swarm/velocity_rule.h"

namespace pso {
namespace {

// Particle i's evaluation and what is its own of the best update.
void evaluate_own(swarm_state& swarm, const problem_record& problem, int i) {
    // The value is stored first, as the two calls after it get only the index and work from what
    // the particle holds.
    keep_evaluation(swarm, i, evaluate_particle(swarm, problem, i));
    flag_violation(swarm, problem, i);
    update_personal_best(swarm, problem, i);
}

// A rule whose draws vary in number (rejections, a coin before a draw)
// cannot be planned ahead: its updates run here in particle order, and
// only the moves and evaluations go to the threads.
void pass_of_varying_draws(swarm_state& swarm, const problem_record& problem, int threads) {
    const int count = problem.amount_of_particles;
    // All velocities are finished before any evaluation, so a rule that reads other particles'
    // personal bests, as the fully informed one does, sees them as they stood before this pass.
    update_particle_velocity(swarm, problem);
    if (position_update_draws(problem)) {
        update_particle_position(swarm, problem);
        auto evaluate = [&swarm, &problem](int i) { evaluate_own(swarm, problem, i); };
        for_each_index(threads, count, evaluate);
    } else {
        auto step = [&swarm, &problem](int i) {
            update_particle_position(swarm, problem, i);
            evaluate_own(swarm, problem, i);
        };
        for_each_index(threads, count, step);
    }
}

void pass_of_planned_draws(swarm_state& swarm, const problem_record& problem, int threads, const update_rule& rule) {
    pass_draws& pass = swarm.draws;
    const int count = problem.amount_of_particles;
    // The classic rule in 10 dimensions takes 20 draws per particle, so 40 particles take 800.
    const int per_particle = rule.fixed_draws(problem.problem_dimensions);
    const draw_plan* plan = nullptr;
    const int* fallback = nullptr;
    if (use_own_generator) {
        plan = &plan_of_pass(pass.plans, current_random_state(), per_particle, count, threads);
        // The generator moves past the pass's velocity draws at once, so moves that draw continue
        // from where a one-thread pass would.
        set_random_state(plan->end);
    } else {
        // Particle i's draws start at i * per_particle: with 20 each, particle 3 reads from 60.
        // The cast makes the product a size_t one.
        pass.made.resize(static_cast<std::size_t>(count) * per_particle);
        for (int& draw : pass.made) draw = next_random();
        fallback = pass.made.data();
    }
    auto accelerate = [&swarm, &problem, plan, fallback, per_particle](int i) {
        if (plan == nullptr) {
            update_particle_velocity(swarm, problem, i, fallback + i * per_particle);
            return;
        }
        // Each call has its own buffer, so threads share none. It holds two draws per dimension,
        // and fixed_draws must not ask for more.
        int made[2 * MAX_DIMENSIONS];
        particle_draws(*plan, i, made);
        update_particle_velocity(swarm, problem, i, made);
    };
    // Meanwhile this thread plans the next pass from where the sequence
    // then stands, which holds unless something draws in between.
    random_state next_start{};
    // Captures next_start by reference because it is filled in only below, before the threads are
    // started.
    auto plan_next = [&pass, &next_start, per_particle, count, threads] {
        if (use_own_generator) plan_next_pass(pass.plans, next_start, per_particle, count, threads);
    };
    if (position_update_draws(problem)) {
        for_each_index(threads, count, accelerate);
        update_particle_position(swarm, problem);
        // The moves may have drawn, so the next pass's starting point is known only now.
        if (use_own_generator) next_start = current_random_state();
        auto evaluate = [&swarm, &problem](int i) { evaluate_own(swarm, problem, i); };
        for_each_index(threads, count, evaluate, plan_next);
    } else {
        // Nothing draws after the velocities here, so the next pass is expected to start at this
        // plan's end.
        if (plan != nullptr) next_start = plan->end;
        auto step = [&swarm, &problem, &accelerate](int i) {
            accelerate(i);
            update_particle_position(swarm, problem, i);
            evaluate_own(swarm, problem, i);
        };
        for_each_index(threads, count, step, plan_next);
    }
}

void threaded_pass(swarm_state& swarm, const problem_record& problem, int threads) {
    const update_rule& rule = rule_in_use(swarm.values);
    if (rule.update_from == nullptr)
        pass_of_varying_draws(swarm, problem, threads);
    else
        pass_of_planned_draws(swarm, problem, threads, rule);
    const int count = problem.amount_of_particles;
    // Separate loops keep the stages of the one-thread pass: the whole swarm is counted and
    // reported before the first shared best changes.
    for (int i = 0; i < count; ++i) count_kept_evaluation(swarm, i);
    for (int i = 0; i < count; ++i) report_violation(swarm, i);
    for (int i = 0; i < count; ++i) update_shared_bests(swarm, problem, i);
}

}  // namespace

void update_swarm(swarm_state& swarm, const problem_record& problem) {
    const int count = problem.amount_of_particles;
    if (const int threads = built_in_threads(*swarm.problems, problem, swarm.values.parallel_evaluations, count);
        threads > 1) {
        threaded_pass(swarm, problem, threads);
        return;
    }
    // Each stage covers the whole swarm before the next begins, so a best found in this pass
    // steers only from the next one on.
    update_particle_velocity(swarm, problem);
    update_particle_position(swarm, problem);
    update_particle_function_value(swarm, problem);
    update_best_function_value(swarm, problem);
}

}  // namespace pso
