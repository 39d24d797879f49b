#include "run/harness.h"

#include <cstdio>
#include <ctime>

#include "problems/suite.h"
#include "problems/external_evaluator.h"
#include "run/interrupts.h"
#include "run/output_check.h"
#include "run/output_files.h"
#include "run/program_profile.h"
#include "run/progress.h"
#include "run/records.h"
#include "run/reports.h"
#include "run/settings_records.h"
#include "run/stopping.h"
#include "script/script_keywords.h"
#include "swarm/random.h"

namespace pso {

bool run_step(optimizer& search) {
    const step_report report = search.step();
    std::fflush(stdout);
    if (progress_shown) refresh_progress();
    announce_step_done();
    return end_repeat_if_due(
        stop_inputs_of(problem_data.stopping_method, report.evaluations, report.best_value, report.inertia,
                       report.no_improvement));
}

namespace {

void run_repeat(optimizer& search) {
    found_solution_flag = 0;
    comm_data.function_evaluations = 0;
    repeat_stopped_on_budget = false;
    current_position = {test_problem, problem_iteration + 1};
    announce_repeat_started();

    search.place();
    announce_particles_placed();
    search.start();
    announce_start_state_done();

    while (found_solution_flag == 0) {
        stop_if_interrupted();
        run_step(search);
    }
    if (running_program().reports_budget_stop && repeat_stopped_on_budget)
        std::printf("\nstopped on max FE's, stopping method = %i", problem_data.stopping_method);
    announce_repeat_done();
    check_run_outputs();
}

void run_problem(optimizer& search) {
    load_problem(run_settings(), test_problem, problem_data);
    if (running_program().echoes_tolerance_method)
        std::printf("\ntolerance method = %i", problem_data.tolerance_method);
    set_tolerance();
    print_problemdata_screen();
    search.start_problem(problem_data);
    announce_problem_started();
    for (problem_iteration = 0; problem_iteration < problem_data.problem_repeats; ++problem_iteration)
        run_repeat(search);
    announce_repeats_done();
    end_time = std::time(nullptr);
    wall_clock_time = static_cast<int>(end_time - start_time);
    summarize_problem();
    announce_problem_done();
    end_problem_results();
    if (is_external_problem(run_settings(), test_problem)) finish_external_problem(test_problem);
    flush_run_outputs();
    stop_if_interrupted();
}

}  // namespace

void run_problems(const settings& values, std::FILE* script, optimizer& search) {
    open_run_outputs(script);

    start_progress();
    seed_random(static_cast<unsigned>(values.random_seed));
    std::printf("\nRandom seed = %i\n", values.random_seed);

    for (test_problem = values.first_problem; test_problem <= values.last_problem; ++test_problem) {
        run_problem(search);
        // A last problem at the top of the int range: the count must not wrap.
        if (test_problem == values.last_problem) break;
    }
    end_progress();

    stop_if_interrupted();
    announce_run_done(script);
    close_run_outputs();
}

}  // namespace pso
