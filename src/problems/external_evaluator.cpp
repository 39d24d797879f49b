#include "problems/external_evaluator.h"

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "problems/evaluation_journal.h"
#include "problems/evaluator_processes.h"
#include "problems/evaluator_workers.h"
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

// How a worker broke the protocol: one answer line per request, written
// once it has read the request.
enum class worker_fault { none, answered_early, second_line, request_not_read, input_closed };

const char* describe_fault(worker_fault fault) {
    switch (fault) {
        case worker_fault::answered_early: return "answered before its request";
        case worker_fault::second_line: return "answered more than one line";
        case worker_fault::request_not_read: return "did not read its request";
        case worker_fault::input_closed: return "the worker closed its input";
        case worker_fault::none: break;
    }
    return "";
}

struct evaluation_slot {
    pid_t pid;       // the command's process (exchange files)
    int worker;      // the worker it was sent to (persistent workers); -1: none
    bool running;    // the command's process is not reaped yet; of a worker: the answer is awaited
    bool finished;   // the evaluation is over: a value, or a failure that ends the run
    bool design_vector_failed;
    int design_vector_error;  // why it failed: DESIGN_VECTOR_NOT_OPENED, or the write error
    bool start_failed;
    bool timed_out;  // SIGTERM went to its group
    int stop_signal;  // the signal that stopped the command; then SIGTERM went to its group
    bool worker_ended;   // the worker ended before answering (wait_status says how)
    bool output_closed;  // the worker closed its output before answering
    worker_fault fault;  // the worker broke the protocol
    bool failure_value;  // failed after its retries and takes the failure value
    bool no_worker;      // no worker could be started while others are busy: it waits for one
    bool replayed;       // its answer comes from the evaluation journal
    int attempt;     // 1 for the first run of the command, 2 for its first retry, ...
    long long deadline;  // while running: the timeout; once timed out: the SIGKILL time; 0: none
    int wait_status;
    answer result;
};

// One call's evaluations and a batch's jobs, one per particle: static
// scratch, sized for the most particles, rather than the stack.
evaluation_slot slots[MAX_PARTICLES];
evaluation_job batch_jobs[MAX_PARTICLES];

// Its evaluation is over, and its group has been told to end.
bool slot_ending(const evaluation_slot& slot) { return slot.timed_out || slot.stop_signal != 0; }

bool evaluation_failed(const evaluation_slot& slot) {
    if (slot.design_vector_failed || slot_ending(slot) || slot.start_failed) return true;
    if (slot.worker_ended || slot.output_closed || slot.fault != worker_fault::none) return true;
    if (slot.result.status != result_status::read) return true;
    if (slot.worker >= 0) return false;  // a worker's answer does not end its process
    return !WIFEXITED(slot.wait_status) || WEXITSTATUS(slot.wait_status) != 0;
}

// Over, with a value: its answer, or the failure value.
bool accepted(const evaluation_slot& slot) {
    return slot.finished && (slot.failure_value || !evaluation_failed(slot));
}

// What the evaluator keeps from one call to the next: the run's options,
// the counts, and the workers the system lets the run have (lowered, once,
// when it refuses one - no descriptors, no process - while others are at
// work). Process-wide, as its workers are: the catalogue's objective form
// reaches the evaluator with a position and a command only.
struct evaluator_state {
    evaluator_options options;
    int failure_values_taken = 0;  // in the current problem
    int evaluation_sequence = 0;   // evaluations begun in the run: the next one's number is one more
    int worker_limit = MAX_PARTICLES;
};
evaluator_state evaluator;

double value_of(const evaluation_slot& slot) {
    return slot.failure_value ? evaluator.options.failure_value : slot.result.value;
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

// How a worker's evaluation failed (after a stop or a timeout, which are
// told as for a command): "answer 'Error:' is not a number", "the worker
// exited with status 3 before answering", ...
void describe_worker_failure(const evaluation_slot& slot, char* text, std::size_t size) {
    if (slot.start_failed) {
        std::snprintf(text, size, "the worker could not be started");
    } else if (slot.worker_ended && WIFSIGNALED(slot.wait_status)) {
        std::snprintf(text, size, "the worker was killed by signal %i before answering", WTERMSIG(slot.wait_status));
    } else if (slot.worker_ended) {
        std::snprintf(text, size, "the worker exited with status %i before answering", WEXITSTATUS(slot.wait_status));
    } else if (slot.fault != worker_fault::none) {
        std::snprintf(text, size, "%s", describe_fault(slot.fault));
    } else if (slot.output_closed) {
        std::snprintf(text, size, "the worker closed its output before answering");
    } else if (slot.result.status == result_status::no_token) {
        std::snprintf(text, size, "empty answer");
    } else if (slot.result.status == result_status::too_long) {
        std::snprintf(text, size, "the answer is longer than %i characters", ANSWER_LENGTH);
    } else if (slot.result.status == result_status::minus_infinity) {
        std::snprintf(text, size, "answer '%s' is minus infinity", slot.result.token);
    } else {
        std::snprintf(text, size, "answer '%s' is not a number", slot.result.token);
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
        std::snprintf(text, size, "timed out after %g s", evaluator.options.timeout);
        return;
    }
    if (slot.worker >= 0) {
        describe_worker_failure(slot, text, size);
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
    char who[64];
    if (slot.worker >= 0) {
        std::snprintf(who, sizeof who, "particle %i by worker %i", particle_index, slot.worker);
    } else {
        std::snprintf(who, sizeof who, "particle %i", particle_index);
    }
    std::fflush(stdout);
    if (slot.attempt <= retries) {
        std::fprintf(stderr, "\nEvaluation of %s failed: %s; retry %i of %i\n", who, how, slot.attempt, retries);
    } else if (slot.failure_value) {
        std::fprintf(stderr, "\nEvaluation of %s failed: %s; it takes the failure value %g\n", who, how,
                     evaluator.options.failure_value);
    } else {
        std::fprintf(stderr, "\nEvaluation of %s failed: %s\n", who, how);
    }
}

[[noreturn]] void fail_design_vector(int particle_index, int error) {
    if (error != DESIGN_VECTOR_NOT_OPENED) fail_output(names_for(particle_index).design_vector, error);
    std::printf("\a\nCould not open design_vector file \n");
    std::exit(1);
}

// A missing result file and a result without a number keep their own
// messages whatever the command's exit status; every other failure names
// the particle.
[[noreturn]] void end_run_on_failure(const evaluation_slot& slot, int particle_index) {
    stop_if_interrupted();  // a design vector or console write the interrupt cut short
    if (slot.design_vector_failed) fail_design_vector(particle_index, slot.design_vector_error);
    if (slot_ending(slot) || slot.worker >= 0) {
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

// What the command knows of its evaluation: its particle's exchange files,
// and where in the run it stands (the repeat now running), so that a
// simulation can keep a folder per evaluation.
void set_evaluation_variables(int particle_index, int sequence) {
    set_command_variable(PARTICLE_INDEX_VARIABLE, particle_index);
    set_command_variable("PSO_PROBLEM", current_position.problem);
    set_command_variable("PSO_REPEAT", current_position.repeat);
    set_command_variable("PSO_EVALUATION", sequence);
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
    int workers_asked;  // the workers the call would keep busy
    bool one_at_a_time;
    bool no_input;
    bool workers;  // persistent workers instead of a command per evaluation
    int retries;
    long long timeout;
    int first_sequence;  // jobs[i] is the run's evaluation first_sequence + i
    evaluator_signals signals;
};

int count_running(int first, int last) {
    int running = 0;
    for (int i = first; i < last; ++i) running += slots[i].running ? 1 : 0;
    return running;
}

// Workers with a request of this call outstanding, and the design vector
// line of a request: static scratch, as the slots are.
bool worker_busy[MAX_PARTICLES];
char request_line[DESIGN_VECTOR_LINE_LENGTH];
// How long a worker that closed its output gets to end by itself, so that
// an exit is told as an exit.
constexpr long long CLOSED_WORKER_PATIENCE_NANOSECONDS = 1'000'000'000;

void note_worker_end(evaluation_slot& slot, const worker_end& end) {
    if (end.stop_signal != 0) {
        slot.stop_signal = end.stop_signal;
    } else if (end.ended) {
        slot.worker_ended = true;
        slot.wait_status = end.wait_status;
    } else {
        slot.output_closed = true;
    }
}

// A refusal that says the system has no room for one more worker.
bool out_of_resources(int refusal) {
    return refusal == EMFILE || refusal == ENFILE || refusal == EAGAIN || refusal == ENOMEM;
}

// A worker whose request the system refused, or who closed its input
// without ending: the worker's end, or how it broke the protocol.
void note_refused_request(evaluation_slot& slot, const worker_end& end) {
    if (end.ended || end.stop_signal != 0) {
        note_worker_end(slot, end);
    } else {
        slot.fault = worker_fault::input_closed;
    }
}

// Sends job i's request to an idle worker, started first if it is not
// running. The first attempt of a job that finds no worker while others
// are at work waits for one of them (`no_worker`), and the run goes on with
// the workers it has; with none at all, the evaluation fails.
void send_to_worker(const evaluation_set& set, int i) {
    evaluation_slot& slot = slots[i];
    int worker = 0;
    while (worker_busy[worker]) ++worker;
    slot.worker = worker;
    if (const int refusal = start_worker(worker, set.dimensions, set.command, set.signals); refusal != 0) {
        if (worker > 0 && slot.attempt == 1 && out_of_resources(refusal)) {
            slot.no_worker = true;
            if (worker < evaluator.worker_limit) {
                with_interrupts_let_in(set.signals.child_mask, [&] {
                    std::fflush(stdout);
                    std::fprintf(stderr,
                                 "\nthe system refused a new worker (%s): going on with %i of the %i workers "
                                 "asked for, with the same results\n",
                                 std::strerror(refusal), worker, set.workers_asked);
                });
                evaluator.worker_limit = worker;
            }
            return;
        }
        slot.start_failed = true;
        return;
    }
    // A worker that stopped or ended since its last answer said so before
    // this call's signals were taken over: its signal is gone, so it is
    // looked at now.
    if (const worker_end end = check_worker(worker); end.ended || end.stop_signal != 0) {
        note_worker_end(slot, end);
        return;
    }
    const int length = format_design_vector(request_line, set.dimensions, set.jobs[i].position);
    switch (send_request(worker, request_line, length)) {
        case request_state::refused:
            note_refused_request(slot, retire_worker(worker, CLOSED_WORKER_PATIENCE_NANOSECONDS));
            return;
        case request_state::answered_early:
            slot.fault = worker_fault::answered_early;
            retire_worker(worker, 0);
            return;
        case request_state::sent:
        case request_state::part_sent:
            break;
    }
    worker_busy[worker] = true;
    slot.running = true;
    if (set.timeout > 0) slot.deadline = monotonic_nanoseconds() + set.timeout;
}

// Job i's worker has answered, or its output ended: true once that decides
// the evaluation. A worker out of step with its requests is retired, since
// whatever it writes next belongs to no request.
bool take_worker_answer(evaluation_slot& slot, worker_reply reply) {
    switch (reply) {
        case worker_reply::pending: return false;
        case worker_reply::line: return true;
        case worker_reply::early:
        case worker_reply::second_line:
            slot.fault = reply == worker_reply::early ? worker_fault::answered_early : worker_fault::second_line;
            retire_worker(slot.worker, 0);
            return true;
        case worker_reply::closed:
            note_worker_end(slot, retire_worker(slot.worker, CLOSED_WORKER_PATIENCE_NANOSECONDS));
            return true;
    }
    return true;
}

// Job i's worker: true once it has answered or failed.
bool worker_done(evaluation_slot& slot, long long now) {
    const int worker = slot.worker;
    if (slot.deadline != 0 && now >= slot.deadline) {
        // A worker that has not even read its request is told apart from
        // one that is slow to answer.
        if (request_taken(worker)) {
            slot.timed_out = true;
        } else {
            slot.fault = worker_fault::request_not_read;
        }
        retire_worker(worker, 0);
    } else if (!continue_request(worker)) {
        note_refused_request(slot, retire_worker(worker, CLOSED_WORKER_PATIENCE_NANOSECONDS));
    } else if (!take_worker_answer(slot, take_reply(worker, slot.result))) {
        const worker_end end = check_worker(worker);
        if (end.stop_signal == 0 && !end.ended) return false;
        // An answer written just before the worker ended still counts.
        if (end.stop_signal != 0) {
            note_worker_end(slot, end);
        } else {
            const worker_reply last = take_reply(worker, slot.result);
            if (last == worker_reply::pending || last == worker_reply::closed) {
                note_worker_end(slot, end);
            } else {
                take_worker_answer(slot, last);
            }
        }
    }
    worker_busy[worker] = false;
    return true;
}

// Runs job i's command once more with fresh exchange files: the design
// vector written again, an old result removed. One at a time, the
// coordinates are printed before the first run only.
void start_attempt(const evaluation_set& set, int i) {
    evaluation_slot& slot = slots[i];
    const int attempt = slot.attempt + 1;
    slot = {};
    slot.worker = -1;
    slot.attempt = attempt;
    const evaluation_job& job = set.jobs[i];
    if (set.workers) {
        if (set.one_at_a_time && attempt == 1) {
            with_interrupts_let_in(set.signals.child_mask, [&] {
                std::fflush(stdout);
                print_design_vector(set.dimensions, job.position);
            });
        }
        send_to_worker(set, i);
        return;
    }
    const exchange_names names = names_for(job.particle_index);
    // The design vector (a FIFO?) and the console (nobody reading?) may wait.
    int write_error = 0;
    with_interrupts_let_in(set.signals.child_mask, [&] {
        write_error = write_design_vector(names.design_vector, set.dimensions, job.position);
        if (write_error == 0 && set.one_at_a_time && attempt == 1) {
            std::fflush(stdout);
            print_design_vector(set.dimensions, job.position);
        }
    });
    if (write_error != 0) {
        slot.finished = true;
        slot.design_vector_failed = true;
        slot.design_vector_error = write_error;
        return;
    }
    // A result left from an earlier evaluation must not pass for this one's.
    std::remove(names.result_fitness);
    with_interrupts_let_in(set.signals.child_mask, [] { std::fflush(stdout); });
    set_evaluation_variables(job.particle_index, set.first_sequence + i);
    slot.pid = start_command(set.command, {set.no_input, -1, -1}, set.signals);
    if (slot.pid < 0) {
        slot.start_failed = true;
        slot.result = read_result(names.result_fitness);
        return;
    }
    slot.running = true;
    if (set.timeout > 0) slot.deadline = monotonic_nanoseconds() + set.timeout;
}

// Job i's finished evaluation goes into the journal (a null token: it took
// the failure value).
void journal_evaluation(const evaluation_set& set, int i, const char* token) {
    format_design_vector(request_line, set.dimensions, set.jobs[i].position);
    record_evaluation(set.first_sequence + i, set.jobs[i].particle_index, request_line, token);
}

// Job i from the evaluation journal, when it holds it: the recorded answer,
// no command and no worker; the caller prints the same console lines.
bool replay(const evaluation_set& set, int i) {
    evaluation_slot& slot = slots[i];
    slot = {};
    slot.worker = -1;
    slot.attempt = 1;
    format_design_vector(request_line, set.dimensions, set.jobs[i].position);
    char token[ANSWER_LENGTH + 1];
    const recorded record = replay_evaluation(set.first_sequence + i, request_line, token, sizeof token);
    if (record == recorded::none) return false;
    slot.finished = true;
    slot.replayed = true;
    if (record == recorded::failure) {
        slot.failure_value = true;
        ++evaluator.failure_values_taken;
    } else {
        slot.result = read_answer_line(token);
    }
    return true;
}

// Job i has ended (or never ran): its value, a retry, or a failure that ends
// the run. False for that last case.
bool settle(const evaluation_set& set, int i) {
    while (true) {
        evaluation_slot& slot = slots[i];
        if (slot.design_vector_failed) return false;
        if (!slot_ending(slot) && !slot.start_failed && slot.worker < 0)
            slot.result = read_result(names_for(set.jobs[i].particle_index).result_fitness);
        if (!evaluation_failed(slot)) {
            slot.finished = true;
            journal_evaluation(set, i, slot.result.token);
            return true;
        }
        if (slot.attempt > set.retries) {
            slot.finished = true;
            if (evaluator.options.use_failure_value) {
                slot.failure_value = true;
                ++evaluator.failure_values_taken;
                report_failure(slot, set.jobs[i].particle_index, set.retries);
                journal_evaluation(set, i, nullptr);
                return true;
            }
            return false;  // told when the run ends, in particle order
        }
        with_interrupts_let_in(set.signals.child_mask,
                               [&] { report_failure(slot, set.jobs[i].particle_index, set.retries); });
        // The retry goes to a fresh worker.
        if (slot.worker >= 0) retire_worker(slot.worker, 0);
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

// An evaluation's "answer = " and "f = " lines; one that took the failure
// value has no answer of its own.
void print_evaluation(const evaluation_slot& slot) {
    if (!slot.failure_value) {
        print_answer(slot.result);
        return;
    }
    std::printf("\nanswer = failed");
    std::printf("\nf = %10.10f", evaluator.options.failure_value);
    std::fflush(stdout);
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

[[noreturn]] void end_evaluations_on_interrupt(const evaluation_set& set, int signal_number, int first, int last) {
    pid_t groups[MAX_PARTICLES];
    int count = 0;
    for (int i = first; i < last; ++i) {
        if (slots[i].running && !set.workers) groups[count++] = slots[i].pid;
    }
    // Workers are ended with the run.
    end_groups_on_interrupt(signal_number, groups, count, set.signals.child_mask);
}

// What the workers of the awaited answers may do next: answer, or take
// more of a request that the pipe had no room for.
int awaited_workers(int first, int last, pollfd* waits) {
    int count = 0;
    for (int i = first; i < last; ++i) {
        if (!slots[i].running || slots[i].worker < 0) continue;
        waits[count++] = {worker_output(slots[i].worker), POLLIN, 0};
        if (const int input = worker_request_input(slots[i].worker); input >= 0) waits[count++] = {input, POLLOUT, 0};
    }
    return count;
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
    set.retries = evaluator.options.retries > 0 ? evaluator.options.retries : 0;
    set.timeout = timeout_nanoseconds(evaluator.options.timeout);
    set.workers = evaluator.options.workers;
    set.workers_asked = set.max_parallel < count ? set.max_parallel : count;
    if (set.workers && set.max_parallel > evaluator.worker_limit) set.max_parallel = evaluator.worker_limit;
    set.first_sequence = evaluator.evaluation_sequence + 1;
    evaluator.evaluation_sequence += count;

    // The jobs the journal holds, from the first on, take their answers
    // without a process, and so without the signal handling that waiting on
    // one needs: a resumed run goes through them at the speed of its console.
    int started = 0;  // jobs whose evaluation has begun, in index order
    while (started < count && replay(set, started)) {
        print_design_vector(dimensions, jobs[started].position);
        print_evaluation(slots[started]);
        values[started] = value_of(slots[started]);
        ++started;
        stop_if_interrupted();
    }
    if (started == count) return;
    take_evaluator_signals(set.signals);

    int printed = started;  // jobs whose console lines are out, in index order
    bool failed = false;
    int waiting = -1;  // a job that waits for a busy worker (no_worker); -1: none
    while (true) {
        const long long now = monotonic_nanoseconds();
        for (int i = printed; i < started; ++i) {
            evaluation_slot& slot = slots[i];
            if (!slot.running) continue;
            if (slot.worker >= 0) {
                if (!worker_done(slot, now)) continue;
            } else {
                enforce_deadline(slot, now);
                if (!reap_if_ended(slot, now)) continue;
            }
            slot.running = false;
            if (!settle(set, i)) failed = true;
        }
        // Console lines come in particle order, as one at a time would print them.
        const auto print_finished = [&] {
            while (printed < started && accepted(slots[printed])) {
                with_interrupts_let_in(set.signals.child_mask, [&] {
                    if (!set.one_at_a_time) print_design_vector(dimensions, jobs[printed].position);
                    print_evaluation(slots[printed]);
                });
                values[printed] = value_of(slots[printed]);
                ++printed;
            }
        };
        print_finished();
        // A job waiting for a worker goes first, even after a failure, so
        // that the first failure in particle order is the one told.
        while ((waiting >= 0 || (!failed && started < count)) && count_running(printed, started) < set.max_parallel) {
            int i = waiting;
            if (waiting >= 0) {
                waiting = -1;
            } else {
                i = started++;
                if (replay(set, i)) {
                    if (set.one_at_a_time) {
                        with_interrupts_let_in(set.signals.child_mask, [&] {
                            std::fflush(stdout);
                            print_design_vector(set.dimensions, set.jobs[i].position);
                        });
                    }
                    print_finished();
                    continue;
                }
                tell_replayed_evaluations(set.first_sequence + i + 1, set.first_sequence + count - 1);
            }
            slots[i] = {};
            start_attempt(set, i);
            if (slots[i].no_worker) {
                waiting = i;
                set.max_parallel = evaluator.worker_limit;
                break;
            }
            if (!slots[i].running && !settle(set, i)) failed = true;
        }
        // Every finished success before the first failure is printed by now.
        if (count_running(printed, started) == 0 && waiting < 0 && (failed || started == count)) break;
        pollfd waits[2 * MAX_PARTICLES];
        const int awaited = awaited_workers(printed, started, waits);
        const int signal_number = wait_for_event(set.signals, nearest_deadline(printed, started), waits, awaited);
        if (is_interrupt_signal(signal_number)) end_evaluations_on_interrupt(set, signal_number, printed, started);
    }
    give_back_evaluator_signals(set.signals);

    if (failed) {
        sync_evaluation_journal();
        // Everything before the first failed particle is printed; it ends the
        // run. Particles after it that failed as well are told too.
        for (int i = printed; i < started; ++i) {
            if (slots[i].finished && !slots[i].design_vector_failed && !accepted(slots[i]))
                report_failure(slots[i], jobs[i].particle_index, set.retries);
        }
        const evaluation_slot& slot = slots[printed];
        if (!set.one_at_a_time && !slot.design_vector_failed) print_design_vector(dimensions, jobs[printed].position);
        end_run_on_failure(slot, jobs[printed].particle_index);
    }
}

}  // namespace

evaluator_options evaluator_options_of(const settings& values) {
    evaluator_options o;
    o.timeout = values.evaluator_timeout;
    o.retries = values.evaluator_retries > 0 ? values.evaluator_retries : 0;
    o.workers = values.evaluator_protocol == 1;
    o.use_failure_value = values.use_failure_value == 1;
    o.failure_value = values.evaluator_failure_value;
    return o;
}

void use_evaluator_options(const evaluator_options& given) { evaluator.options = given; }

double evaluate_external(int dimensions, const double* position, int particle_index,
                         const char* command) {
    const evaluation_job job{particle_index, position};
    double value = 0;
    run_evaluations(dimensions, &job, 1, command, 1, &value);
    return value;
}

void evaluate_external_batch(int dimensions, const particle_record* particles, int count, const char* command,
                             int max_parallel, double* values) {
    for (int i = 0; i < count; ++i) batch_jobs[i] = {i, particles[i].position};
    run_evaluations(dimensions, batch_jobs, count, command, max_parallel, values);
    sync_evaluation_journal();
}

void finish_external_problem(int problem) {
    sync_evaluation_journal();
    tell_replayed_evaluations();
    if (evaluator.options.use_failure_value) {
        std::fflush(stdout);
        std::fprintf(stderr, "\n%i evaluations of problem %i took the failure value %g\n",
                     evaluator.failure_values_taken, problem, evaluator.options.failure_value);
    }
    evaluator.failure_values_taken = 0;
    stop_workers();
}

}  // namespace pso
