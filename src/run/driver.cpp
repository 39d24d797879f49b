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
#include "run/diversity.h"
#include "run/field_logs.h"
#include "run/input_files.h"
#include "run/interrupts.h"
#include "run/output_check.h"
#include "run/program_profile.h"
#include "run/progress.h"
#include "run/records.h"
#include "run/repeats_log.h"
#include "run/reports.h"
#include "run/startup_checks.h"
#include "run/stopping.h"
#include "run/traces.h"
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
namespace {

// The prefix was checked against MAX_PREFIX_LENGTH, so every name fits.
void form_file_name(char* name, const char* suffix) {
    std::strcpy(name, output_prefix);
    std::strcat(name, suffix);
}

// The trace files take a line per iteration: large buffers keep the
// writes few. They are given here, since the C library takes the size of a
// buffer it allocates itself from the file system, not from setvbuf. The
// history file is read back for its copies at the end of every repeat, and
// each read fills the whole buffer: a smaller one keeps those reads short.
constexpr std::size_t parameter_buffer_size = 1 << 20;
constexpr std::size_t history_buffer_size = 1 << 16;
char parameter_buffer[parameter_buffer_size];
char history_buffer[history_buffer_size];

template <std::size_t N>
void give_buffer(std::FILE* file, char (&buffer)[N]) {
    std::setvbuf(file, buffer, _IOFBF, N);
}

std::FILE* open_or_exit(const char* name, const char* mode, const char* message) {
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) {
        stop_if_interrupted();  // an open that waited (a FIFO) and was cut short
        std::printf("%s", message);
        std::exit(1);
    }
    return file;
}

void open_output_files() {
    form_file_name(f_solution_output, ".solution");
    form_file_name(f_history_output, ".history");
    form_file_name(f_best_history_output, ".best_history");
    form_file_name(f_converged_history_output, ".converged_history");
    form_file_name(f_unconverged_history_output, ".unconverged_history");
    form_file_name(f_distance_output, ".distance");
    form_file_name(f_parameter_output, ".parameter");

    solution_file = open_or_exit(f_solution_output, "w", "\a\nCould not open solution output file \n");
    parameter_file =
        open_or_exit(f_parameter_output, "w", "\a\nCould not open parameter results output file \n");
    give_buffer(parameter_file, parameter_buffer);
    if (history_output == 1) {
        history_file = open_or_exit(f_history_output, "w+",
                                    "\a\nCould not open history output file for reading/writing\n");
        give_buffer(history_file, history_buffer);
        start_history_index(history_file);
        best_history_file = open_or_exit(f_best_history_output, "w",
                                         "\a\nCould not open best_history output file for writing\n");
        converged_history_file = open_or_exit(f_converged_history_output, "w",
                                              "\a\nCould not open converged_history output file for writing\n");
        unconverged_history_file = open_or_exit(f_unconverged_history_output, "w",
                                                "\a\nCould not open unconverged_history output file for writing\n");
    }
    distance_file = open_or_exit(f_distance_output, "w", "\a\nCould not open parameter results output file \n");
    form_file_name(f_diversity_output, ".diversity");
    if (diversity_output == 1) {
        diversity_file = std::fopen(f_diversity_output, "w");
        if (diversity_file == nullptr) {
            std::fprintf(stderr, "\nCould not open diversity output file %s for writing\n", f_diversity_output);
            std::exit(1);
        }
    }
    form_file_name(f_repeats_output, ".repeats");
    if (repeats_output == 1) {
        repeats_file = std::fopen(f_repeats_output, "w");
        if (repeats_file == nullptr) {
            stop_if_interrupted();
            std::fflush(stdout);
            std::fprintf(stderr, "\nCould not open repeats output file %s for writing\n", f_repeats_output);
            std::exit(1);
        }
    }
}

}  // namespace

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
    if (history_output == 1) write_history_value();
    if (parameter_output == 1) write_parameter_line();
    if (diversity_output == 1) write_diversity_after_step();
    check_for_stop(solution_file, problem_data.stopping_method);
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
    if (history_output == 1) write_history_start_marker();
    start_diversity_repeat();

    initialize_particle_positions();
    initialize_particle_velocities();
    initialize_particle_inertia_values();
    initialize_particle_function_values();
    initialize_swarm_max_velocity();

    if (program.traces_start_state) {
        if (parameter_output == 1) write_initial_positions_dump();
        if (history_output == 1) write_history_value();
    }
    switch (program.update_order) {
        case UpdateOrder::whole_swarm: iterate_whole_swarm(craziness_counter); break;
        case UpdateOrder::per_particle: iterate_per_particle(craziness_counter); break;
    }
    if (program.reports_budget_stop && repeat_stopped_on_budget)
        std::printf("\nstopped on max FE's, stopping method = %i", problem_data.stopping_method);
    if (history_output == 1) write_history_end_marker();
    if (diversity_output == 1) write_diversity_end_of_repeat(problem_iteration + 1);
    end_field_repeat();
    if (repeats_output == 1) write_repeat_line();
    check_run_outputs();
}

void run_problem() {
    initialize_problem_set_variables(test_problem);
    if (running_program().echoes_tolerance_method)
        std::printf("\ntolerance method = %i", problem_data.tolerance_method);
    set_tolerance();
    write_outputfile_header(solution_file);
    print_problemdata_screen();
    start_field_problem();
    for (problem_iteration = 0; problem_iteration < problem_data.problem_repeats; ++problem_iteration) run_repeat();
    end_field_problem();
    end_time = std::time(nullptr);
    wall_clock_time = static_cast<int>(end_time - start_time);
    report_problem_statistics(solution_file);
    if (is_external_problem(test_problem)) finish_external_problem();
    flush_run_outputs();
    stop_if_interrupted();
}

void close_output_files(std::FILE* script) {
    close_run_outputs();
    std::fclose(script);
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
    read_inputfile(script);
    check_script_limits();
    check_script_sizes();
    load_external_bounds();
    load_evaluation_journal(script);
    const std::vector<later_stop> stops = find_later_stops();
    const std::vector<diagnostic> value_warnings = check_script_values(scan, stops);
    print_diagnostics(value_warnings);
    const bool stops_later =
        std::any_of(value_warnings.begin(), value_warnings.end(), [](const diagnostic& d) { return d.fatal; });
    start_up checked{script, stops_later, {}};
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
    open_output_files();
    open_field_logs(script);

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
    copy_script(script, solution_file);
    close_output_files(script);
    std::printf("\nOutput files closed\n");
    // The run is complete; an interrupt that came during its last steps
    // still ends it, so that whoever sent it sees it taken.
    std::fflush(stdout);
    stop_if_interrupted();
    return 0;
}

}  // namespace pso
