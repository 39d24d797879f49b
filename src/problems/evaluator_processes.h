#pragma once
// The evaluator's processes. Every evaluator command runs as a child process
// leading a process group of its own, so that an interrupt or a timeout
// reaches whatever the shell started, and nothing of the group outlives its
// evaluation; the program waits for SIGCHLD and the interrupts with
// sigwaitinfo, with no handler installed.
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>

namespace pso {

// How long interrupted or timed-out evaluators get to end on SIGTERM (or the
// interrupt) before SIGKILL.
inline constexpr long long EVALUATOR_GRACE_NANOSECONDS = 2'000'000'000;
// Persistent workers ended by an interrupt get less: the run ends within a
// second, whatever its workers do with the signal.
inline constexpr long long INTERRUPTED_WORKER_GRACE_NANOSECONDS = 500'000'000;

long long monotonic_nanoseconds();
timespec as_timespec(long long nanoseconds);

// A timeout of `seconds` in nanoseconds; 0 for no limit (at most 0, or
// beyond any run's length).
long long timeout_nanoseconds(double seconds);

// The signal state while evaluators run: SIGCHLD and the interrupts the
// program would die of are blocked and `watched`, so that sigwaitinfo can
// wait for whichever comes first. The commands get the caller's mask and
// SIGCHLD action.
struct evaluator_signals {
    sigset_t child_mask;
    struct sigaction child_ended_action;
    bool child_signal_ignored;
    sigset_t watched;
    int signal_descriptor;  // the watched signals as a descriptor, for waits on pipes too; -1 until one is
};

// Takes the signals over; an interrupt that came before is the handler's to
// tell, and ends the run here.
void take_evaluator_signals(evaluator_signals& signals);
void give_back_evaluator_signals(const evaluator_signals& signals);

// Where a command's standard input and output come from: the program's own
// (-1), /dev/null for the input (`no_input`: several evaluators cannot share
// one), or a pipe's end.
struct command_streams {
    bool no_input;
    int input;
    int output;
};

// Sets `name` in the environment the commands start with to the number `value`.
void set_command_variable(const char* name, int value);

// A child process running "/bin/sh -c command", as system() would, leading
// a session and process group of its own, without a controlling terminal,
// and killed if the program dies. -1 when fork fails.
pid_t start_command(const char* command, const command_streams& streams, const evaluator_signals& signals);

// A signal to the group a command leads (to the command itself while its
// group is not made yet).
void signal_group(pid_t group, int signal_number);

// Ended, but left unreaped: a zombie keeps its process group's number taken,
// so the group can still be signalled without reaching a stranger.
bool has_exited_unreaped(pid_t pid);

// What became of a command that was running.
struct process_event {
    enum { running, stopped, ended } kind;
    int stop_signal;  // for `stopped`
};

// Looks at a command without waiting. A stopped command is told once. An
// ended one is reaped (`wait_status` as waitpid gives it) and its group
// ended: with `ending` (its evaluation is over: SIGTERM went to the group
// before) by SIGKILL; otherwise by SIGTERM, and SIGKILL for what is still
// there after the grace time.
process_event next_event(pid_t pid, bool ending, int& wait_status);

// What is left of a group whose leader is reaped: given the grace time to
// end on the SIGTERM it got, then SIGKILL.
void end_leftovers(pid_t group);

// Waits for a watched signal, for one of `descriptors` to be ready (as
// poll asks: readable, or with room to write), or until `deadline`
// (monotonic nanoseconds; 0: none). The signal's number, or 0 for the rest.
int wait_for_event(evaluator_signals& signals, long long deadline, const pollfd* descriptors = nullptr,
                   int count = 0);

// `signal_number` goes to every group in `groups`; groups still there after
// `grace` nanoseconds get SIGKILL; every leader is reaped.
void end_groups(int signal_number, const pid_t* groups, int count, long long grace = EVALUATOR_GRACE_NANOSECONDS);

// The interrupt ends every group in `groups` (end_groups), then takes its
// ordinary course.
[[noreturn]] void end_groups_on_interrupt(int signal_number, const pid_t* groups, int count,
                                          const sigset_t& previous_mask);

}  // namespace pso
