/*
 * Runs the script's problems in nested loops: problems, then repeats, then single optimizer steps,
 * with one run_state carrying counters and results through every level. Each level does its own
 * work first and then announces the event to the output writers, which see the run through a
 * run_view. A repeat ends when the stopping test sets found_solution_flag, and pending interrupts
 * are acted on between steps, after each problem and before the run is closed.
 */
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

// Standard output is flushed before the progress line is refreshed, and the writers hear of the
// step before the stopping test, so the step that ends a repeat is announced too. The loop in
// run_repeat ignores the result and reads found_solution_flag from `state` instead.
bool run_step(optimizer& search, const run_view& run, run_state& state) {
    const step_report report = search.step();
    std::fflush(stdout);
    if (progress_shown) refresh_progress(run);
    announce_step_done(run);
    const stop_inputs in = stop_inputs_of(run.problem, state.comm_data, run.problem.stopping_method,
                                          report.evaluations, report.best_value, report.inertia, report.no_improvement);
    return end_repeat_if_due(in, run.problem, state);
}

namespace {

void run_repeat(optimizer& search, const run_view& run, run_state& state) {
    // These are left over from the repeat before: a flag still set would skip the step loop, and
    // an old count would use up part of this repeat's budget.
    state.found_solution_flag = 0;
    state.comm_data.function_evaluations = 0;
    state.repeat_stopped_on_budget = false;
    // The iteration counts from 0 and the reported repeat from 1: problem_iteration 2 is shown as
    // repeat 3 in the interrupt message.
    current_position = {state.test_problem, state.problem_iteration + 1};
    announce_repeat_started(run);

    search.place();
    announce_particles_placed(run);
    search.start();
    announce_start_state_done(run);

    while (state.found_solution_flag == 0) {
        stop_if_interrupted();
        run_step(search, run, state);
    }
    if (running_program().reports_budget_stop && state.repeat_stopped_on_budget)
        std::printf("\nstopped on max FE's, stopping method = %i", run.problem.stopping_method);
    announce_repeat_done(run);
    check_run_outputs();
}

// `problem` is the record `run` views, which the problem's load fills.
void run_problem(optimizer& search, const run_view& run, problem_record& problem, run_state& state) {
    load_problem(run.values, state.test_problem, problem);
    if (running_program().echoes_tolerance_method) std::printf("\ntolerance method = %i", problem.tolerance_method);
    set_tolerance(problem, state.comm_data);
    print_problemdata_screen(run.values, problem);
    search.start_problem(problem, state.comm_data);
    // One record per repeat; those of an earlier problem with more repeats
    // stay as they are.
    if (problem.problem_repeats > 0 && state.result.size() < static_cast<std::size_t>(problem.problem_repeats))
        state.result.resize(static_cast<std::size_t>(problem.problem_repeats));
    announce_problem_started(run);
    for (state.problem_iteration = 0; state.problem_iteration < problem.problem_repeats; ++state.problem_iteration)
        run_repeat(search, run, state);
    announce_repeats_done(run);
    // start_time is set once per run, so this is the time since the program started, not the
    // problem's own: with two problems of 10 s each, the second gets about 20.
    state.wall_clock_time = static_cast<int>(std::time(nullptr) - state.start_time);
    summarize_problem(problem, state);
    announce_problem_done(run);
    end_problem_results(problem, state);
    if (is_external_problem(run.values, state.test_problem)) finish_external_problem(state.test_problem);
    flush_run_outputs();
    stop_if_interrupted();
}

}  // namespace

void run_problems(const settings& values, std::FILE* script, optimizer& search, std::time_t started) {
    run_state state;
    state.start_time = started;
    // The script's fields stay for the whole run; each problem's load fills
    // the rest and leaves what it does not set as the problem before left it.
    problem_record problem = problem_record_of(values);
    const run_view run{values, problem, state, search};
    // Lets end_interrupted_run print the current evaluation count. It points into the local
    // `state`, so it must be cleared before this function returns.
    running_swarm_record = &state.comm_data;
    open_run_outputs(run, script);

    start_progress();
    // Seeded once, ahead of the problem loop, so later problems do not restart the sequence.
    seed_random(static_cast<unsigned>(values.random_seed));
    std::printf("\nRandom seed = %i\n", values.random_seed);

    for (state.test_problem = values.first_problem; state.test_problem <= values.last_problem; ++state.test_problem) {
        run_problem(search, run, problem, state);
        // A last problem at the top of the int range: the count must not wrap.
        if (state.test_problem == values.last_problem) break;
    }
    end_progress();

    stop_if_interrupted();
    announce_run_done(run, script);
    close_run_outputs();
    // Saved before the pointer is cleared, because an interrupt after this point reports this
    // count instead.
    evaluations_after_run = state.comm_data.function_evaluations;
    running_swarm_record = nullptr;
}

}  // namespace pso
