/*
 * Turns each ended repeat into one line of the repeats stream. The writer at the end acts in
 * repeat_done, which passes the run to the line function; that joins the repeat's record with the
 * name of the rule that ended it.
 */
#include "run/repeats_log.h"

#include "program_version.h"
#include "run/arguments.h"
#include "run/method_codes.h"
#include "run/stopping.h"

namespace pso {

char f_repeats_output[NAME_LENGTH];
std::FILE* repeats_file = nullptr;

const char* ending_rule_name(int stopping_method, bool stopped_on_budget) {
    // Under methods 1 to 3 the budget ends a repeat whose own rule never fired.
    if (stopping_method == evaluation_budget || stopped_on_budget) return "evaluation_budget";
    switch (stopping_method) {
        case absolute_tolerance: return "absolute_tolerance";
        case inertia_limit: return "inertia_limit";
        case no_improvement_limit: return "no_improvement_limit";
        default: return "evaluation_budget";
    }
}

// Must run before the loop moves problem_iteration on, since that index picks the record: at 0 it
// reads result[0] and prints repeat 1. The %.17g lets the fitness read back as the same double.
void write_repeat_line(const run_view& run) {
    const run_state& state = run.state;
    const run_record& r = state.result[static_cast<std::size_t>(state.problem_iteration)];
    // One call a line: an interrupt, taken between repeats, leaves whole lines.
    std::fprintf(repeats_file, "%s %s %i %i %i %.17g %i %s\n", program_name(), project_version, state.test_problem,
                 state.problem_iteration + 1, r.evaluations, r.fitness, r.converged == 1 ? 1 : 0,
                 ending_rule_name(run.problem.stopping_method, state.repeat_stopped_on_budget));
}

namespace {

class repeats_summary_writer final : public output_writer {
public:
    void repeat_done(const run_view& run) override { write_repeat_line(run); }
};

repeats_summary_writer the_repeats_writer;

}  // namespace

output_writer& repeats_writer() { return the_repeats_writer; }

}  // namespace pso
