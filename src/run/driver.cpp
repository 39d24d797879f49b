#include "run/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "problems/bounds_file.h"
#include "problems/catalogue.h"
#include "problems/evaluation_journal.h"
#include "problems/external_evaluator.h"
#include "run/input_files.h"
#include "run/interrupts.h"
#include "run/output_check.h"
#include "run/output_files.h"
#include "run/program_profile.h"
#include "run/progress.h"
#include "run/records.h"
#include "run/reports.h"
#include "run/settings_records.h"
#include "run/startup_checks.h"
#include "run/stopping.h"
#include "script/diagnostics.h"
#include "script/script_keywords.h"
#include "swarm/bests.h"
#include "swarm/evaluation.h"
#include "swarm/neighbourhood.h"
#include "swarm/placement.h"
#include "swarm/position.h"
#include "swarm/random.h"
#include "swarm/schedules.h"
#include "swarm/start_state.h"
#include "swarm/swarm_pass.h"
#include "swarm/velocity.h"

namespace pso {
int next_particle_index(int p, int particles) { return p == particles - 1 ? 0 : p + 1; }

namespace {

// The order is a template argument: a repeat chooses it once, and the
// steps of its loop test nothing.
template <UpdateOrder order>
void iterate_in(int& craziness_counter, int p) {
    if (use_craziness == 1 && craziness_counter > craziness_period) {
        initialize_particle_velocities();
        craziness_counter = 0;
    }
    ++craziness_counter;
    ++no_improvement_iteration;
    ++no_improvement;
    before_velocity_update();
    if constexpr (order == UpdateOrder::whole_swarm) {
        update_swarm();
        update_inertia_max_velocity();
    } else {
        update_particle_velocity(p);
        update_particle_position(p);
        update_particle_function_value(p);
        update_best_function_value(p);
        update_inertia_max_velocity(p);
    }
    std::fflush(stdout);
    if (progress_shown) refresh_progress();
    announce_step_done();
    check_for_stop(problem_data.stopping_method);
}

void iterate_whole_swarm(int& craziness_counter) {
    while (found_solution_flag == 0) {
        stop_if_interrupted();
        iterate_in<UpdateOrder::whole_swarm>(craziness_counter, 0);
    }
}

void iterate_per_particle(int& craziness_counter) {
    int p = 0;
    while (found_solution_flag == 0) {
        stop_if_interrupted();
        p = next_particle_index(p, problem_data.amount_of_particles);
        iterate_in<UpdateOrder::per_particle>(craziness_counter, p);
    }
}

}  // namespace

void iterate(int& craziness_counter, int p) {
    switch (running_program().update_order) {
        case UpdateOrder::whole_swarm: return iterate_in<UpdateOrder::whole_swarm>(craziness_counter, p);
        case UpdateOrder::per_particle: return iterate_in<UpdateOrder::per_particle>(craziness_counter, p);
    }
}

namespace {

void run_repeat() {
    const program_profile& program = running_program();
    found_solution_flag = 0;
    comm_data.function_evaluations = 0;
    int craziness_counter = 0;
    no_improvement_iteration = 0;
    no_improvement = 0;
    repeat_stopped_on_budget = false;
    current_position = {test_problem, problem_iteration + 1};
    announce_repeat_started();

    initialize_particle_positions();
    announce_particles_placed();
    initialize_particle_velocities();
    initialize_particle_inertia_values();
    initialize_particle_function_values();
    initialize_swarm_max_velocity();
    announce_start_state_done();

    switch (program.update_order) {
        case UpdateOrder::whole_swarm: iterate_whole_swarm(craziness_counter); break;
        case UpdateOrder::per_particle: iterate_per_particle(craziness_counter); break;
    }
    if (program.reports_budget_stop && repeat_stopped_on_budget)
        std::printf("\nstopped on max FE's, stopping method = %i", problem_data.stopping_method);
    announce_repeat_done();
    check_run_outputs();
}

void run_problem() {
    initialize_problem_set_variables(test_problem);
    if (running_program().echoes_tolerance_method)
        std::printf("\ntolerance method = %i", problem_data.tolerance_method);
    set_tolerance();
    print_problemdata_screen();
    announce_problem_started();
    for (problem_iteration = 0; problem_iteration < problem_data.problem_repeats; ++problem_iteration) run_repeat();
    announce_repeats_done();
    end_time = std::time(nullptr);
    wall_clock_time = static_cast<int>(end_time - start_time);
    summarize_problem();
    announce_problem_done();
    end_problem_results();
    if (is_external_problem(test_problem)) finish_external_problem();
    flush_run_outputs();
    stop_if_interrupted();
}

}  // namespace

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
    set_records_from(values);
    load_external_bounds(values);
    load_evaluation_journal(script);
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
    comm_data.converged_runs = 0;
    start_time = std::time(nullptr);
    // Until the output files exist there is nothing to finish: an interrupt
    // during the start-up (a long script takes seconds to check) ends the
    // program at once, by the signal's own action.
    const start_up checked = start_up_checks();
    std::FILE* script = checked.script;
    catch_interrupts();
    // A run that would stop before its first result leaves the files of the
    // run before it as they are.
    if (checked.stop_at_run_start) stop_on(*checked.stop_at_run_start);
    hold_evaluation_journal();
    open_run_outputs(script);

    start_progress();
    seed_random(static_cast<unsigned>(random_seed));
    std::printf("\nRandom seed = %i\n", random_seed);

    for (test_problem = first_problem; test_problem <= last_problem; ++test_problem) {
        run_problem();
        // A last problem at the top of the int range: the count must not wrap.
        if (test_problem == last_problem) break;
    }
    end_progress();

    stop_if_interrupted();
    announce_run_done(script);
    close_run_outputs();
    std::fclose(script);
    std::printf("\nOutput files closed\n");
    // The run is complete; an interrupt that came during its last steps
    // still ends it, so that whoever sent it sees it taken.
    std::fflush(stdout);
    stop_if_interrupted();
    return 0;
}

}  // namespace pso
