// Persistent workers that break the protocol (one answer line per request,
// written once the request is read) or that the system has no room for:
// each such worker fails its evaluation with its own reason, no answer is
// taken for another design, an interrupt ends the run whatever the worker
// does, nothing outside the run's folder changes and no process is left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/process_support.h"

namespace {

namespace fs = e2e::fs;

// Four particles of problem 21 through persistent workers, one repeat.
e2e::Script worker_script(std::initializer_list<std::pair<const std::string, std::string>> changes = {}) {
    e2e::Script s = e2e::script_with({{"first_problem", "21"},
                                      {"last_problem", "21"},
                                      {"problem_repeats", "1"},
                                      {"amount_of_particles", "4"},
                                      {"max_function_evaluations", "12"},
                                      {"tolerance", "0.01"},
                                      {"evaluator_protocol", "1"},
                                      {"executable_filename", "exec sh eval.sh"}});
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

// Every worker notes its process group (its own pid: the worker's shell
// leads it) before it does anything else.
constexpr const char* note_group = "echo $$ >> trace/groups\n";

// Answers each request with the sum of squares of its design vector.
constexpr const char* serve =
    "while read -r line; do echo \"$line\" | "
    "awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf \"%.12e\\n\", s }'; done\n";

// A run folder inside a folder of its own, whose other content must stay
// as it was.
class RunFolder {
public:
    RunFolder() {
        fs::create_directories(run() / "trace");
        mkfifo((run() / "trace" / "never").c_str(), 0600);  // opened by nobody else: a read of it waits for ever
        e2e::write_file(outer_.path() / "outside.txt", "outside\n");
    }
    fs::path run() const { return outer_.path() / "run"; }
    std::string read(const std::string& name) const { return e2e::read_file(run() / name); }

    void expect_nothing_outside_changed() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(outer_.path())) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"outside.txt", "run"}));
        EXPECT_EQ(e2e::read_file(outer_.path() / "outside.txt"), "outside\n");
    }

    void expect_no_process_left() const {
        for (const std::string& line : e2e::lines_of(read("trace/groups"))) {
            const pid_t group = std::stoi(line);
            EXPECT_TRUE(e2e::group_gone(group)) << "group " << group;
        }
    }

private:
    e2e::WorkDir outer_;
};

// The run's own output files (named by its prefix), wall-clock figures masked.
std::map<std::string, std::string> output_files(const RunFolder& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder.run())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("run")) files[name] = e2e::mask_wall_clock(e2e::read_file(entry.path()));
    }
    return files;
}

e2e::Ended run_in(const RunFolder& folder, const e2e::Script& script, const std::string& evaluator,
                  const char* program = lockstep_pso_path) {
    e2e::write_file(folder.run() / "script2", e2e::script_text(script));
    e2e::write_file(folder.run() / "eval.sh", std::string(note_group) + evaluator);
    e2e::Started started(folder.run(), program, folder.run());
    return started.wait(60000);
}

std::string failure(int particle, const std::string& cause) {
    return "\nEvaluation of particle " + std::to_string(particle) + " by worker 0 failed: " + cause + "\n";
}

// Each hostile worker fails its evaluation with its reason on standard
// error and the run stops as after any failed evaluation.
TEST(WorkerProtocol, HostileWorkersFailTheirEvaluation) {
    const struct {
        const char* name;
        std::string worker;
        const char* timeout;
        int particle;  // whose evaluation fails
        const char* cause;
    } rows[] = {
        {"two lines per request", "while read -r line; do echo '1.5\n2.5'; done\n", "0", 0,
         "answered more than one line"},
        // The banner is the worker's first line, written while its request
        // waits unread.
        {"banner before the first request", "echo 3.11\nread -r gate < trace/never\n" + std::string(serve), "0", 0,
         "answered before its request"},
        {"answers without reading", "exec yes 1.0\n", "0", 0, "answered before its request"},
        {"never reads its input", "exec sleep 300\n", "1", 0, "did not read its request"},
        {"closes its input", "read -r line\nexec 0<&-\necho 1.0\nexec sleep 300\n", "0", 1,
         "the worker closed its input"},
        {"stops itself", "read -r line\necho 1.0\nkill -STOP $$\nexec sleep 300\n", "0", 1, "stopped by SIGSTOP"},
        {"exits after one answer", "read -r line\necho 1.0\n", "0", 1,
         "the worker exited with status 0 before answering"},
    };
    for (const auto& row : rows) {
        for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
            SCOPED_TRACE(std::string(row.name) + ", " + program.name);
            RunFolder folder;
            const e2e::Ended r =
                run_in(folder, worker_script({{"evaluator_timeout", row.timeout}}), row.worker, program.path);
            EXPECT_TRUE(r.exited_with(1)) << r.status << r.err;
            EXPECT_EQ(r.err, failure(row.particle, row.cause));
            EXPECT_TRUE(r.out.ends_with("\a\nEvaluator failed for particle " + std::to_string(row.particle) +
                                        ", aborting program.\n"))
                << r.out;
            // Only answers to their own request reach the console.
            EXPECT_EQ(e2e::count_of(r.out, "answer = "), static_cast<std::size_t>(row.particle));
            EXPECT_EQ(e2e::count_of(r.out, "answer = 3.11"), 0u);
            folder.expect_nothing_outside_changed();
            folder.expect_no_process_left();
        }
    }
}

// A worker out of step is retried on a fresh worker and then takes the
// failure value, as any failed evaluation does: the run finishes.
TEST(WorkerProtocol, OutOfStepWorkersAreRetriedAndTakeTheFailureValue) {
    RunFolder folder;
    const e2e::Ended r = run_in(folder,
                                worker_script({{"evaluator_retries", "1"}, {"evaluator_failure_value", "1000"}}),
                                "while read -r line; do echo '1.5\n2.5'; done\n");
    EXPECT_TRUE(r.exited_with(0)) << r.status << r.err;
    const std::size_t failed = e2e::count_of(r.out, "\nanswer = failed\nf = 1000.0000000000");
    EXPECT_EQ(failed, 12u);
    EXPECT_EQ(e2e::count_of(r.err, ": answered more than one line; retry 1 of 1\n"), failed);
    EXPECT_EQ(e2e::count_of(r.err, ": answered more than one line; it takes the failure value 1000\n"), failed);
    EXPECT_TRUE(r.err.ends_with("\n12 evaluations of problem 21 took the failure value 1000\n")) << r.err;
    // A fresh worker for every attempt.
    EXPECT_EQ(e2e::lines_of(folder.read("trace/groups")).size(), 2 * failed);
    folder.expect_nothing_outside_changed();
    folder.expect_no_process_left();
}

// An interrupt ends the run by the signal whatever the worker does: keep
// its request unread with no limit on how long it may take, ignore the
// signal, or stay on once its input has ended.
TEST(WorkerProtocol, InterruptEndsTheRunWhateverTheWorkerDoes) {
    const struct {
        const char* name;
        std::string worker;  // touches trace/waiting once it holds the run
        int signal_number;
        const char* evaluations;  // done when the interrupt comes
    } rows[] = {
        {"never reads, SIGTERM", "touch trace/waiting\nexec sleep 300\n", SIGTERM, "0"},
        {"never reads, SIGINT", "touch trace/waiting\nexec sleep 300\n", SIGINT, "0"},
        {"reads, never answers", "read -r line\ntouch trace/waiting\nexec sleep 300\n", SIGTERM, "0"},
        {"ignores the signal", "trap '' INT TERM\ntouch trace/waiting\nsleep 300\n", SIGTERM, "0"},
        {"stays on after its input ends", std::string(serve) + "touch trace/waiting\nexec sleep 300\n", SIGTERM,
         "12"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunFolder folder;
        e2e::write_file(folder.run() / "script2", e2e::script_text(worker_script()));
        e2e::write_file(folder.run() / "eval.sh", std::string(note_group) + row.worker);
        e2e::Started started(folder.run(), lockstep_pso_path, folder.run());
        ASSERT_TRUE(e2e::wait_until([&] { return fs::exists(folder.run() / "trace/waiting"); }, 30000));
        kill(started.pid(), row.signal_number);
        const e2e::Ended r = started.wait(30000);
        EXPECT_TRUE(r.killed_by(row.signal_number)) << r.status;
        EXPECT_TRUE(r.err.ends_with("\ninterrupted in problem 21, repeat 1 after " + std::string(row.evaluations) +
                                    " evaluations\n"))
            << r.err;
        folder.expect_nothing_outside_changed();
        folder.expect_no_process_left();
    }
}

// Sixty workers under a descriptor limit that holds only some of them: the
// run goes on with those it has, says so once, and leaves the console and
// files of a run that had them all.
TEST(WorkerProtocol, RunGoesOnWithTheWorkersTheSystemGives) {
    const e2e::Script script = worker_script({{"amount_of_particles", "60"},
                                              {"parallel_evaluations", "60"},
                                              {"max_function_evaluations", "120"},
                                              {"history_output", "1"}});
    RunFolder reference_folder;
    const e2e::Ended reference = run_in(reference_folder, script, serve);
    ASSERT_TRUE(reference.exited_with(0)) << reference.err;
    ASSERT_EQ(reference.err, "");

    RunFolder folder;
    const fs::path limited = folder.run() / "limited.sh";
    e2e::write_file(limited, std::string("#!/bin/sh\nulimit -n 40\nexec '") + lockstep_pso_path + "'\n");
    fs::permissions(limited, fs::perms::owner_all);
    const e2e::Ended r = run_in(folder, script, serve, limited.c_str());
    EXPECT_TRUE(r.exited_with(0)) << r.status << r.err;
    const std::string prefix = "\nthe system refused a new worker (Too many open files): going on with ";
    const std::string suffix = " of the 60 workers asked for, with the same results\n";
    ASSERT_TRUE(r.err.starts_with(prefix) && r.err.ends_with(suffix)) << r.err;
    const int kept = std::stoi(r.err.substr(prefix.size()));
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 60);
    EXPECT_EQ(e2e::mask_wall_clock(r.out), e2e::mask_wall_clock(reference.out));
    EXPECT_EQ(output_files(folder), output_files(reference_folder));
    EXPECT_EQ(e2e::lines_of(folder.read("trace/groups")).size(), static_cast<std::size_t>(kept));
    folder.expect_nothing_outside_changed();
    folder.expect_no_process_left();
    reference_folder.expect_no_process_left();
}

}  // namespace
