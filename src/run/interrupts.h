#pragma once
// Interrupts (Ctrl-C, a termination request, a hang-up, a console whose
// reader is gone) end a run at the next point where its files are
// consistent, with everything written so far on the disk, and then by the
// same signal, so that shells and campaign runners see how the program
// ended.
#include <csignal>

namespace pso {

struct swarm_record;

inline constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// True when standard output or standard error is a pipe or socket whose
// reader has gone (as after "| head"). Safe in a signal handler.
bool console_broken();

// SIGPIPE is an interrupt only when it comes from the console: one from a
// pipe of the program's own is that pipe's writer's to handle.
inline bool is_interrupt_signal(int signal_number) {
    for (const int s : interrupt_signals)
        if (s == signal_number) return s != SIGPIPE || console_broken();
    return false;
}

// The signal that ends an interrupted run's evaluators: the interrupt
// itself, except SIGPIPE, which says nothing to them (and which many
// programs ignore): they get SIGTERM.
inline int signal_for_evaluators(int signal_number) { return signal_number == SIGPIPE ? SIGTERM : signal_number; }

// The interrupt that asked the run to stop; 0 while none has. Process-wide:
// the signal handler sets it.
extern volatile std::sig_atomic_t pending_interrupt;

// From now on each interrupt signal that was not ignored when the program
// started only sets pending_interrupt; the run looks at it between
// evaluations. A call that waits (an open of a FIFO, a write to a console
// nobody reads) is cut short by the interrupt, and again every second while
// it is pending, so that the run reaches that point. SIGXFSZ is caught and
// does nothing: a write beyond the file-size limit then fails with EFBIG
// and is reported as a write failure, instead of killing the program
// without a word.
void catch_interrupts();

// The repeat now running, or the last one run, for the report line; the
// harness sets it as each repeat starts. Process-wide: the end of an
// interrupted run, reached from any evaluation, reads it, and so do
// problem 21's evaluator (PSO_PROBLEM, PSO_REPEAT) and journal, which
// evaluations reach without the harness's view.
struct run_position {
    int problem;
    int repeat;
};
extern run_position current_position;

// The swarm record the harness runs with, for the report line's count of
// the running repeat's evaluations; the harness points it at its own as
// the run starts and clears it as the run ends, leaving the last repeat's
// count in evaluations_after_run for an interrupt taken after that.
// Process-wide because the interrupt is taken from wherever the run is,
// where no view is at hand.
extern const swarm_record* running_swarm_record;
extern int evaluations_after_run;

// Ends the interrupted run: the open history line is ended, every open
// output file is flushed and synced, one line on standard error says where
// the run stopped, and the process ends by `signal_number`.
[[noreturn]] void end_interrupted_run(int signal_number);

// Runs `write` (console lines, or a file that may be a FIFO) with the
// interrupts let in, from a stretch where they are blocked for sigwaitinfo
// to take (`outside_mask`: the mask outside that stretch), so that a write
// that waits is cut short as anywhere else. Only the interrupts: a SIGCHLD
// let in would be lost to the wait. An interrupt taken meanwhile is sent
// again, blocked now, for the stretch's own wait to take.
template <typename Write>
void with_interrupts_let_in(const sigset_t& outside_mask, Write write) {
    sigset_t let_in;
    sigemptyset(&let_in);
    for (const int s : interrupt_signals)
        if (sigismember(&outside_mask, s) == 0) sigaddset(&let_in, s);
    sigset_t stretch;
    sigprocmask(SIG_UNBLOCK, &let_in, &stretch);
    write();
    sigprocmask(SIG_SETMASK, &stretch, nullptr);
    if (const int signal_number = pending_interrupt; signal_number != 0) raise(signal_number);
}

// A check cheap enough for every iteration and every evaluation.
inline void stop_if_interrupted() {
    if (const int signal_number = pending_interrupt; signal_number != 0) [[unlikely]]
        end_interrupted_run(signal_number);
}

}  // namespace pso
