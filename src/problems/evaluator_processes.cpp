#include "problems/evaluator_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "run/interrupts.h"
#include "run/limits.h"

namespace pso {

namespace {

// Seconds beyond which a timeout means no limit.
constexpr double MAX_EVALUATOR_TIMEOUT = 1e9;
// How often what is left of an ended evaluation's group is looked at.
constexpr long long LEFTOVER_POLL_NANOSECONDS = 10'000'000;

// Interrupts are taken over while evaluators run only where the program
// would otherwise die of them: an ignored or blocked signal is left alone.
void watch_interrupt(sigset_t& watched, const sigset_t& blocked, int signal_number) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
    if (!ignored && !sigismember(&blocked, signal_number)) sigaddset(&watched, signal_number);
}

// In a child before exec: `descriptor` as `target`, kept open across the
// exec (a pipe made while the program's own standard input was closed may
// already be it).
void become(int descriptor, int target) {
    if (descriptor == target) {
        fcntl(target, F_SETFD, 0);
    } else {
        dup2(descriptor, target);
    }
}

}  // namespace

long long monotonic_nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

timespec as_timespec(long long nanoseconds) {
    if (nanoseconds < 0) nanoseconds = 0;
    return {static_cast<std::time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
}

long long timeout_nanoseconds(double seconds) {
    if (!(seconds > 0) || seconds > MAX_EVALUATOR_TIMEOUT) return 0;
    const long long nanoseconds = std::llround(seconds * 1e9);
    return nanoseconds > 0 ? nanoseconds : 1;
}

void take_evaluator_signals(evaluator_signals& signals) {
    // An ignored SIGCHLD (inherited from whoever started the program) would
    // never be sent: the evaluations take the default and give it back after.
    sigaction(SIGCHLD, nullptr, &signals.child_ended_action);
    signals.child_signal_ignored = (signals.child_ended_action.sa_flags & SA_SIGINFO) == 0 &&
                                   signals.child_ended_action.sa_handler == SIG_IGN;
    if (signals.child_signal_ignored) {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        sigaction(SIGCHLD, &default_action, nullptr);
    }

    signals.signal_descriptor = -1;
    sigprocmask(SIG_BLOCK, nullptr, &signals.child_mask);
    sigemptyset(&signals.watched);
    sigaddset(&signals.watched, SIGCHLD);
    for (const int signal_number : interrupt_signals)
        watch_interrupt(signals.watched, signals.child_mask, signal_number);
    sigprocmask(SIG_BLOCK, &signals.watched, nullptr);
    // An interrupt that came before the block is the handler's to tell; from
    // here on sigwaitinfo takes them.
    stop_if_interrupted();
}

void give_back_evaluator_signals(const evaluator_signals& signals) {
    if (signals.signal_descriptor >= 0) close(signals.signal_descriptor);
    sigprocmask(SIG_SETMASK, &signals.child_mask, nullptr);
    if (signals.child_signal_ignored) sigaction(SIGCHLD, &signals.child_ended_action, nullptr);
}

pid_t start_command(const char* command, const command_streams& streams, const evaluator_signals& signals) {
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char* const arguments[] = {shell, option, const_cast<char*>(command), nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A session of its own: the group for the hand-over, and no
        // controlling terminal, whose use would stop a background group
        // (SIGTTOU, SIGTTIN) and leave the program waiting for ever.
        setsid();
        // No evaluator outlives the program, even one killed by SIGKILL.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (streams.input >= 0) {
            become(streams.input, STDIN_FILENO);
        } else if (streams.no_input) {
            const int null_input = open("/dev/null", O_RDONLY);
            if (null_input >= 0 && null_input != STDIN_FILENO) {
                dup2(null_input, STDIN_FILENO);
                close(null_input);
            }
        }
        if (streams.output >= 0) become(streams.output, STDOUT_FILENO);
        // An interrupt handed over before the exec ends the child, as it
        // would end the command.
        for (const int signal_number : interrupt_signals) {
            struct sigaction current;
            if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
                signal(signal_number, SIG_DFL);
        }
        sigaction(SIGCHLD, &signals.child_ended_action, nullptr);
        sigprocmask(SIG_SETMASK, &signals.child_mask, nullptr);
        execv(shell, arguments);
        _exit(127);
    }
    return pid;
}

void set_command_variable(const char* name, int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%i", value);
    setenv(name, digits, 1);
}

void signal_group(pid_t group, int signal_number) {
    // Until the child has made its session, its group does not exist yet.
    if (killpg(group, signal_number) != 0 && errno == ESRCH) kill(group, signal_number);
}

bool has_exited_unreaped(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

process_event next_event(pid_t pid, bool ending, int& wait_status) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0) {
        if (errno != ECHILD) return {process_event::running, 0};
        wait_status = 0;  // reaped elsewhere: only what it left can tell
        return {process_event::ended, 0};
    }
    if (info.si_pid != pid) return {process_event::running, 0};
    if (info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED) {
        waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG);  // told once
        return {process_event::stopped, info.si_status};
    }
    // While the zombie keeps the group's number taken, what is left of the
    // group is told to end.
    killpg(pid, ending ? SIGKILL : SIGTERM);
    waitpid(pid, &wait_status, 0);
    if (!ending) end_leftovers(pid);
    return {process_event::ended, 0};
}

void end_leftovers(pid_t group) {
    if (killpg(group, 0) != 0) return;  // nothing left: the common case
    const long long deadline = monotonic_nanoseconds() + EVALUATOR_GRACE_NANOSECONDS;
    const timespec pause = as_timespec(LEFTOVER_POLL_NANOSECONDS);
    while (killpg(group, 0) == 0 && monotonic_nanoseconds() < deadline) nanosleep(&pause, nullptr);
    killpg(group, SIGKILL);
}

int wait_for_event(evaluator_signals& signals, long long deadline, const pollfd* descriptors, int count) {
    if (count == 0) {
        int signal_number;
        do {
            if (deadline == 0) {
                signal_number = sigwaitinfo(&signals.watched, nullptr);
            } else {
                const timespec timeout = as_timespec(deadline - monotonic_nanoseconds());
                signal_number = sigtimedwait(&signals.watched, nullptr, &timeout);
                if (signal_number < 0 && errno == EAGAIN) return 0;
            }
        } while (signal_number < 0 && errno == EINTR);
        return signal_number;
    }
    if (signals.signal_descriptor < 0) signals.signal_descriptor = signalfd(-1, &signals.watched, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without a descriptor for them (none was left: the workers took them
    // all), the interrupts are let in for the wait and their handler tells.
    const bool let_in = signals.signal_descriptor < 0;
    sigset_t wait_mask = signals.child_mask;
    sigaddset(&wait_mask, SIGCHLD);
    pollfd waits[2 * MAX_PARTICLES + 1];
    for (int i = 0; i < count; ++i) waits[i] = {descriptors[i].fd, descriptors[i].events, 0};
    waits[count] = {signals.signal_descriptor, POLLIN, 0};
    while (true) {
        timespec timeout{};
        if (deadline != 0) timeout = as_timespec(deadline - monotonic_nanoseconds());
        const int ready = ppoll(waits, static_cast<nfds_t>(count + 1), deadline != 0 ? &timeout : nullptr,
                                let_in ? &wait_mask : nullptr);
        if (ready < 0 && errno == EINTR) {
            if (let_in && pending_interrupt != 0) return pending_interrupt;
            continue;
        }
        if (ready <= 0 || (waits[count].revents & POLLIN) == 0) return 0;
        signalfd_siginfo info;
        if (read(signals.signal_descriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            return static_cast<int>(info.ssi_signo);
        return 0;
    }
}

void end_groups(int signal_number, const pid_t* groups, int count, long long grace) {
    for (int i = 0; i < count; ++i) signal_group(groups[i], signal_for_evaluators(signal_number));
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &child_ended, &previous);
    const long long deadline = monotonic_nanoseconds() + grace;
    while (true) {
        int still_running = 0;
        for (int i = 0; i < count; ++i) {
            if (!has_exited_unreaped(groups[i])) ++still_running;
        }
        const long long left = deadline - monotonic_nanoseconds();
        if (still_running == 0 || left <= 0) break;
        const timespec timeout = as_timespec(left);
        sigtimedwait(&child_ended, nullptr, &timeout);
    }
    for (int i = 0; i < count; ++i) {
        killpg(groups[i], SIGKILL);  // what the evaluator started, too
        waitpid(groups[i], nullptr, 0);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void end_groups_on_interrupt(int signal_number, const pid_t* groups, int count, const sigset_t& previous_mask) {
    end_groups(signal_number, groups, count);
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    end_interrupted_run(signal_number);
}

}  // namespace pso
