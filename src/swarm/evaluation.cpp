#include "swarm/evaluation.h"

#include <cstdio>

#include "problems/external_evaluator.h"
#include "problems/objective_functions.h"
#include "run/evaluation_count.h"
#include "run/records.h"

namespace pso {
namespace {

constexpr int external_problem = 21;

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
    for (int i = 0; i < count; ++i) evaluate_one(i);
}

void update_particle_function_value() {
    evaluate_swarm();
    for (int i = 0; i < problem_data.amount_of_particles; ++i) flag_violation(i);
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
