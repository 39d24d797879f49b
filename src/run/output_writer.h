#pragma once
// An output file's writer observes the run: the run loop announces what has
// happened and knows no file; each writer writes its own files from the
// run's records when it hears of it. A writer hears only the events it
// overrides; the two that come many times a repeat (an evaluation, an
// iteration or particle step) reach only the writers that said, when the
// repeat began, that they listen to them.
#include <cstdio>

namespace pso {

class output_writer {
public:
    // Every file of the table is open; `script` is the open script.
    virtual void run_started(std::FILE* /*script*/) {}
    // The problem is loaded and echoed, before its first repeat.
    virtual void problem_started() {}
    // Before the particles are placed.
    virtual void repeat_started() {}
    // The particles stand where the repeat starts them.
    virtual void particles_placed() {}
    // The start state is complete, before the first iteration.
    virtual void start_state_done() {}
    // Asked once per repeat, after repeat_started.
    virtual bool hears_evaluations() const { return false; }
    // The evaluation just counted: at `x` to `value`, with `infeasibility`.
    virtual void evaluation_done(const double* /*x*/, double /*value*/, double /*infeasibility*/) {}
    // Asked once per repeat, after repeat_started.
    virtual bool hears_steps() const { return false; }
    // After each iteration (lockstep_pso) or particle step (freerun_pso),
    // before the stopping test.
    virtual void step_done() {}
    // The repeat has ended and its record is complete.
    virtual void repeat_done() {}
    // The problem's last repeat has ended, before its statistics.
    virtual void repeats_done() {}
    // The problem's statistics are computed and reported on the console.
    virtual void problem_done() {}
    // The last problem is done, before the files are closed.
    virtual void run_done(std::FILE* /*script*/) {}
    // An interrupt ends the run: what is open is made whole before the
    // files are synced.
    virtual void interrupted() {}

protected:
    ~output_writer() = default;
};

// The run loop's announcements, each to the writers of the files the run
// makes, in the order of the table of output files.
void announce_run_started(std::FILE* script);
void announce_problem_started();
void announce_repeat_started();
void announce_particles_placed();
void announce_start_state_done();
void announce_repeat_done();
void announce_repeats_done();
void announce_problem_done();
void announce_run_done(std::FILE* script);
void announce_interrupt();

// The writers that listen to the frequent events in this repeat.
struct frequent_listeners {
    static constexpr int capacity = 16;
    output_writer* writers[capacity];
    int count = 0;
};
extern frequent_listeners step_listeners;
extern frequent_listeners evaluation_listeners;

inline void announce_step_done() {
    for (int i = 0; i < step_listeners.count; ++i) step_listeners.writers[i]->step_done();
}

// Costs a test of a count when no writer listens.
inline void announce_evaluation(const double* x, double value, double infeasibility) {
    if (evaluation_listeners.count != 0) [[unlikely]]
        for (int i = 0; i < evaluation_listeners.count; ++i)
            evaluation_listeners.writers[i]->evaluation_done(x, value, infeasibility);
}

}  // namespace pso
