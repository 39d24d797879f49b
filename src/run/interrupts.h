#pragma once
// Interrupts (Ctrl-C, a termination request, a hang-up) end a run at the
// next point where its files are consistent, with everything written so far
// on the disk, and then by the same signal, so that shells and campaign
// runners see how the program ended.
#include <csignal>

namespace pso {

inline constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

inline bool is_interrupt_signal(int signal_number) {
    for (const int s : interrupt_signals)
        if (s == signal_number) return true;
    return false;
}

// The interrupt that asked the run to stop; 0 while none has.
extern volatile std::sig_atomic_t pending_interrupt;

// From now on each interrupt signal that was not ignored when the program
// started only sets pending_interrupt; the run looks at it between
// evaluations.
void catch_interrupts();

// The repeat now running, or the last one run, for the report line.
struct run_position {
    int problem;
    int repeat;
};
extern run_position current_position;

// Ends the interrupted run: the open history line is ended, every open
// output file is flushed and synced, one line on standard error says where
// the run stopped, and the process ends by `signal_number`.
[[noreturn]] void end_interrupted_run(int signal_number);

// A check cheap enough for every iteration and every evaluation.
inline void stop_if_interrupted() {
    if (const int signal_number = pending_interrupt; signal_number != 0) [[unlikely]]
        end_interrupted_run(signal_number);
}

}  // namespace pso
