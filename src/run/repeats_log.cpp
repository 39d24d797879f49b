#include "run/repeats_log.h"

#include "program_version.h"
#include "run/arguments.h"
#include "run/method_codes.h"
#include "run/stopping.h"

namespace pso {

char f_repeats_output[NAME_LENGTH];
std::FILE* repeats_file = nullptr;

const char* ending_rule_name() {
    // Under methods 1 to 3 the budget ends a repeat whose own rule never fired.
    if (problem_data.stopping_method == evaluation_budget || repeat_stopped_on_budget) return "evaluation_budget";
    switch (problem_data.stopping_method) {
        case absolute_tolerance: return "absolute_tolerance";
        case inertia_limit: return "inertia_limit";
        case no_improvement_limit: return "no_improvement_limit";
        default: return "evaluation_budget";
    }
}

void write_repeat_line() {
    const run_record& r = result[problem_iteration];
    // One call a line: an interrupt, taken between repeats, leaves whole lines.
    std::fprintf(repeats_file, "%s %s %i %i %i %.17g %i %s\n", program_name(), project_version, test_problem,
                 problem_iteration + 1, r.evaluations, r.fitness, r.converged == 1 ? 1 : 0, ending_rule_name());
}

namespace {

class repeats_summary_writer final : public output_writer {
public:
    void repeat_done() override { write_repeat_line(); }
};

repeats_summary_writer the_repeats_writer;

}  // namespace

output_writer& repeats_writer() { return the_repeats_writer; }

}  // namespace pso
