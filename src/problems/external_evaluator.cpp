#include "problems/external_evaluator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "run/input_files.h"
#include "run/interrupts.h"
#include "run/output_check.h"
#include "run/records.h"

namespace pso {

namespace {

// Characters of the result file's first line that are read.
constexpr int ANSWER_LENGTH = 80;
// Tells the evaluator program which particle's exchange files are its own.
constexpr const char* PARTICLE_INDEX_VARIABLE = "PSO_PARTICLE_INDEX";
// How long interrupted or timed-out evaluators get to end on SIGTERM (or the
// interrupt) before SIGKILL.
constexpr long long EVALUATOR_GRACE_NANOSECONDS = 2'000'000'000;
// Seconds beyond which evaluator_timeout means no limit.
constexpr double MAX_EVALUATOR_TIMEOUT = 1e9;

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

enum class result_status { read, missing, no_token, not_a_number };

struct answer {
    result_status status;
    char token[ANSWER_LENGTH + 1];
    double value;
};

// Why the last design vector that was opened could not be written; 0 when it was.
int design_vector_write_error = 0;

// False when the file cannot be opened or written.
bool write_design_vector(const char* name, int dimensions, const double* position) {
    std::FILE* file = std::fopen(name, "w");
    if (file == nullptr) {
        design_vector_write_error = 0;  // not opened: its own message, not another file's write error
        return false;
    }
    for (int i = 0; i < dimensions; ++i) std::fprintf(file, "%12.12f ", position[i]);
    std::fprintf(file, "\n");
    design_vector_write_error = flush_error(file);
    if (std::fclose(file) != 0 && design_vector_write_error == 0) design_vector_write_error = errno != 0 ? errno : EIO;
    return design_vector_write_error == 0;
}

void print_design_vector(int dimensions, const double* position) {
    for (int i = 0; i < dimensions; ++i) std::printf("\nx[%i] = %f", i, position[i]);
}

// The first token of the first line of `text`, as far as ANSWER_LENGTH
// characters of it go; false when there is none.
bool first_token(const char* text, char (&token)[ANSWER_LENGTH + 1]) {
    char line[ANSWER_LENGTH + 1];
    int length = 0;
    while (length < ANSWER_LENGTH && text[length] != '\0' && text[length] != '\n') {
        line[length] = text[length];
        ++length;
    }
    line[length] = '\0';
    return std::sscanf(line, "%80s", token) == 1;
}

// Where strtod reads no character, or reads NaN, there is no value.
bool read_number(const char* token, double& value) {
    char* end = nullptr;
    const double number = std::strtod(token, &end);
    if (end == token || std::isnan(number)) return false;
    value = number;
    return true;
}

// The first token of the result file's first line and its number.
answer read_result(const char* name) {
    answer result{};
    const input_file opened = open_regular_input(name);
    std::FILE* file = opened.file;
    if (file == nullptr) {
        report_input_refusal(name, opened);
        result.status = result_status::missing;
        return result;
    }
    char line[ANSWER_LENGTH + 1];
    if (std::fgets(line, sizeof line, file) == nullptr || !first_token(line, result.token)) {
        result.status = result_status::no_token;
    } else if (!read_number(result.token, result.value)) {
        result.status = result_status::not_a_number;
    } else {
        result.status = result_status::read;
    }
    std::fclose(file);
    return result;
}

void print_answer(const answer& result) {
    std::printf("\nanswer = %s", result.token);
    std::printf("\nf = %10.10f", result.value);
    std::fflush(stdout);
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
    bool running;    // the command's process is not reaped yet
    bool finished;   // the evaluation is over: a value, or a failure that ends the run
    bool design_vector_failed;
    bool start_failed;
    bool timed_out;  // SIGTERM went to its group
    int attempt;     // 1 for the first run of the command, 2 for its first retry, ...
    long long deadline;  // while running: the timeout; once timed out: the SIGKILL time; 0: none
    int wait_status;
    answer result;
};

evaluation_slot slots[MAX_PARTICLES];
evaluation_job batch_jobs[MAX_PARTICLES];

long long monotonic_nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

timespec as_timespec(long long nanoseconds) {
    if (nanoseconds < 0) nanoseconds = 0;
    return {static_cast<std::time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
}

// evaluator_timeout in nanoseconds; 0 for no limit (at most 0, or beyond
// any run's length).
long long timeout_nanoseconds() {
    if (!(evaluator_timeout > 0) || evaluator_timeout > MAX_EVALUATOR_TIMEOUT) return 0;
    const long long nanoseconds = std::llround(evaluator_timeout * 1e9);
    return nanoseconds > 0 ? nanoseconds : 1;
}

bool evaluation_failed(const evaluation_slot& slot) {
    if (slot.design_vector_failed || slot.timed_out || slot.start_failed) return true;
    if (slot.result.status != result_status::read) return true;
    return !WIFEXITED(slot.wait_status) || WEXITSTATUS(slot.wait_status) != 0;
}

// How an evaluation failed, in a few words: "exit status 3", "killed by
// signal 9", "timed out after 30 s", "result 'Error:' is not a number", "no
// result file", or the process's and the result's fault together.
void describe_failure(const evaluation_slot& slot, char* text, std::size_t size) {
    if (slot.timed_out) {
        std::snprintf(text, size, "timed out after %g s", evaluator_timeout);
        return;
    }
    char process[64] = "";
    if (slot.start_failed) {
        std::snprintf(process, sizeof process, "could not be started");
    } else if (WIFSIGNALED(slot.wait_status)) {
        std::snprintf(process, sizeof process, "killed by signal %i", WTERMSIG(slot.wait_status));
    } else if (WIFEXITED(slot.wait_status) && WEXITSTATUS(slot.wait_status) != 0) {
        std::snprintf(process, sizeof process, "exit status %i", WEXITSTATUS(slot.wait_status));
    }
    char result[ANSWER_LENGTH + 64] = "";
    switch (slot.result.status) {
        case result_status::missing: std::snprintf(result, sizeof result, "no result file"); break;
        case result_status::no_token: std::snprintf(result, sizeof result, "empty result"); break;
        case result_status::not_a_number:
            std::snprintf(result, sizeof result, "result '%s' is not a number", slot.result.token);
            break;
        case result_status::read: break;
    }
    std::snprintf(text, size, "%s%s%s", process, *process != '\0' && *result != '\0' ? ", " : "", result);
}

// One line on standard error per failed evaluation; the console's lines are
// flushed first so that a terminal shows both in order. The console's last
// line is still open, hence the newline in front; the one at the end lets
// what follows on standard error start a line of its own.
void report_failure(const evaluation_slot& slot, int particle_index, int retries) {
    char how[2 * ANSWER_LENGTH + 128];
    describe_failure(slot, how, sizeof how);
    std::fflush(stdout);
    if (slot.attempt <= retries) {
        std::fprintf(stderr, "\nEvaluation of particle %i failed: %s; retry %i of %i\n", particle_index, how,
                     slot.attempt, retries);
    } else {
        std::fprintf(stderr, "\nEvaluation of particle %i failed: %s\n", particle_index, how);
    }
}

[[noreturn]] void fail_design_vector(int particle_index) {
    if (design_vector_write_error != 0) fail_output(names_for(particle_index).design_vector, design_vector_write_error);
    std::printf("\a\nCould not open design_vector file \n");
    std::exit(1);
}

// A missing result file and a result without a number keep their own
// messages whatever the command's exit status; every other failure names
// the particle.
[[noreturn]] void end_run_on_failure(const evaluation_slot& slot, int particle_index) {
    if (slot.design_vector_failed) fail_design_vector(particle_index);
    if (slot.timed_out) {
        std::printf("\a\nEvaluator failed for particle %i, aborting program.\n", particle_index);
    } else if (slot.result.status == result_status::missing) {
        std::printf("\a\nCould not open result_fitness.txt file \n");
    } else if (slot.result.status != result_status::read) {
        std::printf("\a\nNo result in result_fitness%i.txt \n", particle_index);
    } else {
        std::printf("\a\nEvaluator failed for particle %i, aborting program.\n", particle_index);
    }
    std::exit(1);
}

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

// Ended, but left unreaped: a zombie keeps its process group's number taken,
// so the group can still be signalled without reaching a stranger.
bool has_exited_unreaped(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Reaps the slot's command if it has ended. Of a timed-out evaluator,
// whatever its group still holds is killed first: that evaluation is over.
bool reap_if_ended(evaluation_slot& slot) {
    if (slot.timed_out) {
        if (!has_exited_unreaped(slot.pid)) return false;
        killpg(slot.pid, SIGKILL);
        waitpid(slot.pid, &slot.wait_status, 0);
        return true;
    }
    const pid_t reaped = waitpid(slot.pid, &slot.wait_status, WNOHANG);
    if (reaped == slot.pid) return true;
    if (reaped < 0 && errno == ECHILD) {
        slot.wait_status = 0;  // reaped elsewhere: only the result file can tell
        return true;
    }
    return false;
}

// The interrupt goes on to every running evaluator's process group; groups
// still there after the grace time get SIGKILL; every evaluator is reaped;
// then the interrupt takes its ordinary course.
[[noreturn]] void end_evaluations_on_interrupt(int signal_number, int first, int last,
                                               const sigset_t& previous_mask) {
    for (int i = first; i < last; ++i) {
        if (slots[i].running) killpg(slots[i].pid, signal_for_evaluators(signal_number));
    }
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    const long long deadline = monotonic_nanoseconds() + EVALUATOR_GRACE_NANOSECONDS;
    while (true) {
        int still_running = 0;
        for (int i = first; i < last; ++i) {
            if (slots[i].running && !has_exited_unreaped(slots[i].pid)) ++still_running;
        }
        const long long left = deadline - monotonic_nanoseconds();
        if (still_running == 0 || left <= 0) break;
        const timespec timeout = as_timespec(left);
        sigtimedwait(&child_ended, nullptr, &timeout);
    }
    for (int i = first; i < last; ++i) {
        if (!slots[i].running) continue;
        killpg(slots[i].pid, SIGKILL);  // what the evaluator started, too
        waitpid(slots[i].pid, nullptr, 0);
        slots[i].running = false;
    }
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    end_interrupted_run(signal_number);
}

// The evaluations of one call: jobs[0..count-1], up to max_parallel at once.
struct evaluation_set {
    int dimensions;
    const evaluation_job* jobs;
    const char* command;
    int max_parallel;
    bool one_at_a_time;
    bool no_input;
    int retries;
    long long timeout;
    sigset_t child_mask;
    struct sigaction child_ended_action;
};

int count_running(int first, int last) {
    int running = 0;
    for (int i = first; i < last; ++i) running += slots[i].running ? 1 : 0;
    return running;
}

// Runs job i's command once more with fresh exchange files: the design
// vector written again, an old result removed. One at a time, the
// coordinates are printed before the first run only.
void start_attempt(const evaluation_set& set, int i) {
    evaluation_slot& slot = slots[i];
    const int attempt = slot.attempt + 1;
    slot = {};
    slot.attempt = attempt;
    const evaluation_job& job = set.jobs[i];
    const exchange_names names = names_for(job.particle_index);
    if (!write_design_vector(names.design_vector, set.dimensions, job.position)) {
        slot.finished = true;
        slot.design_vector_failed = true;
        return;
    }
    if (set.one_at_a_time && attempt == 1) {
        std::fflush(stdout);
        print_design_vector(set.dimensions, job.position);
    }
    // A result left from an earlier evaluation must not pass for this one's.
    std::remove(names.result_fitness);
    std::fflush(stdout);
    set_particle_index_variable(job.particle_index);
    slot.pid = start_command(set.command, set.no_input, set.child_mask, set.child_ended_action);
    if (slot.pid < 0) {
        slot.start_failed = true;
        slot.result = read_result(names.result_fitness);
        return;
    }
    slot.running = true;
    if (set.timeout > 0) slot.deadline = monotonic_nanoseconds() + set.timeout;
}

// Job i has ended (or never ran): its value, a retry, or a failure that ends
// the run. False for that last case.
bool settle(const evaluation_set& set, int i) {
    while (true) {
        evaluation_slot& slot = slots[i];
        if (slot.design_vector_failed) return false;
        if (!slot.timed_out && !slot.start_failed)
            slot.result = read_result(names_for(set.jobs[i].particle_index).result_fitness);
        if (!evaluation_failed(slot)) {
            slot.finished = true;
            return true;
        }
        if (slot.attempt > set.retries) {
            slot.finished = true;  // told when the run ends, in particle order
            return false;
        }
        report_failure(slot, set.jobs[i].particle_index, set.retries);
        start_attempt(set, i);
        if (slot.running) return true;
    }
}

// A running command past its deadline: SIGTERM to its group, then SIGKILL
// once the grace time has passed too.
void enforce_deadline(evaluation_slot& slot, long long now) {
    if (slot.deadline == 0 || now < slot.deadline) return;
    if (!slot.timed_out) {
        killpg(slot.pid, SIGTERM);
        slot.timed_out = true;
        slot.deadline = now + EVALUATOR_GRACE_NANOSECONDS;
    } else {
        killpg(slot.pid, SIGKILL);
        slot.deadline = 0;
    }
}

// Waits for a child to end, an interrupt, or the nearest deadline.
int wait_for_event(const sigset_t& watched, int first, int last) {
    long long nearest = 0;
    for (int i = first; i < last; ++i) {
        if (slots[i].running && slots[i].deadline != 0 && (nearest == 0 || slots[i].deadline < nearest))
            nearest = slots[i].deadline;
    }
    int signal_number;
    do {
        if (nearest == 0) {
            signal_number = sigwaitinfo(&watched, nullptr);
        } else {
            const timespec timeout = as_timespec(nearest - monotonic_nanoseconds());
            signal_number = sigtimedwait(&watched, nullptr, &timeout);
            if (signal_number < 0 && errno == EAGAIN) return 0;
        }
    } while (signal_number < 0 && errno == EINTR);
    return signal_number;
}

// Evaluates jobs[0..count-1] with up to max_parallel commands at once. One
// at a time (max_parallel 1), each particle's coordinates are printed before
// its command runs, so that what the evaluator prints follows them; side by
// side, each particle's lines are printed in index order once it has ended.
// Either way the console ends up the same.
void run_evaluations(int dimensions, const evaluation_job* jobs, int count, const char* command,
                     int max_parallel, double* values) {
    evaluation_set set{};
    set.dimensions = dimensions;
    set.jobs = jobs;
    set.command = command;
    set.one_at_a_time = max_parallel <= 1;
    set.max_parallel = set.one_at_a_time ? 1 : max_parallel;
    set.no_input = !set.one_at_a_time || isatty(STDIN_FILENO) == 1;
    set.retries = evaluator_retries > 0 ? evaluator_retries : 0;
    set.timeout = timeout_nanoseconds();

    // An ignored SIGCHLD (inherited from whoever started the program) would
    // never be sent: the evaluations take the default and give it back after.
    sigaction(SIGCHLD, nullptr, &set.child_ended_action);
    const bool child_signal_ignored =
        (set.child_ended_action.sa_flags & SA_SIGINFO) == 0 && set.child_ended_action.sa_handler == SIG_IGN;
    if (child_signal_ignored) {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        sigaction(SIGCHLD, &default_action, nullptr);
    }

    // SIGCHLD and the interrupts stay blocked while evaluators run, so that
    // sigwaitinfo can wait for whichever comes first without a handler.
    sigprocmask(SIG_BLOCK, nullptr, &set.child_mask);
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    for (const int signal_number : interrupt_signals) watch_interrupt(watched, set.child_mask, signal_number);
    sigprocmask(SIG_BLOCK, &watched, nullptr);
    // An interrupt that came before the block is the handler's to tell; from
    // here on sigwaitinfo takes them.
    stop_if_interrupted();

    int started = 0;  // jobs whose evaluation has begun, in index order
    int printed = 0;  // jobs whose console lines are out, in index order
    bool failed = false;
    while (true) {
        const long long now = monotonic_nanoseconds();
        for (int i = printed; i < started; ++i) {
            evaluation_slot& slot = slots[i];
            if (!slot.running) continue;
            enforce_deadline(slot, now);
            if (!reap_if_ended(slot)) continue;
            slot.running = false;
            if (!settle(set, i)) failed = true;
        }
        // Console lines come in particle order, as one at a time would print them.
        while (printed < started && slots[printed].finished && !evaluation_failed(slots[printed])) {
            if (!set.one_at_a_time) print_design_vector(dimensions, jobs[printed].position);
            print_answer(slots[printed].result);
            values[printed] = slots[printed].result.value;
            ++printed;
        }
        while (!failed && started < count && count_running(printed, started) < set.max_parallel) {
            const int i = started++;
            slots[i] = {};
            start_attempt(set, i);
            if (!slots[i].running && !settle(set, i)) failed = true;
        }
        // Every finished success before the first failure is printed by now.
        if (count_running(printed, started) == 0) break;
        const int signal_number = wait_for_event(watched, printed, started);
        if (is_interrupt_signal(signal_number)) {
            end_evaluations_on_interrupt(signal_number, printed, started, set.child_mask);
        }
    }
    sigprocmask(SIG_SETMASK, &set.child_mask, nullptr);
    if (child_signal_ignored) sigaction(SIGCHLD, &set.child_ended_action, nullptr);

    if (failed) {
        // Everything before the first failed particle is printed; it ends the
        // run. Particles after it that failed as well are told too.
        for (int i = printed; i < started; ++i) {
            if (slots[i].finished && !slots[i].design_vector_failed && evaluation_failed(slots[i]))
                report_failure(slots[i], jobs[i].particle_index, set.retries);
        }
        const evaluation_slot& slot = slots[printed];
        if (!set.one_at_a_time && !slot.design_vector_failed) print_design_vector(dimensions, jobs[printed].position);
        end_run_on_failure(slot, jobs[printed].particle_index);
    }
}

}  // namespace

bool parse_result_line(const char* text, double& value) {
    char token[ANSWER_LENGTH + 1];
    return first_token(text, token) && read_number(token, value);
}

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
