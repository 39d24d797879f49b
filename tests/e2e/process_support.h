#pragma once
// Runs a built program as a child process whose standard output and error
// are kept apart, and watches it and its evaluators from outside: for the
// tests of write failures and interrupts.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "e2e/e2e_support.h"
#include "e2e/test_run_lifetime.h"

namespace e2e {

// How long a wait for a process or a file may take before it counts as a
// hang: far beyond what a run of these tests takes on a busy machine, so
// that only a hang reaches it.
inline constexpr int hang_ms = 120000;

// True once `condition` holds, polled in real time for at most `timeout_ms`.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = hang_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        usleep(5000);
    }
    return true;
}

// The wait status of `pid` once it has ended; one still going after
// `timeout_ms` counts as hung and is killed with its group (the status then
// says SIGKILL).
inline int wait_for_end(pid_t pid, int timeout_ms = hang_ms) {
    int status = 0;
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) != 0; }, timeout_ms)) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return status;
}

struct Ended {
    int status = 0;  // as waitpid gives it
    std::string out;
    std::string err;
    bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killed_by(int signal_number) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal_number; }
};

// A program started in `work` in a process group of its own, as a shell
// starts a job, with no input and its two output streams in files of
// `capture` (which may be another folder than `work`); optionally with one
// signal ignored, as nohup leaves SIGHUP.
class Started {
public:
    Started(const fs::path& work, const char* program, const fs::path& capture, int ignored_signal = 0)
        : out_(capture / ".stdout"), err_(capture / ".stderr") {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            // As a shell starts a job, whatever this test was started by:
            // a background job of a script has SIGINT ignored.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, s == ignored_signal ? SIG_IGN : SIG_DFL);
            if (chdir(work.c_str()) != 0) _exit(126);
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execl(program, program, static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid_, pid_);
        RunLifetime::started(pid_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (pid_ > 0 && !reaped_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        RunLifetime::ended(pid_);
    }

    pid_t pid() const { return pid_; }
    std::string out_so_far() const { return read_file(out_); }

    // Waits for the end; a program still going after `timeout_ms` counts as
    // hung and is killed with its group (the status then says SIGKILL).
    Ended wait(int timeout_ms = hang_ms) {
        Ended e;
        e.status = wait_for_end(pid_, timeout_ms);
        reaped_ = true;
        e.out = read_file(out_);
        e.err = read_file(err_);
        fs::remove(out_);
        fs::remove(err_);
        return e;
    }

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

inline Ended run_program(const fs::path& work, const char* program, const fs::path& capture) {
    Started started(work, program, capture);
    return started.wait();
}

// Gone, or a zombie nobody reaps: either way no longer running.
inline bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto after_name = text.rfind(')');
    return after_name == std::string::npos || text.compare(after_name, 3, ") Z") != 0;
}

// True once `pid` no longer runs; one still running after `timeout_ms` is
// killed, so that a failed test leaves nothing behind.
inline bool process_gone(pid_t pid, int timeout_ms = hang_ms) {
    if (wait_until([&] { return !process_running(pid); }, timeout_ms)) return true;
    kill(pid, SIGKILL);
    return false;
}

// Processes of process group `group` that still run (zombies aside).
inline int running_in_group(pid_t group) {
    int members = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        const auto after_name = text.rfind(')');
        if (after_name == std::string::npos) continue;
        std::istringstream fields(text.substr(after_name + 2));
        char state = 0;
        pid_t parent = 0, process_group = 0;
        fields >> state >> parent >> process_group;
        members += process_group == group && state != 'Z' ? 1 : 0;
    }
    return members;
}

// True once nothing of `group` runs (SIGKILL takes effect a moment after it
// is sent); what is left after `timeout_ms` is killed.
inline bool group_gone(pid_t group, int timeout_ms = hang_ms) {
    if (wait_until([&] { return running_in_group(group) == 0; }, timeout_ms)) return true;
    killpg(group, SIGKILL);
    return false;
}

// True once `pid` has set a handler for `signal_number` (its bit in the
// SigCgt mask of /proc/PID/status): its start-up has got that far.
inline bool catches(pid_t pid, int signal_number) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("\nSigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long caught = std::strtoull(status.c_str() + at + 8, nullptr, 16);
    return ((caught >> (signal_number - 1)) & 1) != 0;
}

// The state letter of /proc/PID/stat ('R', 'S', 'T', ...); 0 once gone.
inline char process_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto after_name = stat.rfind(')');
    return after_name == std::string::npos || after_name + 2 >= stat.size() ? 0 : stat[after_name + 2];
}

// The system call `pid` is in, with its first argument.
struct System_call {
    long number = -1;  // -1: running, or not in a system call
    unsigned long first_argument = 0;
};

inline System_call system_call_of(pid_t pid) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/syscall");
    System_call call;
    if (!text.empty() && text[0] >= '0' && text[0] <= '9')
        std::sscanf(text.c_str(), "%ld %lx", &call.number, &call.first_argument);
    return call;
}

// True while `pid` sleeps in system call `number` (its first argument
// accepted by `first_argument_fits`): it is off the processor waiting for
// something (an open FIFO's other end, room in a pipe, a child), not merely
// passing through the call or preempted in it.
template <typename Fits>
bool sleeps_in(pid_t pid, long number, Fits first_argument_fits) {
    if (process_state(pid) != 'S') return false;
    const System_call call = system_call_of(pid);
    return call.number == number && first_argument_fits(call.first_argument) && process_state(pid) == 'S';
}

inline bool sleeps_in(pid_t pid, long number) {
    return sleeps_in(pid, number, [](unsigned long) { return true; });
}

}  // namespace e2e
