/*
 * Evaluates particles and leaves each one's value, infeasibility and violation flag for the
 * updates of the bests to read. A whole-swarm pass runs as an external batch, on threads, or one
 * particle after another, and each way ends with the evaluations counted in index order on the
 * calling thread. Flagging comes after keeping, because the flag is derived from the kept
 * infeasibility.
 */
#include "swarm/evaluation.h"

#include <cstdio>

#include "problems/catalogue.h"
#include "problems/evaluation_journal.h"
#include "problems/external_evaluator.h"
#include "problems/objective_functions.h"
#include "run/evaluation_count.h"
#include "run/output_writer.h"
#include "run/program_profile.h"
#include "swarm/swarm_state.h"
#include "swarm/thread_count.h"
#include "swarm/thread_pool.h"

namespace pso {

evaluation_record evaluate_particle(const swarm_state& swarm, const problem_record& problem, int i) {
    return evaluate_problem(*swarm.problems, problem.problem_number, problem.problem_dimensions,
                            swarm.particles[i].position, i, swarm.values.executable_filename,
                            swarm.values.verbose_level);
}

void keep_evaluation(swarm_state& swarm, int i, const evaluation_record& evaluation) {
    particle_record& p = swarm.particles[i];
    p.function_value = evaluation.value;
    p.infeasibility = evaluation.infeasibility;
}

void count_kept_evaluation(const swarm_state& swarm, int i) {
    const particle_record& p = swarm.particles[i];
    swarm_record& record = *swarm.comm_data;
    // Counted before it is announced, because the announcement passes on the record's running
    // count.
    count_evaluation(record);
    announce_evaluation(p.position, p.function_value, p.infeasibility, record.function_evaluations);
}

void flag_violation(swarm_state& swarm, const problem_record& problem, int i) {
    particle_record& p = swarm.particles[i];
    // An infeasibility equal to the allowance still passes. The flag is rewritten at each
    // evaluation, so it describes the latest position and not the personal best.
    p.constraint_violated = p.infeasibility > problem.allowable_infeasability ? 1 : 0;
}

void report_violation(const swarm_state& swarm, int i) {
    const particle_record& p = swarm.particles[i];
    if (p.constraint_violated != 0) std::printf("\nconstraints violated = %f", p.infeasibility);
}

void evaluate_swarm(swarm_state& swarm, const problem_record& problem) {
    const int count = problem.amount_of_particles;
    const int parallel_evaluations = swarm.values.parallel_evaluations;
    // The evaluations of a whole-swarm pass are independent and draw no
    // random numbers, so slow external evaluators may run side by side.
    if (running_program().evaluates_side_by_side && swarm.problems->is_external(problem.problem_number) &&
        parallel_evaluations > 1 && count > 1) {
        double* values = swarm.batch_values;
        evaluate_external_batch(problem.problem_dimensions, swarm.particles.get(), count,
                                swarm.values.executable_filename, parallel_evaluations, values);
        // The batch hands back values only, so infeasibility is kept as zero, and a particle
        // evaluated this way is flagged only if the allowance is negative.
        for (int i = 0; i < count; ++i) keep_evaluation(swarm, i, {values[i], 0.0});
    } else if (const int threads = built_in_threads(*swarm.problems, problem, parallel_evaluations, count);
               threads > 1) {
        // The built-in forms print nothing and touch no global: each thread
        // keeps its particles' evaluations, counted in order afterwards.
        auto evaluate = [&swarm, &problem](int i) { keep_evaluation(swarm, i, evaluate_particle(swarm, problem, i)); };
        // Each index writes only its own particle, so the order in which threads finish does not
        // affect what is kept.
        for_each_index(threads, count, evaluate);
    } else {
        for (int i = 0; i < count; ++i) {
            keep_evaluation(swarm, i, evaluate_particle(swarm, problem, i));
            count_kept_evaluation(swarm, i);
        }
        // Problem 21's records of the pass reach the disk together.
        sync_evaluation_journal();
        // This branch has already counted its evaluations; going on to the loop below would count
        // them twice.
        return;
    }
    // Both parallel branches arrive here uncounted. Counting in index order gives each particle
    // the same evaluation number as a one-by-one pass would.
    for (int i = 0; i < count; ++i) count_kept_evaluation(swarm, i);
}

void update_particle_function_value(swarm_state& swarm, const problem_record& problem) {
    evaluate_swarm(swarm, problem);
    // Runs after the whole pass, so violation messages come out together in particle order,
    // however the evaluations were spread.
    for (int i = 0; i < problem.amount_of_particles; ++i) {
        flag_violation(swarm, problem, i);
        report_violation(swarm, i);
    }
}

void update_particle_function_value(swarm_state& swarm, const problem_record& problem, int i) {
    keep_evaluation(swarm, i, evaluate_particle(swarm, problem, i));
    // Counting reads the kept fields, so it must follow keep_evaluation. The flag is set last, and
    // the caller must not update the bests before this function returns, since they test that
    // flag.
    count_kept_evaluation(swarm, i);
    // A sweep of P particle steps is freerun_pso's batch of records.
    if (i == problem.amount_of_particles - 1) sync_evaluation_journal();
    flag_violation(swarm, problem, i);
    report_violation(swarm, i);
}

}  // namespace pso
