#include "swarm/evaluation.h"

#include <cstdio>

#include "problems/catalogue.h"
#include "problems/evaluation_journal.h"
#include "problems/external_evaluator.h"
#include "problems/objective_functions.h"
#include "run/evaluation_count.h"
#include "run/output_writer.h"
#include "run/program_profile.h"
#include "run/settings_records.h"
#include "swarm/thread_count.h"
#include "swarm/thread_pool.h"

namespace pso {

evaluation_record evaluate_particle(int i) {
    return evaluate_problem(run_suite(run_settings()), problem_data.problem_number, problem_data.problem_dimensions,
                            particle[i].position, i, executable_filename, verbose_level);
}

void keep_evaluation(int i, const evaluation_record& evaluation) {
    particle[i].function_value = evaluation.value;
    particle[i].infeasibility = evaluation.infeasibility;
}

void count_kept_evaluation(int i) {
    function_result = {particle[i].function_value, particle[i].infeasibility};
    count_evaluation();
    announce_evaluation(particle[i].position, particle[i].function_value, particle[i].infeasibility);
}

void flag_violation(int i) {
    particle_record& p = particle[i];
    p.constraint_violated = p.infeasibility > problem_data.allowable_infeasability ? 1 : 0;
}

void report_violation(int i) {
    if (particle[i].constraint_violated != 0) std::printf("\nconstraints violated = %f", particle[i].infeasibility);
}

void evaluate_swarm() {
    const int count = problem_data.amount_of_particles;
    // The evaluations of a whole-swarm pass are independent and draw no
    // random numbers, so slow external evaluators may run side by side.
    if (running_program().evaluates_side_by_side && is_external_problem(run_settings(), problem_data.problem_number) && parallel_evaluations > 1 && count > 1) {
        static double values[MAX_PARTICLES];
        evaluate_external_batch(problem_data.problem_dimensions, particle, count, executable_filename,
                                parallel_evaluations, values);
        for (int i = 0; i < count; ++i) keep_evaluation(i, {values[i], 0.0});
    } else if (const int threads = built_in_threads(count); threads > 1) {
        // The built-in forms print nothing and touch no global: each thread
        // keeps its particles' evaluations, counted in order afterwards.
        auto evaluate = [](int i) { keep_evaluation(i, evaluate_particle(i)); };
        for_each_index(threads, count, evaluate);
    } else {
        for (int i = 0; i < count; ++i) {
            keep_evaluation(i, evaluate_particle(i));
            count_kept_evaluation(i);
        }
        // Problem 21's records of the pass reach the disk together.
        sync_evaluation_journal();
        return;
    }
    for (int i = 0; i < count; ++i) count_kept_evaluation(i);
}

void update_particle_function_value() {
    evaluate_swarm();
    for (int i = 0; i < problem_data.amount_of_particles; ++i) {
        flag_violation(i);
        report_violation(i);
    }
}

void update_particle_function_value(int i) {
    keep_evaluation(i, evaluate_particle(i));
    count_kept_evaluation(i);
    // A sweep of P particle steps is freerun_pso's batch of records.
    if (i == problem_data.amount_of_particles - 1) sync_evaluation_journal();
    flag_violation(i);
    report_violation(i);
}

}  // namespace pso
