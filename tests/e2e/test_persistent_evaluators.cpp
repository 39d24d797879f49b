// Problem 21 through persistent workers (evaluator_protocol 1), and the
// failure value, as a user meets them: the same files as through the
// exchange files, every way a worker can fail, retries to a fresh worker,
// interrupts, and no process left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/process_support.h"

namespace {

namespace fs = e2e::fs;

// Four particles, problem 21, two repeats, every trace file on.
e2e::Script external_script(std::initializer_list<std::pair<const std::string, std::string>> changes = {}) {
    e2e::Script s = e2e::script_with({{"first_problem", "21"},
                                      {"last_problem", "21"},
                                      {"problem_repeats", "2"},
                                      {"amount_of_particles", "4"},
                                      {"max_function_evaluations", "24"},
                                      {"tolerance", "0.01"},
                                      {"history_output", "1"},
                                      {"parameter_output", "1"}});
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

// The sum of squares of a design vector line; "Error:" for one whose first
// coordinate is negative when FAIL_NEGATIVE is set.
constexpr const char* score =
    "awk -v fail=\"$FAIL_NEGATIVE\" '{ if (fail != \"\" && $1 < 0) { print \"Error:\"; next }"
    " s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf \"%.12e\\n\", s }'";

std::string file_evaluator() {
    return std::string(score) + " design_vector$PSO_PARTICLE_INDEX.txt > result_fitness$PSO_PARTICLE_INDEX.txt\n";
}

// Tells its group and what it was told, then answers each request line.
// The trace file appears whole (renamed into place), so that a test reading
// it while the worker is still starting never finds it empty.
std::string worker(const std::string& before_serving = "") {
    return "echo \"$$ $PSO_DIMENSIONS\" > trace/.worker_$PSO_WORKER_INDEX && "
           "mv trace/.worker_$PSO_WORKER_INDEX trace/worker_$PSO_WORKER_INDEX\n" +
           before_serving +
           "while read -r line; do echo \"$line\" | " + score + "; done\n";
}

e2e::Ended run(const e2e::WorkDir& dir, const e2e::Program& program, const e2e::Script& script,
               const std::string& evaluator) {
    fs::create_directories(dir.path() / "trace");
    dir.write("script2", e2e::script_text(script));
    dir.write("eval.sh", evaluator);
    e2e::Started started(dir.path(), program.path, dir.path());
    return started.wait();
}

// The program's own files, with the wall-clock figures masked and the
// script lines that name the protocol left out of the script copy.
std::map<std::string, std::string> program_files(const e2e::WorkDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "eval.sh" || name.starts_with("design_vector") ||
            name.starts_with("result_fitness"))
            continue;
        std::string kept;
        for (const std::string& line : e2e::lines_of(e2e::mask_wall_clock(e2e::read_file(entry.path())))) {
            if (line.starts_with("evaluator_protocol") || line.starts_with("evaluator_retries")) continue;
            kept += line + "\n";
        }
        files[name] = kept;
    }
    return files;
}

// The groups the workers of a run reported.
std::vector<pid_t> worker_groups(const e2e::WorkDir& dir) {
    std::vector<pid_t> groups;
    for (const auto& entry : fs::directory_iterator(dir.path() / "trace"))
        if (entry.path().filename().string().starts_with("worker_"))
            groups.push_back(std::stoi(e2e::read_file(entry.path())));
    return groups;
}

void expect_no_worker_left(const e2e::WorkDir& dir) {
    for (const pid_t group : worker_groups(dir)) EXPECT_TRUE(e2e::group_gone(group)) << "group " << group;
}

TEST(PersistentEvaluators, LeaveTheFilesAndConsoleOfTheExchangeFiles) {
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        for (const char* parallel : {"1", "3"}) {
            if (!program.lockstep && parallel[0] != '1') continue;
            SCOPED_TRACE(std::string(program.name) + " parallel " + parallel);
            const e2e::Script files = external_script({{"parallel_evaluations", parallel}});
            e2e::WorkDir reference_dir;
            const e2e::Ended reference = run(reference_dir, program, files, file_evaluator());
            ASSERT_TRUE(reference.exited_with(0)) << reference.out;

            e2e::Script workers = files;
            workers["evaluator_protocol"] = "1";
            e2e::WorkDir dir;
            const e2e::Ended r = run(dir, program, workers, worker());
            EXPECT_TRUE(r.exited_with(0)) << r.out << r.err;
            EXPECT_EQ(e2e::mask_wall_clock(r.out), e2e::mask_wall_clock(reference.out));
            EXPECT_EQ(r.err, reference.err);
            EXPECT_EQ(program_files(dir), program_files(reference_dir));
            for (const std::string& name : e2e::file_names(dir))
                EXPECT_FALSE(name.starts_with("design_vector") || name.starts_with("result_fitness")) << name;
            // One worker per evaluation at once, each told the dimensions, none left.
            const std::size_t expected_workers = program.lockstep ? std::stoul(parallel) : 1;
            EXPECT_EQ(worker_groups(dir).size(), expected_workers);
            for (const auto& entry : fs::directory_iterator(dir.path() / "trace"))
                EXPECT_TRUE(e2e::read_file(entry.path()).ends_with(" 2\n")) << entry.path();
            expect_no_worker_left(dir);
        }
    }
}

// Each way the first request can fail ends the run as a failed evaluation
// does, with one line naming the worker, the particle and the cause.
TEST(PersistentEvaluators, FailuresEndTheRun) {
    const struct {
        const char* action;  // after the worker has read the first request
        const char* cause;
        const char* timeout = "0";  // only the hang needs a limit; the others fail without one
    } cases[] = {
        {"echo 'Error: licence'", "answer 'Error:' is not a number"},
        {"echo nan", "answer 'nan' is not a number"},
        {"echo", "empty answer"},
        {"echo -inf", "answer '-inf' is minus infinity"},
        {"printf '%f\\n' 1e100", "the answer is longer than 80 characters"},
        {"exit 3", "the worker exited with status 3 before answering"},
        {"kill -KILL $$", "the worker was killed by signal 9 before answering"},
        {"exec >&-; sleep 600", "the worker closed its output before answering"},
        {"sleep 600", "timed out after 1 s", "1"},
        {"kill -STOP $$", "stopped by SIGSTOP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        e2e::WorkDir dir;
        // The script is the worker's process itself, so that what it does
        // to itself is what the program sees.
        const e2e::Ended r = run(dir, e2e::lockstep_program,
                                 external_script({{"evaluator_protocol", "1"},
                                                  {"evaluator_timeout", c.timeout},
                                                  {"executable_filename", "exec sh eval.sh"}}),
                                 "echo $$ > trace/worker_0\nread -r line\n" + std::string(c.action) + "\nsleep 600\n");
        EXPECT_TRUE(r.exited_with(1)) << r.status;
        EXPECT_TRUE(r.out.ends_with("\a\nEvaluator failed for particle 0, aborting program.\n")) << r.out;
        EXPECT_EQ(e2e::count_of(r.out, "answer = "), 0u);
        EXPECT_EQ(r.err, "\nEvaluation of particle 0 by worker 0 failed: " + std::string(c.cause) + "\n");
        expect_no_worker_left(dir);
    }
}

// A failed request goes again to a fresh worker: the run then ends as one
// whose worker never failed.
TEST(PersistentEvaluators, RetryGoesToAFreshWorker) {
    e2e::WorkDir reference_dir;
    const e2e::Ended reference = run(reference_dir, e2e::lockstep_program,
                                     external_script({{"evaluator_protocol", "1"}}), worker());
    ASSERT_TRUE(reference.exited_with(0));
    e2e::WorkDir dir;
    const e2e::Ended r = run(dir, e2e::lockstep_program,
                             external_script({{"evaluator_protocol", "1"}, {"evaluator_retries", "1"}}),
                             worker("[ -e trace/failed ] || { touch trace/failed; read -r line; exit 5; }\n"));
    EXPECT_TRUE(r.exited_with(0)) << r.out << r.err;
    EXPECT_EQ(r.err,
              "\nEvaluation of particle 0 by worker 0 failed: the worker exited with status 5 before answering; "
              "retry 1 of 1\n");
    EXPECT_EQ(program_files(dir), program_files(reference_dir));
    expect_no_worker_left(dir);
}

// With a failure value, a run that would stop finishes; both protocols give
// the same files, each failure says so, and the count ends the problem.
TEST(FailureValue, RunFinishesAndBothProtocolsAgree) {
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        SCOPED_TRACE(program.name);
        setenv("FAIL_NEGATIVE", "1", 1);
        const e2e::Script files = external_script({{"evaluator_failure_value", "1000"}});
        e2e::WorkDir file_dir;
        const e2e::Ended through_files = run(file_dir, program, files, file_evaluator());
        e2e::Script workers = files;
        workers["evaluator_protocol"] = "1";
        e2e::WorkDir worker_dir;
        const e2e::Ended through_workers = run(worker_dir, program, workers, worker());
        unsetenv("FAIL_NEGATIVE");

        ASSERT_TRUE(through_files.exited_with(0)) << through_files.out << through_files.err;
        EXPECT_TRUE(through_workers.exited_with(0)) << through_workers.err;
        EXPECT_EQ(e2e::mask_wall_clock(through_workers.out), e2e::mask_wall_clock(through_files.out));
        EXPECT_EQ(program_files(worker_dir), program_files(file_dir));
        const std::size_t failed = e2e::count_of(through_files.out, "\nanswer = failed\nf = 1000.0000000000");
        EXPECT_GT(failed, 0u);
        EXPECT_EQ(e2e::count_of(through_files.err, "is not a number; it takes the failure value 1000\n"), failed);
        EXPECT_TRUE(through_files.err.ends_with("\n" + std::to_string(failed) +
                                                " evaluations of problem 21 took the failure value 1000\n"))
            << through_files.err;
        EXPECT_EQ(e2e::count_of(through_workers.err, "; it takes the failure value 1000\n"), failed);
    }
}

// The exchange-file evaluator knows where in the run its evaluation stands:
// numbered through the run in particle order, batch or not.
TEST(ExternalProblemEnvironment, NamesProblemRepeatAndEvaluation) {
    for (const char* parallel : {"1", "3"}) {
        SCOPED_TRACE(parallel);
        e2e::WorkDir dir;
        const e2e::Ended r = run(dir, e2e::lockstep_program, external_script({{"parallel_evaluations", parallel}}),
                                 "echo \"$PSO_EVALUATION $PSO_PROBLEM $PSO_REPEAT $PSO_PARTICLE_INDEX\" "
                                 ">> trace/seen\n" + file_evaluator());
        ASSERT_TRUE(r.exited_with(0)) << r.err;
        std::vector<std::vector<int>> seen;
        for (const std::string& line : e2e::lines_of(dir.read("trace/seen"))) {
            std::istringstream fields(line);
            std::vector<int> values(4);
            for (int& v : values) fields >> v;
            seen.push_back(values);
        }
        std::sort(seen.begin(), seen.end());
        const std::vector<long> per_repeat = e2e::block_evaluations(dir.read("run.solution"));
        ASSERT_EQ(per_repeat.size(), 2u);
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(per_repeat[0] + per_repeat[1]));
        for (std::size_t n = 0; n < seen.size(); ++n) {
            EXPECT_EQ(seen[n][0], static_cast<int>(n) + 1);
            EXPECT_EQ(seen[n][1], 21);
            EXPECT_EQ(seen[n][2], static_cast<long>(n) < per_repeat[0] ? 1 : 2);
            EXPECT_EQ(seen[n][3], static_cast<int>(n % 4));
        }
    }
}

// At the end of the run the workers' input is closed: one that then leaves
// a background child, and one that ignores its input's end and SIGTERM,
// are ended with all of their groups.
TEST(PersistentEvaluators, NothingOfTheWorkersOutlivesTheRun) {
    e2e::WorkDir dir;
    const e2e::Ended r =
        run(dir, e2e::lockstep_program, external_script({{"evaluator_protocol", "1"}, {"parallel_evaluations", "2"}}),
            worker() + "sleep 600 &\n[ \"$PSO_WORKER_INDEX\" = 1 ] && { trap '' TERM; sleep 600; }\nexit 0\n");
    EXPECT_TRUE(r.exited_with(0)) << r.err;
    EXPECT_EQ(worker_groups(dir).size(), 2u);
    expect_no_worker_left(dir);
}

// An interrupt during a request reaches every worker's group and ends the
// run by the signal.
TEST(PersistentEvaluators, InterruptEndsTheWorkers) {
    e2e::WorkDir dir;
    fs::create_directories(dir.path() / "trace");
    dir.write("script2", e2e::script_text(external_script({{"evaluator_protocol", "1"}, {"parallel_evaluations", "2"}})));
    dir.write("eval.sh", worker("[ \"$PSO_WORKER_INDEX\" = 1 ] && { read -r line; touch trace/hangs; "
                                "(trap '' INT TERM HUP; exec sleep 600) & wait; }\n"));
    e2e::Started started(dir.path(), lockstep_pso_path, dir.path());
    // Both workers' groups are known before the interrupt, so both are checked.
    ASSERT_TRUE(e2e::wait_until([&] { return dir.exists("trace/hangs") && dir.exists("trace/worker_0"); }));
    kill(started.pid(), SIGTERM);
    const e2e::Ended r = started.wait();
    EXPECT_TRUE(r.killed_by(SIGTERM)) << r.status;
    EXPECT_TRUE(r.err.ends_with("\ninterrupted in problem 21, repeat 1 after 0 evaluations\n")) << r.err;
    expect_no_worker_left(dir);
}

}  // namespace
