#include "run/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "problems/evaluator_workers.h"
#include "run/output_check.h"
#include "run/progress.h"
#include "run/records.h"
#include "run/traces.h"

namespace pso {

volatile std::sig_atomic_t pending_interrupt = 0;
run_position current_position = {0, 0};

namespace {

extern "C" void note_interrupt(int signal_number) { pending_interrupt = signal_number; }

}  // namespace

void catch_interrupts() {
    for (const int signal_number : interrupt_signals) {
        struct sigaction current;
        if (sigaction(signal_number, nullptr, &current) != 0) continue;
        // An interrupt ignored by whoever started the program (nohup, a
        // background job) stays ignored.
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = note_interrupt;
        sigemptyset(&action.sa_mask);
        // Restarted calls: a write to a slow console must not fail on EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(signal_number, &action, nullptr);
    }
}

void end_interrupted_run(int signal_number) {
    // Persistent evaluators are the run's to end, whatever it was doing.
    end_workers(signal_number);
    // The console text still held for the progress line goes out first, and
    // the line is erased, so that what follows stands on its own line.
    end_progress();
    if (history_file != nullptr) end_open_history_line();
    sync_run_outputs();
    std::fflush(stdout);
    std::fprintf(stderr, "\ninterrupted in problem %i, repeat %i after %i evaluations\n", current_position.problem,
                 current_position.repeat, comm_data.function_evaluations);
    std::fflush(stderr);

    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

}  // namespace pso
