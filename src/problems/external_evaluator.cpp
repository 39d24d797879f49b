#include "problems/external_evaluator.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "problems/evaluator_processes.h"
#include "problems/exchange_files.h"
#include "run/interrupts.h"
#include "run/output_check.h"
#include "run/records.h"

namespace pso {

namespace {

// Tells the evaluator program which particle's exchange files are its own.
constexpr const char* PARTICLE_INDEX_VARIABLE = "PSO_PARTICLE_INDEX";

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
    int stop_signal;  // the signal that stopped the command; then SIGTERM went to its group
    int attempt;     // 1 for the first run of the command, 2 for its first retry, ...
    long long deadline;  // while running: the timeout; once timed out: the SIGKILL time; 0: none
    int wait_status;
    answer result;
};

evaluation_slot slots[MAX_PARTICLES];

// Its evaluation is over, and its group has been told to end.
bool slot_ending(const evaluation_slot& slot) { return slot.timed_out || slot.stop_signal != 0; }
evaluation_job batch_jobs[MAX_PARTICLES];

bool evaluation_failed(const evaluation_slot& slot) {
    if (slot.design_vector_failed || slot_ending(slot) || slot.start_failed) return true;
    if (slot.result.status != result_status::read) return true;
    return !WIFEXITED(slot.wait_status) || WEXITSTATUS(slot.wait_status) != 0;
}

// A command stopped by job control waits for a terminal it may not use.
void describe_stop(int stop_signal, char* text, std::size_t size) {
    switch (stop_signal) {
        case SIGTTOU: std::snprintf(text, size, "stopped by SIGTTOU: the evaluator uses the terminal"); break;
        case SIGTTIN: std::snprintf(text, size, "stopped by SIGTTIN: the evaluator reads the terminal"); break;
        case SIGTSTP: std::snprintf(text, size, "stopped by SIGTSTP"); break;
        case SIGSTOP: std::snprintf(text, size, "stopped by SIGSTOP"); break;
        default: std::snprintf(text, size, "stopped by signal %i", stop_signal); break;
    }
}

// How an evaluation failed, in a few words: "exit status 3", "killed by
// signal 9", "timed out after 30 s", "result 'Error:' is not a number", "no
// result file", or the process's and the result's fault together.
void describe_failure(const evaluation_slot& slot, char* text, std::size_t size) {
    if (slot.stop_signal != 0) {
        describe_stop(slot.stop_signal, text, size);
        return;
    }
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
    char fault[ANSWER_LENGTH + 64] = "";
    switch (slot.result.status) {
        case result_status::missing: std::snprintf(fault, sizeof fault, "no result file"); break;
        case result_status::no_token: std::snprintf(fault, sizeof fault, "empty result"); break;
        case result_status::not_a_number:
            std::snprintf(fault, sizeof fault, "result '%s' is not a number", slot.result.token);
            break;
        case result_status::too_long:
            std::snprintf(fault, sizeof fault, "the answer is longer than %i characters", ANSWER_LENGTH);
            break;
        case result_status::minus_infinity:
            std::snprintf(fault, sizeof fault, "result '%s' is minus infinity", slot.result.token);
            break;
        case result_status::read: break;
    }
    std::snprintf(text, size, "%s%s%s", process, *process != '\0' && *fault != '\0' ? ", " : "", fault);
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
    if (slot_ending(slot)) {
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

void set_particle_index_variable(int particle_index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%i", particle_index);
    setenv(PARTICLE_INDEX_VARIABLE, digits, 1);
}

// Reaps the slot's command if it has ended. Of a timed-out or stopped
// evaluator, whatever its group still holds is killed first: that
// evaluation is over. A stopped evaluator will not go on by itself: it has
// failed, and its group is ended as a timed-out one is.
bool reap_if_ended(evaluation_slot& slot, long long now) {
    const process_event event = next_event(slot.pid, slot_ending(slot), slot.wait_status);
    if (event.kind == process_event::stopped && !slot_ending(slot)) {
        slot.stop_signal = event.stop_signal;
        signal_group(slot.pid, SIGTERM);
        signal_group(slot.pid, SIGCONT);
        slot.deadline = now + EVALUATOR_GRACE_NANOSECONDS;
    }
    return event.kind == process_event::ended;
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
    evaluator_signals signals;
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
    slot.pid = start_command(set.command, set.no_input, set.signals);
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
        if (!slot_ending(slot) && !slot.start_failed)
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
    if (!slot_ending(slot)) {
        signal_group(slot.pid, SIGTERM);
        slot.timed_out = true;
        slot.deadline = now + EVALUATOR_GRACE_NANOSECONDS;
    } else {
        killpg(slot.pid, SIGKILL);
        slot.deadline = 0;
    }
}

// The nearest deadline of the running commands among slots first..last-1; 0: none.
long long nearest_deadline(int first, int last) {
    long long nearest = 0;
    for (int i = first; i < last; ++i) {
        if (slots[i].running && slots[i].deadline != 0 && (nearest == 0 || slots[i].deadline < nearest))
            nearest = slots[i].deadline;
    }
    return nearest;
}

[[noreturn]] void end_evaluations_on_interrupt(int signal_number, int first, int last, const sigset_t& previous_mask) {
    pid_t groups[MAX_PARTICLES];
    int count = 0;
    for (int i = first; i < last; ++i) {
        if (slots[i].running) groups[count++] = slots[i].pid;
    }
    end_groups_on_interrupt(signal_number, groups, count, previous_mask);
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
    take_evaluator_signals(set.signals);

    int started = 0;  // jobs whose evaluation has begun, in index order
    int printed = 0;  // jobs whose console lines are out, in index order
    bool failed = false;
    while (true) {
        const long long now = monotonic_nanoseconds();
        for (int i = printed; i < started; ++i) {
            evaluation_slot& slot = slots[i];
            if (!slot.running) continue;
            enforce_deadline(slot, now);
            if (!reap_if_ended(slot, now)) continue;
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
        const int signal_number = wait_for_event(set.signals.watched, nearest_deadline(printed, started));
        if (is_interrupt_signal(signal_number)) {
            end_evaluations_on_interrupt(signal_number, printed, started, set.signals.child_mask);
        }
    }
    give_back_evaluator_signals(set.signals);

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
