#pragma once
// Runs a built program as a child process whose standard output and error
// are kept apart, and watches it and its evaluators from outside: for the
// tests of write failures and interrupts.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "e2e/e2e_support.h"
#include "e2e/test_run_lifetime.h"

namespace e2e {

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
    Ended wait(int timeout_ms = 20000) {
        Ended e;
        for (int waited = 0; waitpid(pid_, &e.status, WNOHANG) == 0; waited += 5) {
            if (waited >= timeout_ms) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, &e.status, 0);
                break;
            }
            usleep(5000);
        }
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

// True once `condition` holds, polled for at most `timeout_ms`.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        if (condition()) return true;
        usleep(5000);
    }
    return condition();
}

// Gone, or a zombie nobody reaps: either way no longer running.
inline bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto after_name = text.rfind(')');
    return after_name == std::string::npos || text.compare(after_name, 3, ") Z") != 0;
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
inline bool group_gone(pid_t group, int timeout_ms = 3000) {
    if (wait_until([&] { return running_in_group(group) == 0; }, timeout_ms)) return true;
    killpg(group, SIGKILL);
    return false;
}

}  // namespace e2e
