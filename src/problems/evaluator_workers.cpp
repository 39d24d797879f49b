#include "problems/evaluator_workers.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/interrupts.h"
#include "run/limits.h"

namespace pso {

namespace {

// How long workers get to end by themselves once their input is closed at
// the end of the run.
constexpr long long WORKER_SHUTDOWN_NANOSECONDS = 5'000'000'000;
constexpr long long WORKER_POLL_NANOSECONDS = 10'000'000;

struct worker_record {
    pid_t pid;
    bool running;  // started and not reaped
    int input;     // the write end of its standard input; -1: closed
    int output;    // the read end of its standard output
    // The answer line being read: its first ANSWER_LINE_LENGTH characters.
    char line[ANSWER_LINE_LENGTH + 1];
    int line_length;
    bool closed;  // its output has ended
    worker_end last_end;  // how it went when it was reaped
    // Bytes read past the last complete line.
    char unread[4096];
    int unread_begin;
    int unread_end;
    // What the request pipe had no room for yet (rarely anything: the pipe
    // holds the longest line where the system lets it grow so far).
    std::string unsent;
    bool early;  // bytes of the awaited answer came while its request was unread
};

// Process-wide: the end of an interrupted run and the exit handler end
// every worker still running.
worker_record workers[MAX_PARTICLES];
// Whether the exit handler that ends them is registered: once, with the
// first worker started.
bool ended_at_exit = false;

void close_descriptor(int& descriptor) {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

// Reaps a worker whose process has ended: what is left of its group ends
// too. What it wrote before stays readable until it is started again.
worker_end reap_worker(worker_record& w, bool ending) {
    worker_end end{};
    next_event(w.pid, ending, end.wait_status);
    end.ended = true;
    w.running = false;
    w.last_end = end;
    close_descriptor(w.input);
    return end;
}

// An interrupt, whether its handler took it or it waits blocked for the
// evaluations' own wait, ends the run here: a worker that takes its time to
// end must not hold the program.
void end_run_if_interrupted() {
    stop_if_interrupted();
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    for (const int signal_number : interrupt_signals) {
        if (sigismember(&pending, signal_number) == 1 && is_interrupt_signal(signal_number))
            end_interrupted_run(signal_number);
    }
}

bool wait_for_end(const worker_record& w, long long deadline) {
    const timespec pause = as_timespec(WORKER_POLL_NANOSECONDS);
    while (!has_exited_unreaped(w.pid)) {
        end_run_if_interrupted();
        if (monotonic_nanoseconds() >= deadline) return false;
        nanosleep(&pause, nullptr);
    }
    return true;
}

// Writes what the pipe takes now of `text`, without waiting: the count
// written, or -1 when the worker no longer reads its input. A worker that
// has closed its input gives EPIPE here, not SIGPIPE to the program.
int write_request(const worker_record& w, const char* text, int length) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous;
    sigset_t pending;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    sigpending(&pending);
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    int written = 0;
    bool refused = false;
    while (written < length) {
        const ssize_t n = write(w.input, text + written, static_cast<std::size_t>(length - written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            refused = true;
            break;
        }
        written += static_cast<int>(n);
    }
    if (refused && errno == EPIPE && !already_pending) {
        const timespec now{};
        sigtimedwait(&pipe_signal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return refused ? -1 : written;
}

// Bytes of the request still in the pipe, or not written yet.
bool request_unread(const worker_record& w) {
    if (w.input < 0) return false;
    if (!w.unsent.empty()) return true;
    int in_pipe = 0;
    return ioctl(w.input, FIONREAD, &in_pipe) == 0 && in_pipe > 0;
}

// Reads what the answer pipe holds into `unread`, without waiting: true
// when bytes came. The pipe's end sets `closed`.
bool read_more(worker_record& w) {
    if (w.closed || w.output < 0) return false;
    while (true) {
        const ssize_t n = read(w.output, w.unread, sizeof w.unread);
        if (n > 0) {
            w.unread_begin = 0;
            w.unread_end = static_cast<int>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) w.closed = true;
        return false;
    }
}

// Whether the worker has written anything the program has not taken as an
// answer: a partial line, bytes read past the last line, or bytes in the
// pipe.
bool output_waiting(worker_record& w) {
    return w.line_length > 0 || w.unread_begin < w.unread_end || read_more(w);
}

extern "C" void end_workers_at_exit() { end_workers(SIGTERM); }

}  // namespace

bool worker_running(int worker) { return workers[worker].running; }
pid_t worker_pid(int worker) { return workers[worker].pid; }
int worker_output(int worker) { return workers[worker].output; }

int worker_request_input(int worker) {
    const worker_record& w = workers[worker];
    return w.unsent.empty() ? -1 : w.input;
}

int start_worker(int worker, int dimensions, const char* command, const evaluator_signals& signals) {
    worker_record& w = workers[worker];
    if (w.running) return 0;
    if (!ended_at_exit) ended_at_exit = std::atexit(end_workers_at_exit) == 0;
    close_descriptor(w.output);
    int requests[2];
    int answers[2];
    if (pipe2(requests, O_CLOEXEC) != 0) return errno;
    if (pipe2(answers, O_CLOEXEC) != 0) {
        const int refusal = errno;
        close(requests[0]);
        close(requests[1]);
        return refusal;
    }
    set_command_variable("PSO_WORKER_INDEX", worker);
    set_command_variable("PSO_DIMENSIONS", dimensions);
    std::fflush(stdout);
    const pid_t pid = start_command(command, {false, requests[0], answers[1]}, signals);
    const int refusal = errno;
    close(requests[0]);
    close(answers[1]);
    if (pid < 0) {
        close(requests[1]);
        close(answers[0]);
        return refusal;
    }
    fcntl(answers[0], F_SETFL, fcntl(answers[0], F_GETFL) | O_NONBLOCK);
    // Requests are written without waiting, so that a worker that does not
    // read cannot hold the program; with room for the longest line, a
    // request that the worker is ready for goes out in one write.
    fcntl(requests[1], F_SETFL, fcntl(requests[1], F_GETFL) | O_NONBLOCK);
    fcntl(requests[1], F_SETPIPE_SZ, DESIGN_VECTOR_LINE_LENGTH);
    w = {};
    w.pid = pid;
    w.running = true;
    w.input = requests[1];
    w.output = answers[0];
    return 0;
}

request_state send_request(int worker, const char* line, int length) {
    worker_record& w = workers[worker];
    w.early = false;
    w.unsent.clear();
    if (w.input < 0) return request_state::refused;
    // What came before the request cannot be its answer.
    if (output_waiting(w)) return request_state::answered_early;
    const int written = write_request(w, line, length);
    if (written < 0) return request_state::refused;
    if (written == length) return request_state::sent;
    w.unsent.assign(line + written, static_cast<std::size_t>(length - written));
    return request_state::part_sent;
}

bool continue_request(int worker) {
    worker_record& w = workers[worker];
    if (w.unsent.empty()) return true;
    const int written = write_request(w, w.unsent.data(), static_cast<int>(w.unsent.size()));
    if (written < 0) return false;
    w.unsent.erase(0, static_cast<std::size_t>(written));
    return true;
}

bool request_taken(int worker) { return !request_unread(workers[worker]); }

worker_reply take_reply(int worker, answer& read_answer) {
    worker_record& w = workers[worker];
    while (true) {
        while (w.unread_begin < w.unread_end) {
            const char c = w.unread[w.unread_begin++];
            if (c == '\n') {
                w.line[w.line_length] = '\0';
                read_answer = read_answer_line(w.line);
                w.line_length = 0;
                if (w.early) return worker_reply::early;
                return output_waiting(w) ? worker_reply::second_line : worker_reply::line;
            }
            if (w.line_length < ANSWER_LINE_LENGTH) w.line[w.line_length++] = c;
        }
        if (!read_more(w)) return w.closed || w.output < 0 ? worker_reply::closed : worker_reply::pending;
        // Read first, looked at after: a request still unread now was unread
        // when these bytes were written.
        if (request_unread(w)) w.early = true;
    }
}

worker_end check_worker(int worker) {
    worker_record& w = workers[worker];
    worker_end end{};
    if (!w.running) {
        end.ended = true;
        return end;
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(w.pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != w.pid)
        return end;
    if (info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED) {
        const int stop_signal = info.si_status;
        end = retire_worker(worker, 0);
        end.stop_signal = stop_signal;
        return end;
    }
    return reap_worker(w, false);
}

worker_end retire_worker(int worker, long long patience) {
    worker_record& w = workers[worker];
    if (!w.running) return w.last_end;
    close_descriptor(w.input);
    if (patience > 0 && wait_for_end(w, monotonic_nanoseconds() + patience)) return reap_worker(w, false);
    signal_group(w.pid, SIGTERM);
    signal_group(w.pid, SIGCONT);  // a stopped worker cannot end otherwise
    if (!wait_for_end(w, monotonic_nanoseconds() + EVALUATOR_GRACE_NANOSECONDS)) killpg(w.pid, SIGKILL);
    worker_end end = reap_worker(w, true);
    close_descriptor(w.output);
    end.ended = false;  // ended by the program, not by itself
    return end;
}

void stop_workers() {
    for (worker_record& w : workers) {
        if (w.running) close_descriptor(w.input);
    }
    const long long deadline = monotonic_nanoseconds() + WORKER_SHUTDOWN_NANOSECONDS;
    for (worker_record& w : workers) {
        if (!w.running) continue;
        if (wait_for_end(w, deadline)) {
            reap_worker(w, false);
            close_descriptor(w.output);
        } else {
            retire_worker(static_cast<int>(&w - workers), 0);
        }
    }
}

void end_workers(int signal_number, long long grace) {
    pid_t groups[MAX_PARTICLES];
    int count = 0;
    for (worker_record& w : workers) {
        if (!w.running) continue;
        groups[count++] = w.pid;
        w.running = false;
        close_descriptor(w.input);
        close_descriptor(w.output);
    }
    if (count > 0) end_groups(signal_number, groups, count, grace);
}

}  // namespace pso
