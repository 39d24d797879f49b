// Values at and past the limits a hostile input reaches for: an informant
// count that would fill the memory, two runs on one journal, a journal
// record numbered far beyond the run, a box whose squares overflow, and
// points that are no points. Each case checks the message, the status, that
// nothing outside the run's folder changed and that no process is left.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e/process_support.h"

namespace {

using e2e::Script;
using e2e::WorkDir;
namespace fs = e2e::fs;

struct Outcome {
    int status = 0;  // as waitpid gives it
    std::string out;
    std::string err;
    bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Every file under `top` with its contents, `skipped` (a run's own folder)
// left out: what the run must not touch.
std::map<std::string, std::string> tree_of(const fs::path& top, const fs::path& skipped = {}) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        if (!skipped.empty() && it->path() == skipped) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = fs::relative(it->path(), top).string();
        files[name] = it->is_regular_file() ? e2e::read_file(it->path()) : "(folder)";
    }
    return files;
}

// Runs `program` with `arguments` in `folder`, in a process group of its
// own, standard input from `input`; once it has ended, nothing of its group
// runs. A program still going after a minute counts as hung.
Outcome run_in(const fs::path& folder, const char* program, const std::vector<std::string>& arguments = {},
               const std::string& input = "/dev/null") {
    const WorkDir capture;
    const fs::path out_path = capture.path() / "out";
    const fs::path err_path = capture.path() / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    Outcome o;
    const bool ended = e2e::wait_until([&] { return waitpid(pid, &o.status, WNOHANG) == pid; }, 60000);
    if (!ended) {
        ADD_FAILURE() << program << " hung: killed";
        kill(-pid, SIGKILL);
        waitpid(pid, &o.status, 0);
    }
    EXPECT_TRUE(e2e::group_gone(pid)) << "its process group still runs";
    o.out = e2e::read_file(out_path);
    o.err = e2e::read_file(err_path);
    return o;
}

// Each evaluator says its pid in "pids": none may outlive the run.
void expect_evaluators_gone(const fs::path& folder) {
    if (!fs::exists(folder / "pids")) return;
    for (const std::string& line : e2e::lines_of(e2e::read_file(folder / "pids")))
        EXPECT_TRUE(e2e::wait_until([&] { return !e2e::process_running(std::stoi(line)); }, 30000))
            << "evaluator " << line << " still runs";
}

const std::string answering_evaluator = "echo $$ >> pids\necho 1.5 > result_fitness$PSO_PARTICLE_INDEX.txt\n";

// A run folder inside a folder of the test's that holds something else too.
struct Place {
    WorkDir top;
    fs::path run = top.path() / "run";
    Place() {
        fs::create_directory(run);
        top.write("neighbour.txt", "not the run's\n");
    }
    void write(const std::string& name, const std::string& text) const { e2e::write_file(run / name, text); }
};

Script problem_21(std::initializer_list<std::pair<const std::string, std::string>> changes = {}) {
    Script s = e2e::script_with({{"first_problem", "21"}, {"last_problem", "21"}, {"amount_of_particles", "10"},
                                 {"max_function_evaluations", "25"}, {"problem_repeats", "3"},
                                 {"tolerance", "0.01"}, {"evaluation_journal", "run.journal"}});
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

// --- An informant count past the particle limit is refused before any
// file: a ring's reach above P / 2 is already the whole swarm, and draws
// past P only repeat informants. Up to the limit the run goes as before.
TEST(HostileLimits, NeighbourhoodSizeAboveTheParticleLimitIsRefusedAtStartUp) {
    const struct {
        const char* topology;
        const char* size;
    } cases[] = {{"3", "2147483647"}, {"3", "501"}, {"1", "2000000000"}};
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program.name) + " topology " + c.topology + ", " + c.size);
            const Place place;
            place.write("script2", e2e::script_text(e2e::script_with({{"topology", c.topology},
                                                                       {"neighbourhood_size", c.size}})));
            const auto before = tree_of(place.top.path());
            const std::string message =
                "\n'neighbourhood_size' = " + std::string(c.size) + " exceeds the build limit of 500, aborting program.\n";
            const Outcome run = run_in(place.run, program.path);
            EXPECT_TRUE(run.exited_with(1)) << run.status;
            EXPECT_EQ(run.err, message);
            const Outcome check = run_in(place.run, program.path, {"--check"});
            EXPECT_TRUE(check.exited_with(1)) << check.status;
            EXPECT_NE(check.err.find(message), std::string::npos) << check.err;
            EXPECT_EQ(tree_of(place.top.path()), before);
        }
        SCOPED_TRACE(std::string(program.name) + " at the limit");
        const Place place;
        place.write("script2", e2e::script_text(e2e::script_with({{"topology", "3"}, {"neighbourhood_size", "500"}})));
        const auto outside = tree_of(place.top.path(), place.run);
        const Outcome run = run_in(place.run, program.path);
        EXPECT_TRUE(run.exited_with(0)) << run.err;
        EXPECT_TRUE(fs::exists(place.run / "run.solution"));
        EXPECT_EQ(tree_of(place.top.path(), place.run), outside);
    }
}

// --- The journal is one run's at a time: a second run naming it stops at
// its start-up, before any file, while the first goes on to the end; once
// that has ended the journal is free again (and replays).
TEST(HostileLimits, SecondRunOnAJournalInUseIsRefusedBeforeAnyFile) {
    const WorkDir top;
    const fs::path first = top.path() / "a";
    const fs::path second = top.path() / "b";
    const std::string journal = (top.path() / "shared.journal").string();
    const Script script = problem_21({{"evaluation_journal", journal}, {"problem_repeats", "1"}});
    for (const fs::path& folder : {first, second}) {
        fs::create_directory(folder);
        e2e::write_file(folder / "script2", e2e::script_text(script));
    }
    // The first run's evaluations wait for the gate file "go".
    e2e::write_file(first / "eval.sh",
                    "echo $$ >> pids\nwhile [ ! -e go ]; do sleep 0.01; done\n"
                    "echo 1.5 > result_fitness$PSO_PARTICLE_INDEX.txt\n");
    e2e::write_file(second / "eval.sh", answering_evaluator);
    const WorkDir capture;
    e2e::Started running(first, lockstep_pso_path, capture.path());
    ASSERT_TRUE(e2e::wait_until([&] { return fs::exists(first / "pids"); }, 30000)) << "the first run did not evaluate";

    const auto before = tree_of(top.path(), first);
    const std::string message = "\nThe evaluation journal " + journal + " is in use by another run, aborting program.\n";
    const Outcome refused = run_in(second, lockstep_pso_path);
    EXPECT_TRUE(refused.exited_with(1)) << refused.status;
    EXPECT_EQ(refused.err, message);
    const Outcome check = run_in(second, lockstep_pso_path, {"--check"});
    EXPECT_TRUE(check.exited_with(1)) << check.status;
    EXPECT_NE(check.err.find(message), std::string::npos) << check.err;
    EXPECT_EQ(tree_of(top.path(), first), before);

    e2e::write_file(first / "go", "");
    const e2e::Ended ended = running.wait(60000);
    EXPECT_TRUE(ended.exited_with(0)) << ended.err;
    expect_evaluators_gone(first);
    const std::vector<std::string> records = e2e::lines_of(e2e::read_file(journal));
    ASSERT_EQ(records.size(), 31u);  // the header and 30 evaluations, each once
    for (std::size_t k = 1; k < records.size(); ++k) EXPECT_TRUE(records[k].starts_with(std::to_string(k) + " "));

    const Outcome after = run_in(second, lockstep_pso_path);
    EXPECT_TRUE(after.exited_with(0)) << after.err;
    EXPECT_NE(after.err.find("\n30 evaluations replayed from the evaluation journal " + journal + "\n"),
              std::string::npos)
        << after.err;
    EXPECT_FALSE(fs::exists(second / "pids")) << "an evaluation ran again";
}

// --- A record numbered beyond the evaluations the run can make is refused
// with its line, before anything is sized by its number; a duplicate is
// named as one. The run's own last record is within the bound.
TEST(HostileLimits, JournalRecordsBeyondTheRunAreRefusedWithTheirLine) {
    // 3 repeats of 10 particles on a budget of 25: lockstep_pso makes 30
    // evaluations a repeat (the budget is tested after each iteration), 102
    // at the most (the start state, then up to a swarm less one past it).
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        SCOPED_TRACE(program.name);
        const Place reference;
        reference.write("script2", e2e::script_text(problem_21()));
        reference.write("eval.sh", answering_evaluator);
        ASSERT_TRUE(run_in(reference.run, program.path).exited_with(0));
        expect_evaluators_gone(reference.run);
        const std::string journal = e2e::read_file(reference.run / "run.journal");
        const std::vector<std::string> lines = e2e::lines_of(journal);
        ASSERT_EQ(lines.size(), program.lockstep ? 91u : 76u);
        const std::string record = lines[2].substr(lines[2].find(' '));
        const std::string most = program.lockstep ? "102" : "75";

        const struct {
            std::string name;
            std::string journal;
            std::string message;  // "": the run replays it all
        } cases[] = {
            {"the whole run", journal, ""},
            {"2000000000", journal + "2000000000" + record + "\n",
             "line " + std::to_string(lines.size() + 1) + ": evaluation 2000000000 is beyond the " + most +
                 " this run can make"},
            {"more digits than any count", lines[0] + "\n99999999999999999999999999" + record + "\n" + lines[1] + "\n",
             "line 2: evaluation 99999999999999999999999999 is beyond the " + most + " this run can make"},
            {"one past the most", journal + std::to_string(std::stoi(most) + 1) + record + "\n",
             "line " + std::to_string(lines.size() + 1) + ": evaluation " + std::to_string(std::stoi(most) + 1) +
                 " is beyond the " + most + " this run can make"},
            {"a duplicate", journal + lines[5] + "\n",
             "line " + std::to_string(lines.size() + 1) + ": a duplicate of the record on line 6"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const Place place;
            place.write("script2", e2e::script_text(problem_21()));
            place.write("eval.sh", answering_evaluator);
            place.write("run.journal", c.journal);
            const auto before = tree_of(place.top.path());
            const auto outside = tree_of(place.top.path(), place.run);
            const Outcome run = run_in(place.run, program.path);
            if (c.message.empty()) {
                EXPECT_TRUE(run.exited_with(0)) << run.err;
                EXPECT_FALSE(fs::exists(place.run / "pids")) << "an evaluation ran again";
                EXPECT_EQ(e2e::read_file(place.run / "run.journal"), journal);
                EXPECT_EQ(tree_of(place.top.path(), place.run), outside);
                continue;
            }
            EXPECT_TRUE(run.exited_with(1)) << run.status;
            EXPECT_EQ(run.err, "\nEvaluation journal run.journal, " + c.message + ", aborting program.\n");
            EXPECT_EQ(tree_of(place.top.path()), before);
        }
    }
}

// --- A box whose squared spans overflow (-1e300 to 1e300) still gives
// finite diversity figures, every line.
TEST(HostileLimits, WideBoxGivesFiniteDiversity) {
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        SCOPED_TRACE(program.name);
        const Place place;
        place.write("script2", e2e::script_text(problem_21({{"use_external_bounds_file", "1"},
                                                             {"diversity_output", "1"},
                                                             {"evaluation_journal", "\"\""},
                                                             {"problem_repeats", "1"},
                                                             {"max_function_evaluations", "60"}})));
        place.write("bounds.txt", "-1e300 1e300\n-1e300 1e300\n");
        place.write("eval.sh", answering_evaluator);
        const auto outside = tree_of(place.top.path(), place.run);
        const Outcome run = run_in(place.run, program.path);
        EXPECT_TRUE(run.exited_with(0)) << run.err;
        expect_evaluators_gone(place.run);
        EXPECT_EQ(tree_of(place.top.path(), place.run), outside);
        const std::vector<std::string> lines = e2e::lines_of(e2e::read_file(place.run / "run.diversity"));
        ASSERT_EQ(lines.size(), 6u);  // 5 iterations or sweeps, and the repeat's end
        for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
            int evaluations = 0;
            char position[32] = "", velocity[32] = "";
            ASSERT_EQ(std::sscanf(lines[k].c_str(), "%d %31s %31s", &evaluations, position, velocity), 3) << lines[k];
            for (const char* figure : {position, velocity}) {
                const double value = std::strtod(figure, nullptr);
                EXPECT_TRUE(std::isfinite(value) && value > 0 && value < 10) << lines[k];
            }
        }
        EXPECT_EQ(lines.back(), "end of repeat 1");
    }
}

// --- --evaluate takes a line as a point only when every field is a
// number: a NUL byte and an empty field make it malformed, and a line past
// 64 characters a coordinate is refused as soon as it is read past them,
// even one without end.
TEST(HostileLimits, EvaluateRefusesWhatIsNoPoint) {
    const std::string long_line = std::string(200, '1') + "\n";
    const struct {
        const char* name;
        std::string input;  // "": endless zeros
        std::string message;
        std::size_t points_before;
    } cases[] = {
        {"a NUL byte", std::string("0 0\n1 2\0 3\n", 11), "line 2: malformed: a NUL byte", 1},
        {"an empty field", "1,,2\n", "line 1: malformed: an empty field", 0},
        {"a trailing comma", "1,2,\n", "line 1: malformed: an empty field", 0},
        {"a leading comma", " ,1,2\n", "line 1: malformed: an empty field", 0},
        {"a line past 128 characters", "0 0\n" + long_line, "line 2: longer than 128 characters", 1},
        {"a line without end", "", "line 1: longer than 128 characters", 0},
    };
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program.name) + ": " + c.name);
            const Place place;
            place.write("script2", e2e::script_text(e2e::base_script()));
            place.write("points", c.input);
            const auto before = tree_of(place.top.path());
            const Outcome o = run_in(place.run, program.path, {"--evaluate"},
                                     c.input.empty() ? "/dev/zero" : (place.run / "points").string());
            EXPECT_TRUE(o.exited_with(2)) << o.status;
            EXPECT_EQ(e2e::count_of(o.out, "\n"), c.points_before) << o.out;
            // After the start-up's own lines, one line.
            const std::string line = std::string(program.lockstep ? "lockstep_pso" : "freerun_pso") + " --evaluate: " +
                                     c.message +
                                     (c.message.find("longer") != std::string::npos ? ", the most 2 coordinates take\n"
                                                                                     : "\n");
            EXPECT_TRUE(o.err.ends_with("\n" + line)) << o.err;
            EXPECT_EQ(e2e::count_of(o.err, " --evaluate: "), 1u) << o.err;
            EXPECT_EQ(tree_of(place.top.path()), before);
        }
        // Blanks and commas together, and a line at the limit, are points.
        const Place place;
        place.write("script2", e2e::script_text(e2e::base_script()));
        place.write("points", "0, 0\n0 ,\t0\r\n" + std::string(125, ' ') + "0 0\n0 0");
        const Outcome o = run_in(place.run, program.path, {"--evaluate"}, (place.run / "points").string());
        EXPECT_TRUE(o.exited_with(0)) << o.err;
        EXPECT_EQ(o.out, "0 0\n0 0\n0 0\n0 0\n") << o.err;
    }
}

}  // namespace
