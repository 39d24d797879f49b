#pragma once
// An output file's writer observes the run: the run loop announces what has
// happened and knows no file; each writer writes its own files from the
// view of the run each event hands it (run_state.h). A writer hears only
// the events it overrides; the two that come many times a repeat (an
// evaluation, an iteration or particle step) reach only the writers that
// said, when the repeat began, that they listen to them.
#include <cstdio>

#include "run/run_state.h"

namespace pso {

class output_writer {
public:
    // Every file of the table is open; `script` is the open script.
    virtual void run_started(const run_view& /*run*/, std::FILE* /*script*/) {}
    // The problem is loaded and echoed, before its first repeat.
    virtual void problem_started(const run_view& /*run*/) {}
    // Before the particles are placed.
    virtual void repeat_started(const run_view& /*run*/) {}
    // The particles stand where the repeat starts them.
    virtual void particles_placed(const run_view& /*run*/) {}
    // The start state is complete, before the first iteration.
    virtual void start_state_done(const run_view& /*run*/) {}
    // Asked once per repeat, after repeat_started.
    virtual bool hears_evaluations() const { return false; }
    // The evaluation just counted, the repeat's `evaluation`th: at `x` to
    // `value`, with `infeasibility`. Counted deep in a step, where no view
    // is at hand: a writer that listens keeps what it needs of the view
    // from repeat_started.
    virtual void evaluation_done(const double* /*x*/, double /*value*/, double /*infeasibility*/,
                                 int /*evaluation*/) {}
    // Asked once per repeat, after repeat_started.
    virtual bool hears_steps() const { return false; }
    // After each iteration (lockstep_pso) or particle step (freerun_pso),
    // before the stopping test.
    virtual void step_done(const run_view& /*run*/) {}
    // The repeat has ended and its record is complete.
    virtual void repeat_done(const run_view& /*run*/) {}
    // The problem's last repeat has ended, before its statistics.
    virtual void repeats_done(const run_view& /*run*/) {}
    // The problem's statistics are computed and reported on the console.
    virtual void problem_done(const run_view& /*run*/) {}
    // The last problem is done, before the files are closed.
    virtual void run_done(const run_view& /*run*/, std::FILE* /*script*/) {}
    // An interrupt ends the run: what is open is made whole before the
    // files are synced. Reached from wherever the interrupt is taken, with
    // no view: a writer ends what it holds itself.
    virtual void interrupted() {}

protected:
    ~output_writer() = default;
};

// The run loop's announcements, each to the writers of the files the run
// makes, in the order of the table of output files.
void announce_run_started(const run_view& run, std::FILE* script);
void announce_problem_started(const run_view& run);
void announce_repeat_started(const run_view& run);
void announce_particles_placed(const run_view& run);
void announce_start_state_done(const run_view& run);
void announce_repeat_done(const run_view& run);
void announce_repeats_done(const run_view& run);
void announce_problem_done(const run_view& run);
void announce_run_done(const run_view& run, std::FILE* script);
void announce_interrupt();

// The writers that listen to the frequent events in this repeat.
// Process-wide with the open files they write: an evaluation is announced
// from wherever it is counted, the interrupt's path included.
struct frequent_listeners {
    static constexpr int capacity = 16;
    output_writer* writers[capacity];
    int count = 0;
};
extern frequent_listeners step_listeners;
extern frequent_listeners evaluation_listeners;

inline void announce_step_done(const run_view& run) {
    for (int i = 0; i < step_listeners.count; ++i) step_listeners.writers[i]->step_done(run);
}

// Costs a test of a count when no writer listens.
inline void announce_evaluation(const double* x, double value, double infeasibility, int evaluation) {
    if (evaluation_listeners.count != 0) [[unlikely]]
        for (int i = 0; i < evaluation_listeners.count; ++i)
            evaluation_listeners.writers[i]->evaluation_done(x, value, infeasibility, evaluation);
}

}  // namespace pso
