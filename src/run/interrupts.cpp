#include "run/interrupts.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "problems/evaluation_journal.h"
#include "problems/evaluator_workers.h"
#include "run/output_check.h"
#include "run/output_writer.h"
#include "run/progress.h"
#include "run/records.h"

namespace pso {

volatile std::sig_atomic_t pending_interrupt = 0;
run_position current_position = {0, 0};
const swarm_record* running_swarm_record = nullptr;
int evaluations_after_run = 0;

namespace {

// Seconds between the wake-ups of a call that waits while an interrupt is pending.
constexpr unsigned wake_interval_seconds = 1;

void wake_blocked_calls() { alarm(wake_interval_seconds); }

extern "C" void note_interrupt(int signal_number) {
    const int saved_errno = errno;
    if (signal_number != SIGPIPE || console_broken()) {
        // The first interrupt is the one the run ends by.
        if (pending_interrupt == 0) pending_interrupt = signal_number;
        wake_blocked_calls();
    }
    errno = saved_errno;
}

// Its only work is to interrupt the call that waits; installed without
// SA_RESTART, so that the call returns with EINTR instead of waiting again.
extern "C" void wake_up(int) {
    const int saved_errno = errno;
    if (pending_interrupt != 0) wake_blocked_calls();
    errno = saved_errno;
}

extern "C" void write_beyond_size_limit(int) {}

void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

bool stream_broken(int fd) {
    pollfd watched{fd, POLLOUT, 0};
    return poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

bool console_broken() { return stream_broken(STDOUT_FILENO) || stream_broken(STDERR_FILENO); }

void catch_interrupts() {
    install(SIGALRM, wake_up, 0);
    // Caught rather than ignored, so that the evaluators start with the
    // default action, as an ignored signal would stay ignored in them.
    install(SIGXFSZ, write_beyond_size_limit, SA_RESTART);
    for (const int signal_number : interrupt_signals) {
        struct sigaction current;
        if (sigaction(signal_number, nullptr, &current) != 0) continue;
        // An interrupt ignored by whoever started the program (nohup, a
        // background job) stays ignored.
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
        // Not restarted: a call that waits ends at once with EINTR. What
        // such a write to the console loses is lost to a run that ends
        // anyway; writes to files on a disk never wait, so none of the
        // run's results is lost that way.
        install(signal_number, note_interrupt, 0);
    }
}

void end_interrupted_run(int signal_number) {
    // A failure met on the way out (a write cut short) comes back here: the
    // run then ends by the signal at once.
    static bool ending = false;
    if (!ending) {
        ending = true;
        // Persistent evaluators are the run's to end, whatever it was doing.
        end_workers(signal_number, INTERRUPTED_WORKER_GRACE_NANOSECONDS);
        // A console that nobody reads must not hold the program here.
        wake_blocked_calls();
        // The console text still held for the progress line goes out first, and
        // the line is erased, so that what follows stands on its own line.
        end_progress();
        // The writers end what is open (a history line, the field logs'
        // repeat) before every file of the table is synced.
        announce_interrupt();
        sync_run_outputs();
        sync_evaluation_journal();
        std::fflush(stdout);
        std::fprintf(stderr, "\ninterrupted in problem %i, repeat %i after %i evaluations\n",
                     current_position.problem, current_position.repeat,
                     running_swarm_record != nullptr ? running_swarm_record->function_evaluations
                                                     : evaluations_after_run);
        std::fflush(stderr);
    }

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
