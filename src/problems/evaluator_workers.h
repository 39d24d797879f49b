#pragma once
// Persistent evaluators: the user's command started once per worker, kept
// for the whole run, answering each request line (a design vector, as the
// design vector file's line) on its standard input with one answer line on
// its standard output. Workers are numbered from 0, at most MAX_PARTICLES.
#include <sys/types.h>

#include "problems/evaluator_processes.h"
#include "problems/exchange_files.h"

namespace pso {

// What a worker has said to the request it was sent. A worker answers each
// request with exactly one line, written after it has read the request:
// `early` is a line that came while the request was still unread (a
// banner, or the answer to another request), `second_line` an answer with
// more behind it before the next request.
enum class worker_reply { pending, line, closed, early, second_line };

// How a request went out: whole, in part (the rest goes as the worker reads,
// continue_request), not at all because an answer was already waiting
// (`answered_early`), or not at all because the worker no longer reads its
// input (`refused`).
enum class request_state { sent, part_sent, answered_early, refused };

// How a worker that has ended or stopped went.
struct worker_end {
    bool ended;       // it has ended and is reaped (`wait_status` tells how)
    int wait_status;
    int stop_signal;  // it was stopped by this signal (then ended by the program)
};

bool worker_running(int worker);
pid_t worker_pid(int worker);
// The descriptor its answers come from, to wait on.
int worker_output(int worker);
// The descriptor to wait on for room for the rest of its request; -1 when
// the whole request is written.
int worker_request_input(int worker);

// Starts worker `worker` (PSO_WORKER_INDEX, PSO_DIMENSIONS in its
// environment) unless it runs: 0, or the errno of the call that failed
// (EMFILE, ENFILE: no descriptors for its pipes; EAGAIN, ENOMEM: no
// process).
int start_worker(int worker, int dimensions, const char* command, const evaluator_signals& signals);

// Sends a request line without waiting for the worker to read it.
request_state send_request(int worker, const char* line, int length);

// Writes what the pipe takes of the rest of a request sent in part; false
// when the worker no longer reads its input.
bool continue_request(int worker);

// The worker has read the whole of its request.
bool request_taken(int worker);

// Reads what the worker has written, without waiting: `line` once a whole
// answer line is there (`read` holds it, by the result file's rules).
worker_reply take_reply(int worker, answer& read);

// Looks at the worker's process without waiting: a stopped worker is ended.
worker_end check_worker(int worker);

// Ends a worker that failed: its input closed, `patience` nanoseconds to
// end by itself (to tell a worker that exits from one that only closed its
// output), then SIGTERM to its group and SIGKILL after the grace time. An
// interrupt that comes meanwhile ends the run at once (end_workers).
worker_end retire_worker(int worker, long long patience);

// The run needs no more evaluations: every worker's input is closed; those
// still running after 5 s have their groups ended.
void stop_workers();

// The run ends at once (an interrupt, or a failure): `signal_number` goes on
// to every worker's group, what is left after `grace` nanoseconds is killed,
// and every worker is reaped. Any other end of the process does so with
// SIGTERM.
void end_workers(int signal_number, long long grace = EVALUATOR_GRACE_NANOSECONDS);

}  // namespace pso
