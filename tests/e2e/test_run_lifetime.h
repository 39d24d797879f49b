#pragma once
// The process groups a test starts end with the test process, however it
// ends. ctest, ended by SIGTERM or SIGINT (as a time limit ends it), leaves
// its tests running: each test process asks to be sent SIGTERM when its
// runner goes, and on SIGTERM, SIGINT or SIGHUP kills the groups it started
// before it ends by that signal. The table is process-wide because the
// signal handler reads it.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace e2e {

class RunLifetime {
public:
    static void started(pid_t group) {
        for (auto& slot : table())
            if (pid_t free = 0; slot.compare_exchange_strong(free, group)) return;
    }
    static void ended(pid_t group) {
        for (auto& slot : table())
            if (pid_t held = group; slot.compare_exchange_strong(held, 0)) return;
    }

private:
    static constexpr std::size_t max_groups = 256;
    using Table = std::array<std::atomic<pid_t>, max_groups>;
    static Table& table() {
        static Table groups{};
        return groups;
    }

    static pid_t& owner() {
        static pid_t pid = 0;
        return pid;
    }

    static void end_groups(int signal_number) {
        // A child forked without exec keeps the handler: the groups are not its own.
        if (getpid() == owner())
            for (auto& slot : table())
                if (const pid_t group = slot.load(); group > 0) killpg(group, SIGKILL);
        signal(signal_number, SIG_DFL);
        raise(signal_number);
    }

    struct Install {
        Install() {
            table();
            owner() = getpid();
            for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
                struct sigaction action = {};
                action.sa_handler = end_groups;
                sigemptyset(&action.sa_mask);
                sigaction(s, &action, nullptr);
            }
            const pid_t runner = getppid();
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != runner) raise(SIGTERM);  // gone before the request took effect
        }
    };
    static inline const Install install{};
};

}  // namespace e2e
