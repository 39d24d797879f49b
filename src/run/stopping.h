#pragma once
// When a repeat is over, and what it achieved.
#include <optional>

#include "run/records.h"
#include "run/run_state.h"

namespace pso {

// The rules themselves, on the values they read.

// The absolute tolerance band: tolerance_method 1 takes `tolerance` as it
// is, 2 as a percentage of the known optimum; nothing for another method.
std::optional<double> tolerance_band(int tolerance_method, double tolerance, double solution_value);

// The swarm best lies within the band above the known optimum (a value that
// is not a number never does).
bool within_tolerance(double best_value, double solution_value, double target_value);

// What the stopping rules read after a pass.
struct stop_inputs {
    int stopping_method;
    int evaluations;
    int max_function_evaluations;
    double best_value;
    double solution_value;
    double target_value;
    double inertia;  // particle 0's
    double inertia_stop;
    int no_improvement;
    int no_improvement_stop;
};

// How a pass ends its repeat, if it does.
enum class repeat_end {
    goes_on,
    own_rule,       // methods 1 to 3: the rule is met; converged, reported on the console
    budget_method,  // method 4: the budget is spent; converged when within tolerance
    budget_spent,   // methods 1 to 3: the budget is spent before the rule is met; not converged
};
struct stop_verdict {
    repeat_end end;
    bool converged;
};
stop_verdict judge_repeat(const stop_inputs& in);

// The run's stopping rules, on the problem and the harness's state.

// Turns the problem's tolerance into the absolute band target_value of the
// run's swarm record `record`.
void set_tolerance(const problem_record& problem, swarm_record& record);

// The message of a tolerance method other than 1 and 2, and exit status 1.
[[noreturn]] void stop_on_tolerance_method();

// What the rules read after a pass of `problem` that made `evaluations` and
// stands at `best_value`, the swarm's inertia being `inertia`,
// `no_improvement` steps since the best last improved; the band from the
// run's swarm record `record`.
inline stop_inputs stop_inputs_of(const problem_record& problem, const swarm_record& record, int stopping_method,
                                  int evaluations, double best_value, double inertia, int no_improvement) {
    return {stopping_method, evaluations, problem.max_function_evaluations, best_value, problem.solution_value,
            record.target_value, inertia, problem.inertia_stop, no_improvement, problem.no_improvement_stop};
}
// Ends the repeat when `in` calls for it, and records it from the run's
// swarm record into `state`'s record of its repeat: true when it did.
bool end_repeat_if_due(const stop_inputs& in, const problem_record& problem, run_state& state);

}  // namespace pso
