#include "problems/external_evaluator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "run/records.h"

namespace pso {

namespace {

// Characters of the result file's first line that are read.
constexpr int ANSWER_LENGTH = 80;
// Tells the evaluator program which particle's exchange files are its own.
constexpr const char* PARTICLE_INDEX_VARIABLE = "PSO_PARTICLE_INDEX";
// How long interrupted evaluators get to end on SIGTERM before SIGKILL.
constexpr long long INTERRUPT_GRACE_NANOSECONDS = 2'000'000'000;

struct exchange_names {
    char design_vector[NAME_LENGTH];
    char result_fitness[NAME_LENGTH];
};

exchange_names names_for(int particle_index) {
    exchange_names names;
    std::snprintf(names.design_vector, sizeof names.design_vector, "design_vector%i.txt",
                  particle_index);
    std::snprintf(names.result_fitness, sizeof names.result_fitness, "result_fitness%i.txt",
                  particle_index);
    return names;
}

enum class result_status { read, missing, no_token };

struct answer {
    result_status status;
    char token[ANSWER_LENGTH + 1];
    double value;
};

// False when the file cannot be opened.
bool write_design_vector(const char* name, int dimensions, const double* position) {
    std::FILE* file = std::fopen(name, "w");
    if (file == nullptr) return false;
    for (int i = 0; i < dimensions; ++i) std::fprintf(file, "%12.12f ", position[i]);
    std::fprintf(file, "\n");
    std::fclose(file);
    return true;
}

void print_design_vector(int dimensions, const double* position) {
    for (int i = 0; i < dimensions; ++i) std::printf("\nx[%i] = %f", i, position[i]);
}

// The first token of the result file's first line and its number.
answer read_result(const char* name) {
    answer result{};
    std::FILE* file = std::fopen(name, "r");
    if (file == nullptr) {
        result.status = result_status::missing;
        return result;
    }
    char line[ANSWER_LENGTH + 1];
    if (std::fgets(line, sizeof line, file) != nullptr &&
        std::sscanf(line, "%80s", result.token) == 1) {
        result.status = result_status::read;
        result.value = std::atof(result.token);
    } else {
        result.status = result_status::no_token;
    }
    std::fclose(file);
    return result;
}

void print_answer(const answer& result) {
    std::printf("\nanswer = %s", result.token);
    std::printf("\nf = %10.10f", result.value);
    std::fflush(stdout);
}

[[noreturn]] void fail_design_vector() {
    std::printf("\a\nCould not open design_vector file \n");
    std::exit(1);
}

[[noreturn]] void fail_result(int particle_index, result_status status) {
    if (status == result_status::missing) {
        std::printf("\a\nCould not open result_fitness.txt file \n");
    } else {
        std::printf("\a\nNo result in result_fitness%i.txt \n", particle_index);
    }
    std::exit(1);
}

// ---- Evaluator processes ----
//
// Every evaluator command, one at a time or several at once, runs as a child
// process leading a process group of its own, so that an interrupt or a
// timeout reaches whatever the shell started; the program waits for SIGCHLD
// and the interrupts with sigwaitinfo, with no handler installed.

// One particle's evaluation.
struct evaluation_job {
    int particle_index;
    const double* position;
};

struct evaluation_slot {
    pid_t pid;
    bool running;
    bool finished;
    bool design_vector_failed;
    answer result;
};

evaluation_slot slots[MAX_PARTICLES];
evaluation_job batch_jobs[MAX_PARTICLES];

// Interrupts are taken over while evaluators run only where the program
// would otherwise die of them: an ignored or blocked signal is left alone.
void watch_interrupt(sigset_t& watched, const sigset_t& blocked, int signal_number) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
    if (!ignored && !sigismember(&blocked, signal_number)) sigaddset(&watched, signal_number);
}

// A child process running "/bin/sh -c command", as system() would, with
// the caller's signal mask and SIGCHLD action. A process outside the
// terminal's foreground group that reads the terminal is stopped, and several
// evaluators cannot share one input: theirs is then /dev/null. The caller
// has put the particle's index in the environment.
pid_t start_command(const char* command, bool no_input, const sigset_t& child_mask,
                    const struct sigaction& child_ended_action) {
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char* const arguments[] = {shell, option, const_cast<char*>(command), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (no_input) {
            const int null_input = open("/dev/null", O_RDONLY);
            if (null_input >= 0 && null_input != STDIN_FILENO) {
                dup2(null_input, STDIN_FILENO);
                close(null_input);
            }
        }
        sigaction(SIGCHLD, &child_ended_action, nullptr);
        sigprocmask(SIG_SETMASK, &child_mask, nullptr);
        execv(shell, arguments);
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);  // also here: the child may not have run yet
    return pid;
}

void set_particle_index_variable(int particle_index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%i", particle_index);
    setenv(PARTICLE_INDEX_VARIABLE, digits, 1);
}

// Reads the particle's result once its command has ended (or never started).
void finish_slot(evaluation_slot& slot, int particle_index) {
    slot.running = false;
    slot.finished = true;
    slot.result = read_result(names_for(particle_index).result_fitness);
}

bool has_ended(pid_t pid) {
    const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
    return reaped == pid || (reaped < 0 && errno == ECHILD);
}

long long monotonic_nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

int count_running(int first, int last) {
    int running = 0;
    for (int i = first; i < last; ++i) running += slots[i].running ? 1 : 0;
    return running;
}

// Ended, but left unreaped: a zombie keeps its process group's number taken,
// so the group can still be signalled without reaching a stranger.
bool has_exited_unreaped(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The interrupt goes on to every running evaluator's process group; groups
// still there after the grace time get SIGKILL; every evaluator is reaped;
// then the interrupt takes its ordinary course.
[[noreturn]] void end_evaluations_on_interrupt(int signal_number, int first, int last,
                                               const sigset_t& previous_mask) {
    for (int i = first; i < last; ++i) {
        if (slots[i].running) killpg(slots[i].pid, signal_number);
    }
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    const long long deadline = monotonic_nanoseconds() + INTERRUPT_GRACE_NANOSECONDS;
    while (true) {
        int still_running = 0;
        for (int i = first; i < last; ++i) {
            if (slots[i].running && !has_exited_unreaped(slots[i].pid)) ++still_running;
        }
        const long long left = deadline - monotonic_nanoseconds();
        if (still_running == 0 || left <= 0) break;
        const timespec timeout{static_cast<std::time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        sigtimedwait(&child_ended, nullptr, &timeout);
    }
    for (int i = first; i < last; ++i) {
        if (!slots[i].running) continue;
        killpg(slots[i].pid, SIGKILL);  // what the evaluator started, too
        waitpid(slots[i].pid, nullptr, 0);
        slots[i].running = false;
    }
    std::fflush(stdout);
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    raise(signal_number);
    std::exit(128 + signal_number);
}

// Evaluates jobs[0..count-1] with up to max_parallel commands at once. One
// at a time (max_parallel 1), each particle's coordinates are printed before
// its command runs, so that what the evaluator prints follows them; side by
// side, each particle's lines are printed in index order once it has ended.
// Either way the console ends up the same.
void run_evaluations(int dimensions, const evaluation_job* jobs, int count, const char* command,
                     int max_parallel, double* values) {
    const bool one_at_a_time = max_parallel <= 1;
    if (one_at_a_time) max_parallel = 1;
    const bool no_input = !one_at_a_time || isatty(STDIN_FILENO) == 1;

    // An ignored SIGCHLD (inherited from whoever started the program) would
    // never be sent: the evaluations take the default and give it back after.
    struct sigaction previous_child_action;
    sigaction(SIGCHLD, nullptr, &previous_child_action);
    const bool child_signal_ignored =
        (previous_child_action.sa_flags & SA_SIGINFO) == 0 && previous_child_action.sa_handler == SIG_IGN;
    if (child_signal_ignored) {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        sigaction(SIGCHLD, &default_action, nullptr);
    }

    // SIGCHLD and the interrupts stay blocked while evaluators run, so that
    // sigwaitinfo can wait for whichever comes first without a handler.
    sigset_t previous_mask;
    sigprocmask(SIG_BLOCK, nullptr, &previous_mask);
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    watch_interrupt(watched, previous_mask, SIGINT);
    watch_interrupt(watched, previous_mask, SIGTERM);
    sigprocmask(SIG_BLOCK, &watched, nullptr);

    int started = 0;  // jobs whose evaluation has begun, in index order
    int printed = 0;  // jobs whose console lines are out, in index order
    bool failed = false;
    while (true) {
        for (int i = printed; i < started; ++i) {
            evaluation_slot& slot = slots[i];
            if (!slot.running || !has_ended(slot.pid)) continue;
            finish_slot(slot, jobs[i].particle_index);
            if (slot.result.status != result_status::read) failed = true;
        }
        // Console lines come in particle order, as one at a time would print them.
        while (printed < started && slots[printed].finished && !slots[printed].design_vector_failed &&
               slots[printed].result.status == result_status::read) {
            if (!one_at_a_time) print_design_vector(dimensions, jobs[printed].position);
            print_answer(slots[printed].result);
            values[printed] = slots[printed].result.value;
            ++printed;
        }
        while (!failed && started < count && count_running(printed, started) < max_parallel) {
            const int i = started++;
            evaluation_slot& slot = slots[i];
            slot = {};
            const exchange_names names = names_for(jobs[i].particle_index);
            if (!write_design_vector(names.design_vector, dimensions, jobs[i].position)) {
                slot.finished = true;
                slot.design_vector_failed = true;
                failed = true;
                break;
            }
            if (one_at_a_time) {
                std::fflush(stdout);
                print_design_vector(dimensions, jobs[i].position);
            }
            // A result left from an earlier evaluation must not pass for this one's.
            std::remove(names.result_fitness);
            std::fflush(stdout);
            set_particle_index_variable(jobs[i].particle_index);
            slot.pid = start_command(command, no_input, previous_mask, previous_child_action);
            if (slot.pid < 0) {
                // No process to run the command: like a command that wrote nothing.
                finish_slot(slot, jobs[i].particle_index);
                failed = true;
            } else {
                slot.running = true;
            }
        }
        // Every finished success before the first failure is printed by now.
        if (count_running(printed, started) == 0) break;
        int signal_number;
        do {
            signal_number = sigwaitinfo(&watched, nullptr);
        } while (signal_number < 0 && errno == EINTR);
        if (signal_number == SIGINT || signal_number == SIGTERM) {
            end_evaluations_on_interrupt(signal_number, printed, started, previous_mask);
        }
    }
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    if (child_signal_ignored) sigaction(SIGCHLD, &previous_child_action, nullptr);

    if (failed) {
        // Everything before the first failed particle is printed; it ends the run.
        if (slots[printed].design_vector_failed) fail_design_vector();
        if (!one_at_a_time) print_design_vector(dimensions, jobs[printed].position);
        fail_result(jobs[printed].particle_index, slots[printed].result.status);
    }
}

}  // namespace

double evaluate_external(int dimensions, const double* position, int particle_index,
                         const char* command) {
    const evaluation_job job{particle_index, position};
    double value = 0;
    run_evaluations(dimensions, &job, 1, command, 1, &value);
    return value;
}

void evaluate_external_batch(int dimensions, int count, const char* command, int max_parallel,
                             double* values) {
    for (int i = 0; i < count; ++i) batch_jobs[i] = {i, particle[i].position};
    run_evaluations(dimensions, batch_jobs, count, command, max_parallel, values);
}

}  // namespace pso
