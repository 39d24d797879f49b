/*
 * Decides after a pass whether a repeat is over and stores its outcome. end_repeat_if_due gets a
 * verdict from judge_repeat, which works on its stop_inputs alone, and changes the run's state
 * only when that verdict ends the repeat. set_tolerance must come before the inputs are gathered,
 * because stop_inputs_of copies the band it leaves in target_value.
 */
#include "run/stopping.h"

#include <cmath>
#include <cstdlib>

#include "run/method_codes.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "run/reports.h"

namespace pso {

namespace {

// The slot for problem_iteration, counted from 0, must already exist: nothing here grows result.
void record_repeat(int converged, const problem_record& problem, run_state& state) {
    run_record& r = state.result[static_cast<std::size_t>(state.problem_iteration)];
    r.converged = converged;
    const swarm_record& best = state.comm_data;
    r.evaluations = best.function_evaluations;
    r.infeasibility = best.best_infeasibility;
    r.fitness = best.best_value;
    for (int i = 0; i < problem.problem_dimensions; ++i) r.position[i] = best.best_position[i];
}

bool own_rule_fires(const stop_inputs& in) {
    switch (in.stopping_method) {
        case absolute_tolerance: return within_tolerance(in.best_value, in.solution_value, in.target_value);
        case inertia_limit: return in.inertia <= in.inertia_stop;
        case no_improvement_limit: return in.no_improvement >= in.no_improvement_stop;
        default: return false;
    }
}

}  // namespace

std::optional<double> tolerance_band(int tolerance_method, double tolerance, double solution_value) {
    switch (tolerance_method) {
        case 1: return tolerance;
        // The absolute value keeps the band positive for a negative optimum: 5 percent of -200
        // gives 10. An optimum of 0 gives a band of 0.
        case 2: return std::fabs((tolerance / 100) * solution_value);
        default: return std::nullopt;
    }
}

bool within_tolerance(double best_value, double solution_value, double target_value) {
    // One-sided: with optimum -200 and band 10, -190 passes and -189 fails, while anything below
    // -200 passes too.
    return best_value <= solution_value + target_value;
}

stop_verdict judge_repeat(const stop_inputs& in) {
    const bool budget_spent = in.evaluations >= in.max_function_evaluations;
    // Under this method, coming within tolerance early does not end the repeat; tolerance is
    // judged once the budget is spent.
    if (in.stopping_method == evaluation_budget) {
        if (!budget_spent) return {repeat_end::goes_on, false};
        return {repeat_end::budget_method, within_tolerance(in.best_value, in.solution_value, in.target_value)};
    }
    if (find_method(stopping_methods(), in.stopping_method) == nullptr) return {repeat_end::goes_on, false};
    // Tested before the budget, so a pass that meets both counts as converged.
    if (own_rule_fires(in)) return {repeat_end::own_rule, true};
    // Without this a rule the swarm never meets would run for ever.
    if (budget_spent) return {repeat_end::budget_spent, false};
    return {repeat_end::goes_on, false};
}

void set_tolerance(const problem_record& problem, swarm_record& record) {
    std::printf("\ntolerance method = %i", problem.tolerance_method);
    const std::optional<double> band =
        tolerance_band(problem.tolerance_method, problem.tolerance, problem.solution_value);
    // This call does not return, so the band holds a value below.
    if (!band) stop_on_tolerance_method();
    record.target_value = *band;
    std::printf("\ntolerance = %f", record.target_value);
    if (problem.tolerance_method == 2) std::printf("\nsolution value = %f", problem.solution_value);
}

void stop_on_tolerance_method() {
    std::printf("%s", running_program().tolerance_method_fault);
    std::exit(1);
}

bool end_repeat_if_due(const stop_inputs& in, const problem_record& problem, run_state& state) {
    const stop_verdict verdict = judge_repeat(in);
    if (verdict.end == repeat_end::goes_on) return false;
    state.found_solution_flag = 1;
    state.repeat_stopped_on_budget = verdict.end == repeat_end::budget_spent;
    record_repeat(verdict.converged ? 1 : 0, problem, state);
    // Counted before display_results is handed comm_data, so the total there includes this repeat.
    if (verdict.converged) ++state.comm_data.converged_runs;
    if (verdict.end == repeat_end::own_rule) display_results(problem, state.comm_data);
    return true;
}

}  // namespace pso
