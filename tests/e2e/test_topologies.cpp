// Neighbourhood topologies and the diversity trace, run through both
// programs: a ring that covers the swarm is the global best to the byte,
// threads change nothing, and the trace has its line per iteration or sweep.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = e2e::fs;

// Each test builds scripts that differ in a few keywords, runs a program on each in a directory of
// its own and compares what is left behind: exit status, console and file contents. run_leaving
// gathers one run into a Leftovers, with the wall clock masked and the varied keywords cut out,
// and expect_same_files sets two of them side by side. The test of refused values goes through the
// shell instead, to catch standard error on its own. The tests share only a constant keyword list,
// so their order does not matter.
struct Leftovers {
    e2e::RunResult run;
    std::map<std::string, std::string> files;  // every file the run leaves, by name
};

// Runs `program` on `script` in a fresh directory. The lines of `set_aside`
// keywords are left out of the script copy, so runs with and without them
// compare.
Leftovers run_leaving(const e2e::Program& program, const e2e::Script& script,
                      const std::vector<std::string>& set_aside) {
    e2e::WorkDir dir;
    Leftovers out;
    out.run = e2e::run_script(dir, program, script);
    out.run.console = e2e::mask_wall_clock(out.run.console);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        std::string text = e2e::mask_wall_clock(e2e::read_file(entry.path()));
        // A keyword is cut only if this script sets it, and only as the exact text "key = value"
        // with its line end. With topology set to 1, "topology = 1" goes from the ring run's
        // script copy, while the global run has no such line to lose.
        for (const std::string& key : set_aside)
            if (const auto it = script.find(key); it != script.end()) {
                const std::string line = key + " = " + it->second + "\n";
                if (const auto at = text.find(line); at != std::string::npos) text.erase(at, line.size());
            }
        out.files[entry.path().filename().string()] = text;
    }
    return out;
}

// A keyword that differs between two compared runs has to be listed here, or their script copies
// differ and the comparison fails.
const std::vector<std::string> new_keywords = {"topology", "neighbourhood_size", "diversity_output",
                                               "parallel_evaluations"};

// Walks the files of `a` only, so a file that `b` alone has goes unnoticed: the run expected to
// leave fewer files comes first.
void expect_same_files(const Leftovers& a, const Leftovers& b, const char* except = nullptr) {
    EXPECT_EQ(a.run.exit_status, b.run.exit_status);
    EXPECT_EQ(a.run.console, b.run.console);
    for (const auto& [name, text] : a.files) {
        if (except != nullptr && name == except) continue;
        const auto it = b.files.find(name);
        // Guards the dereference below. A failed ASSERT leaves this helper only; the calling test
        // goes on.
        ASSERT_NE(it, b.files.end()) << name;
        EXPECT_EQ(it->second, text) << "file " << name;
    }
}

// Several problems and repeats, every trace on.
e2e::Script traced(std::initializer_list<std::pair<const std::string, std::string>> changes) {
    e2e::Script s = e2e::script_with({{"first_problem", "17"},
                                      {"last_problem", "20"},
                                      {"problem_repeats", "2"},
                                      {"history_output", "1"},
                                      {"split_history_output", "1"},
                                      {"parameter_output", "1"},
                                      {"max_function_evaluations", "400"}});
    // Applied last, so a caller's value wins: first_problem 19 replaces 17, and the run covers
    // problems 19 and 20.
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

TEST(Topologies, RingThatCoversTheSwarmLeavesTheFilesOfTheGlobalBest) {
    struct Case {
        const char* particles;
        const char* reach;
    };
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        // An even swarm at k = P/2, an odd one at 2k + 1 = P, a reach far beyond.
        for (const Case c : {Case{"20", "10"}, Case{"5", "2"}, Case{"5", "100"}}) {
            SCOPED_TRACE(testing::Message() << program.name << ", " << c.particles << " particles, k " << c.reach);
            const e2e::Script global = traced({{"amount_of_particles", c.particles}});
            e2e::Script ring = global;
            ring["topology"] = "1";
            ring["neighbourhood_size"] = c.reach;
            const Leftovers reference = run_leaving(program, global, new_keywords);
            // Two runs that fail alike would also compare equal, so the reference must succeed
            // first.
            ASSERT_EQ(reference.run.exit_status, 0) << reference.run.console;
            expect_same_files(reference, run_leaving(program, ring, new_keywords));
        }
        // A reach short of the swarm does steer otherwise.
        e2e::Script short_ring = traced({{"amount_of_particles", "20"}, {"topology", "1"}, {"neighbourhood_size", "9"}});
        // Nine neighbours on either side and the particle itself make 19 of 20. Were the topology
        // keywords ignored, the comparisons above would still pass, but this one would fail.
        EXPECT_NE(run_leaving(program, short_ring, new_keywords).files.at("run.history"),
                  run_leaving(program, traced({{"amount_of_particles", "20"}}), new_keywords).files.at("run.history"))
            << program.name;
    }
}

// In the ParallelBuiltIn suite, which CI runs again under ThreadSanitizer.
TEST(ParallelBuiltIn, NeighbourhoodTopologiesLeaveTheFilesOfOneThread) {
    // 23 particles, so that no thread count divides the swarm.
    for (const auto& [topology, size] : std::vector<std::pair<const char*, const char*>>{
             {"1", "2"}, {"2", "1"}, {"3", "3"}, {"3", "0"}}) {
        SCOPED_TRACE(testing::Message() << "topology " << topology << ", size " << size);
        const e2e::Script one = traced({{"first_problem", "19"},
                                        {"amount_of_particles", "23"},
                                        {"topology", topology},
                                        {"neighbourhood_size", size},
                                        {"diversity_output", "1"},
                                        {"max_function_evaluations", "1000"}});
        e2e::Script eight = one;
        eight["parallel_evaluations"] = "8";
        const Leftovers reference = run_leaving(e2e::lockstep_program, one, new_keywords);
        ASSERT_EQ(reference.run.exit_status, 0) << reference.run.console;
        expect_same_files(reference, run_leaving(e2e::lockstep_program, eight, new_keywords));
    }
}

TEST(Topologies, DiversityTraceHasALinePerIterationOrSweepAndChangesNothingElse) {
    // An evaluation count, then two unsigned figures with six decimals and a two-digit exponent,
    // as in "20 1.250000e+00 3.000000e-01". A nan, an inf or a minus sign does not match.
    const std::regex line_form(R"(\d+ \d\.\d{6}e[+-]\d\d \d\.\d{6}e[+-]\d\d)");
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        SCOPED_TRACE(program.name);
        const e2e::Script plain = e2e::script_with({{"max_function_evaluations", "205"}, {"topology", "3"}});
        e2e::Script traced_run = plain;
        traced_run["diversity_output"] = "1";
        const Leftovers without = run_leaving(program, plain, new_keywords);
        const Leftovers with = run_leaving(program, traced_run, new_keywords);
        EXPECT_EQ(without.files.count("run.diversity"), 0u);
        // The plain run goes first because run.diversity exists only in the other one.
        expect_same_files(without, with);
        ASSERT_EQ(with.files.count("run.diversity"), 1u);
        // Ten particles; every repeat runs to its budget.
        const std::vector<long> evaluations = e2e::block_evaluations(with.files.at("run.solution"));
        // One block per repeat; the loop below indexes by repeat and relies on both being there.
        ASSERT_EQ(evaluations.size(), 2u);
        std::vector<std::string> expected;
        for (int repeat = 1; repeat <= 2; ++repeat) {
            // The first ten evaluations are the initial swarm, which has no line, and the division
            // drops an unfinished sweep. With 205 evaluations, (205 - 10) / 10 gives 19 sweeps,
            // labelled 20 to 200.
            const long sweeps = (evaluations[repeat - 1] - 10) / 10;
            for (long k = 1; k <= sweeps; ++k) expected.push_back(std::to_string(10 + 10 * k));
            expected.push_back("end of repeat " + std::to_string(repeat));
        }
        std::vector<std::string> seen;
        for (const std::string& line : e2e::lines_of(with.files.at("run.diversity"))) {
            // Searching back from position 0 makes this a prefix test. End markers are kept whole
            // and skip the number format.
            if (line.rfind("end of repeat", 0) == 0) {
                seen.push_back(line);
                continue;
            }
            EXPECT_TRUE(std::regex_match(line, line_form)) << line;
            seen.push_back(line.substr(0, line.find(' ')));
        }
        // Comparing in order catches a missing, doubled or misplaced line, and a count that fails
        // to restart with the second repeat.
        EXPECT_EQ(seen, expected);
    }
}

TEST(Topologies, ValuesOutOfRangeStopTheRunBeforeItWritesAnything) {
    for (const auto& [key, value, message] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"topology", "5", "'topology' = 5 is not one of 0 to 4"},
             {"topology", "-1", "'topology' = -1 is not one of 0 to 4"},
             {"neighbourhood_size", "-1", "'neighbourhood_size' = -1 is below 0"}}) {
        SCOPED_TRACE(testing::Message() << key << " = " << value);
        e2e::WorkDir dir;
        dir.write("script2", e2e::script_text(e2e::script_with({{key, value}})));
        // The cd comes first, so stderr.txt lands in the run's directory. Input from /dev/null
        // gives a program that waits for a key end of file instead of a hang.
        const std::string command = "cd '" + dir.path().string() + "' && '" + e2e::lockstep_program.path +
                                    "' </dev/null >/dev/null 2>stderr.txt";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. The -1 stands for a shell that did
        // not exit normally and can never equal 1.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
        const std::string said = dir.read("stderr.txt");
        EXPECT_NE(said.find(message), std::string::npos) << said;
        EXPECT_FALSE(dir.exists("run.solution"));
    }
}

}  // namespace
