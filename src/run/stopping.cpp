#include "run/stopping.h"

#include <cmath>
#include <cstdlib>

#include "run/method_codes.h"
#include "run/records.h"
#include "run/reports.h"

namespace pso {

bool repeat_stopped_on_budget;

namespace {

void record_repeat(int converged) {
    run_record& r = result[problem_iteration];
    r.converged = converged;
    r.evaluations = comm_data.function_evaluations;
    r.infeasibility = comm_data.best_infeasibility;
    r.fitness = comm_data.best_value;
    for (int i = 0; i < problem_data.problem_dimensions; ++i) r.position[i] = comm_data.best_position[i];
}

bool own_rule_fires(int stopping_method) {
    switch (stopping_method) {
        case absolute_tolerance: return within_tolerance();
        case inertia_limit: return particle[0].inertia <= problem_data.inertia_stop;
        case no_improvement_limit: return no_improvement >= problem_data.no_improvement_stop;
        default: return false;
    }
}

}  // namespace

bool within_tolerance() { return comm_data.best_value <= problem_data.solution_value + comm_data.target_value; }

void set_tolerance() {
    std::printf("\ntolerance method = %i", problem_data.tolerance_method);
    switch (problem_data.tolerance_method) {
        case 1:
            comm_data.target_value = problem_data.tolerance;
            std::printf("\ntolerance = %f", comm_data.target_value);
            break;
        case 2:
            comm_data.target_value = std::fabs((problem_data.tolerance / 100) * problem_data.solution_value);
            std::printf("\ntolerance = %f", comm_data.target_value);
            std::printf("\nsolution value = %f", problem_data.solution_value);
            break;
        default:
            stop_on_tolerance_method();
    }
}

void stop_on_tolerance_method() {
    if constexpr (lockstep)
        std::printf("\nIncorrect tolerance method specification, aborting \n");
    else
        std::printf("\nIncorrect tolerance method specification !");
    std::exit(1);
}

bool check_for_stop(int stopping_method) {
    const bool budget_spent = comm_data.function_evaluations >= problem_data.max_function_evaluations;
    if (stopping_method == evaluation_budget) {
        if (!budget_spent) return false;
        found_solution_flag = 1;
        repeat_stopped_on_budget = false;
        const bool converged = within_tolerance();
        record_repeat(converged ? 1 : 0);
        if (converged) ++comm_data.converged_runs;
        return true;
    }
    if (find_method(stopping_methods(), stopping_method) == nullptr) return false;
    if (own_rule_fires(stopping_method)) {
        found_solution_flag = 1;
        repeat_stopped_on_budget = false;
        record_repeat(1);
        ++comm_data.converged_runs;
        display_results();
        return true;
    }
    if (budget_spent) {
        // Without this a rule the swarm never meets would run for ever.
        found_solution_flag = 1;
        repeat_stopped_on_budget = true;
        record_repeat(0);
        return true;
    }
    return false;
}

void check_for_stop(std::FILE* solution, int stopping_method) {
    if (check_for_stop(stopping_method)) write_outputfile(solution, problem_iteration);
}

}  // namespace pso
