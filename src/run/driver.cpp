#include "run/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "problems/bounds_file.h"
#include "problems/catalogue.h"
#include "problems/evaluation_journal.h"
#include "problems/external_evaluator.h"
#include "run/harness.h"
#include "run/input_files.h"
#include "run/interrupts.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "run/startup_checks.h"
#include "script/diagnostics.h"
#include "script/script_keywords.h"
#include "swarm/swarm_optimizer.h"

namespace pso {

start_up start_up_checks() {
    const input_file opened = open_regular_input("script2");
    std::FILE* script = opened.file;
    if (script == nullptr) {
        std::printf("\a\nCould not open input script file \n");
        report_input_refusal("script2", opened);
        std::exit(1);
    }
    refuse_oversized_script(script);
    const script_scan scan = scan_script(read_script_text(script));
    print_diagnostics(scan.diagnostics);
    const settings values = read_inputfile(script);
    check_script_limits(values);
    check_script_sizes(values);
    use_external_bounds(load_external_bounds(values));
    load_evaluation_journal(values, script);
    use_evaluator_options(evaluator_options_of(values));
    const std::vector<later_stop> stops = find_later_stops(values);
    const std::vector<diagnostic> value_warnings = check_script_values(values, scan, stops);
    print_diagnostics(value_warnings);
    const bool stops_later =
        std::any_of(value_warnings.begin(), value_warnings.end(), [](const diagnostic& d) { return d.fatal; });
    start_up checked{script, stops_later, {}, values};
    if (!stops.empty() && stops.front().at_run_start) checked.stop_at_run_start = stops.front();
    return checked;
}

int run_program() {
    // The wall-clock lines count from here.
    const std::time_t started = std::time(nullptr);
    // Until the output files exist there is nothing to finish: an interrupt
    // during the start-up (a long script takes seconds to check) ends the
    // program at once, by the signal's own action.
    const start_up checked = start_up_checks();
    std::FILE* script = checked.script;
    catch_interrupts();
    // A run that would stop before its first result leaves the files of the
    // run before it as they are.
    if (checked.stop_at_run_start) stop_on(checked.values, *checked.stop_at_run_start);
    hold_evaluation_journal();
    run_problems(checked.values, script, *make_swarm_optimizer(running_program().update_order, checked.values), started);
    std::fclose(script);
    std::printf("\nOutput files closed\n");
    // The run is complete; an interrupt that came during its last steps
    // still ends it, so that whoever sent it sees it taken.
    std::fflush(stdout);
    stop_if_interrupted();
    return 0;
}

}  // namespace pso
