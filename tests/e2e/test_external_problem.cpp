// Problem 21 as a user meets it: failed evaluations, timeouts and retries,
// the bounds file, with both programs, one at a time and side by side.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <vector>
#include <string>

#include "e2e/e2e_support.h"

namespace {

namespace fs = e2e::fs;

struct Outcome {
    int exit_status = -1;
    std::string console;
    std::string errors;  // standard error
};

// Runs `program` in `dir` with standard output and standard error apart.
Outcome run_apart(const e2e::WorkDir& dir, const char* program) {
    const fs::path out = dir.path() / ".console";
    const fs::path err = dir.path() / ".errors";
    const std::string command = "cd '" + dir.path().string() + "' && '" + program + "' </dev/null >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Outcome r;
    r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.console = e2e::read_file(out);
    r.errors = e2e::read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// Four particles, problem 21, start state and two iterations.
e2e::Script external_script(std::initializer_list<std::pair<const std::string, std::string>> changes = {}) {
    e2e::Script s = e2e::base_script();
    s["first_problem"] = "21";
    s["last_problem"] = "21";
    s["problem_repeats"] = "1";
    s["amount_of_particles"] = "4";
    s["max_function_evaluations"] = "12";
    s["tolerance"] = "0.01";  // problem 21's own, so that no warning says it has no effect
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

// Scores the sum of squares of its particle's coordinates.
constexpr const char* scoring_evaluator =
    "i=$PSO_PARTICLE_INDEX\n"
    "awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf \"%.12e\\n\", s }'"
    " design_vector$i.txt > result_fitness$i.txt\n";

Outcome run_external(const e2e::WorkDir& dir, const char* program, const e2e::Script& script,
                 const std::string& evaluator = scoring_evaluator) {
    dir.write("script2", e2e::script_text(script));
    dir.write("eval.sh", evaluator);
    return run_apart(dir, program);
}

TEST(ExternalProblem, FreerunSaysOnceThatItEvaluatesOneAtATime) {
    for (const char* value : {"1", "4"}) {
        SCOPED_TRACE(value);
        e2e::WorkDir dir;
        const Outcome r = run_external(dir, freerun_pso_path, external_script({{"parallel_evaluations", value}}));
        EXPECT_EQ(r.exit_status, 0) << r.console;
        if (std::string(value) == "1") {
            EXPECT_EQ(r.errors, "");
        } else {
            EXPECT_EQ(r.errors,
                      "\nfreerun_pso evaluates one particle at a time: 'parallel_evaluations' = 4 has no effect\n");
        }
    }
    e2e::WorkDir dir;
    const Outcome lockstep = run_external(dir, lockstep_pso_path, external_script({{"parallel_evaluations", "4"}}));
    EXPECT_EQ(lockstep.exit_status, 0);
    EXPECT_EQ(lockstep.errors, "");
}

// The notices of problem 21 end their line, so that a warning or a write
// failure's reason after them starts a line of its own, as tools that read
// "script2:" lines expect.
TEST(ExternalProblem, NoticesEndTheirLine) {
    e2e::WorkDir warned;
    const Outcome notice = run_external(warned, freerun_pso_path,
                                        external_script({{"parallel_evaluations", "4"}, {"bounds_method", "7"}}));
    EXPECT_NE(notice.errors.find("has no effect\nscript2:"), std::string::npos) << notice.errors;

    e2e::WorkDir retried;
    retried.write("seen0", "");
    fs::create_symlink("/dev/full", retried.path() / "design_vector1.txt");
    const Outcome failure = run_external(retried, lockstep_pso_path, external_script({{"evaluator_retries", "1"}}),
                                         "[ -e seen$PSO_PARTICLE_INDEX ] && { rm seen$PSO_PARTICLE_INDEX; exit 1; }\n" +
                                             std::string(scoring_evaluator));
    EXPECT_EQ(failure.exit_status, 1);
    EXPECT_NE(failure.errors.find("retry 1 of 1\ndesign_vector1.txt: "), std::string::npos) << failure.errors;
}

// A failed evaluation ends the run with status 1 in both programs, one at a
// time and side by side, and standard error says which particle failed and how.
TEST(ExternalProblem, FailedEvaluationEndsTheRunAndSaysHow) {
    const struct {
        const char* name;
        const char* evaluator;
        const char* message;
        const char* how;
    } cases[] = {
        {"not a number", "echo 'Error: license server unreachable' > result_fitness$PSO_PARTICLE_INDEX.txt\n",
         "\a\nNo result in result_fitness0.txt \n", "\nEvaluation of particle 0 failed: result 'Error:' is not a number"},
        {"exit status", "echo 1 > result_fitness$PSO_PARTICLE_INDEX.txt; exit 3\n",
         "\a\nEvaluator failed for particle 0, aborting program.\n", "\nEvaluation of particle 0 failed: exit status 3"},
    };
    for (const auto& c : cases) {
        for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
            for (const char* parallel : {"1", "4"}) {
                if (!program.lockstep && parallel[0] != '1') continue;
                SCOPED_TRACE(std::string(c.name) + " " + program.name + " parallel " + parallel);
                e2e::WorkDir dir;
                const Outcome r =
                    run_external(dir, program.path, external_script({{"parallel_evaluations", parallel}}), c.evaluator);
                EXPECT_EQ(r.exit_status, 1);
                EXPECT_TRUE(r.console.ends_with(c.message)) << r.console;
                EXPECT_EQ(r.console.find("answer ="), std::string::npos);
                // The first failure ends the run; side by side, the other particles' too are told.
                EXPECT_TRUE(r.errors.starts_with(c.how)) << "[" << r.errors << "]";
            }
        }
    }
}

// Fails the first evaluation of each particle, each in its own way (no
// result, a word, a bad exit status, a hang), and scores like the scoring
// evaluator on every later one.
constexpr const char* fails_once_evaluator =
    "i=$PSO_PARTICLE_INDEX\n"
    "if [ ! -e trace/seen$i ]; then\n"
    "  touch trace/seen$i\n"
    "  case $((i % 4)) in\n"
    "    0) ;;\n"
    "    1) echo Error: > result_fitness$i.txt ;;\n"
    "    2) echo 1 > result_fitness$i.txt; exit 3 ;;\n"
    "    3) echo 1 > result_fitness$i.txt; exec sleep 600 ;;\n"
    "  esac\n"
    "  exit 0\n"
    "fi\n"
    "awk '{ s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf \"%.12e\\n\", s }'"
    " design_vector$i.txt > result_fitness$i.txt\n";

// The program's own files and console, the script lines of the two keywords
// left out of the script copy and the wall-clock figures masked.
std::map<std::string, std::string> program_files(const e2e::WorkDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "eval.sh") continue;
        std::string text = e2e::mask_wall_clock(e2e::read_file(entry.path()));
        for (const std::string line : {"evaluator_retries = 1\n", "evaluator_timeout = 5\n"})
            if (const auto at = text.find(line); at != std::string::npos) text.erase(at, line.size());
        files[name] = text;
    }
    return files;
}

TEST(ExternalProblem, EvaluatorThatFailsOncePerParticleLeavesTheFilesOfOneThatNeverFails) {
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        for (const char* parallel : {"1", "4"}) {
            if (!program.lockstep && parallel[0] != '1') continue;
            SCOPED_TRACE(std::string(program.name) + " parallel " + parallel);
            e2e::Script script = external_script({{"parallel_evaluations", parallel},
                                                  {"history_output", "1"},
                                                  {"parameter_output", "1"},
                                                  {"verbose_level", "1"}});
            e2e::WorkDir never;
            const Outcome reference = run_external(never, program.path, script);
            ASSERT_EQ(reference.exit_status, 0) << reference.console;

            script["evaluator_retries"] = "1";
            // Room for the good runs on a loaded machine; only particle 3's
            // first run must outlast it.
            script["evaluator_timeout"] = "5";
            e2e::WorkDir once;
            fs::create_directory(once.path() / "trace");
            const Outcome retried = run_external(once, program.path, script, fails_once_evaluator);
            EXPECT_EQ(retried.exit_status, 0) << retried.console << retried.errors;
            EXPECT_EQ(e2e::mask_wall_clock(retried.console), e2e::mask_wall_clock(reference.console));
            EXPECT_EQ(program_files(once), program_files(never));
            // One line per retry, naming the particle and how its first run failed.
            EXPECT_EQ(e2e::count_of(retried.errors, "; retry 1 of 1"), 4u) << retried.errors;
            for (const char* line : {"\nEvaluation of particle 0 failed: no result file; retry 1 of 1",
                                     "\nEvaluation of particle 1 failed: result 'Error:' is not a number; retry 1 of 1",
                                     "\nEvaluation of particle 2 failed: exit status 3; retry 1 of 1",
                                     "\nEvaluation of particle 3 failed: timed out after 5 s; retry 1 of 1"})
                EXPECT_NE(retried.errors.find(line), std::string::npos) << line << "\n" << retried.errors;
        }
    }
}

constexpr const char* five_bounds =
    "# lower upper, one line per dimension\n"
    "-5 5\n"
    "0 1\n"
    "\n"
    "-100 -50\n"
    "2.5 3.5\n"
    "1e3 2e3\n";

// The dimensions and bounds come from the file: the echo shows them, and
// every design vector has five coordinates inside them.
TEST(ExternalProblem, BoundsFileGivesProblem21ItsDimensionsAndBounds) {
    const double lower[5] = {-5, 0, -100, 2.5, 1000}, upper[5] = {5, 1, -50, 3.5, 2000};
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        SCOPED_TRACE(program.name);
        e2e::WorkDir dir;
        dir.write("bounds.txt", five_bounds);
        const Outcome r = run_external(
            dir, program.path,
            external_script({{"use_external_bounds_file", "1"}, {"verbose_level", "1"}, {"problem_dimensions", "2"}}));
        ASSERT_EQ(r.exit_status, 0) << r.console;
        EXPECT_TRUE(r.errors.ends_with(": problem_dimensions = 2 has no effect on problem 21: the bounds file sets 5\n"))
            << r.errors;
        EXPECT_EQ(e2e::count_of(r.errors, "\n"), 1u) << r.errors;
        std::string echo = "\nProblem number                     = 21\nProblem dimensions                 = 5";
        EXPECT_NE(r.console.find(echo), std::string::npos) << r.console;
        for (int d = 0; d < 5; ++d) {
            char lines[200];
            std::snprintf(lines, sizeof lines, "\nDimension %i upperbound \t\t= %f\nDimension %i lowerbound \t\t= %f",
                          d + 1, upper[d], d + 1, lower[d]);
            EXPECT_NE(r.console.find(lines), std::string::npos) << lines;
        }
        EXPECT_EQ(e2e::count_of(r.console, "\nDimension "), 10u);
        for (int i = 0; i < 4; ++i) {
            std::istringstream vector(dir.read("design_vector" + std::to_string(i) + ".txt"));
            std::vector<double> x;
            for (double v; vector >> v;) x.push_back(v);
            ASSERT_EQ(x.size(), 5u) << i;
        }
        // The start state's evaluations, the first four, lie inside the bounds.
        int seen = 0;
        for (const std::string& line : e2e::lines_of(r.console)) {
            int d = -1;
            double x = 0;
            if (std::sscanf(line.c_str(), "x[%i] = %lf", &d, &x) != 2) continue;
            ASSERT_TRUE(d >= 0 && d < 5) << line;
            EXPECT_GE(x, lower[d]) << line;
            EXPECT_LE(x, upper[d]) << line;
            if (++seen == 4 * 5) break;
        }
        EXPECT_EQ(seen, 20);
    }
}

TEST(ExternalProblem, FaultyBoundsFileStopsTheRunBeforeAnyOutputFile) {
    const struct {
        const char* name;
        const char* bounds;  // nullptr: no file
        const char* message;
    } cases[] = {
        {"malformed", "-5 5\n0 1\n# x\n3 2\n", "\a\nMalformed bounds file bounds.txt, line 4, aborting program.\n"},
        {"empty", "", "\a\nMalformed bounds file bounds.txt, line 1, aborting program.\n"},
        {"missing", nullptr, "\a\nCould not open bounds file bounds.txt, aborting program.\n"},
    };
    for (const auto& c : cases) {
        for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
            SCOPED_TRACE(std::string(c.name) + " " + program.name);
            e2e::WorkDir dir;
            if (c.bounds != nullptr) dir.write("bounds.txt", c.bounds);
            const Outcome r = run_external(
                dir, program.path,
                external_script({{"use_external_bounds_file", "1"}, {"first_problem", "20"}, {"last_problem", "21"}}));
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_TRUE(r.console.ends_with(c.message)) << r.console;
            EXPECT_EQ(r.console.find("Random seed"), std::string::npos);
            std::set<std::string> expected{"script2", "eval.sh"};
            if (c.bounds != nullptr) expected.insert("bounds.txt");
            EXPECT_EQ(e2e::file_names(dir), expected);
        }
    }
}

// The file is not read unless use_external_bounds_file is 1 and the range
// holds problem 21: runs then go as they always did.
TEST(ExternalProblem, BoundsFileUnreadUnlessAskedForProblem21) {
    e2e::WorkDir plain;
    const Outcome reference = run_external(plain, lockstep_pso_path, external_script({{"verbose_level", "1"}}));
    ASSERT_EQ(reference.exit_status, 0);
    EXPECT_NE(reference.console.find("\nProblem dimensions                 = 2"), std::string::npos);

    e2e::WorkDir off;
    off.write("bounds.txt", "not bounds\n");
    const Outcome with_file_off = run_external(off, lockstep_pso_path, external_script({{"verbose_level", "1"}}));
    EXPECT_EQ(with_file_off.exit_status, 0);
    EXPECT_EQ(e2e::mask_wall_clock(with_file_off.console), e2e::mask_wall_clock(reference.console));

    e2e::WorkDir builtin;
    const Outcome no_21 = run_external(
        builtin, lockstep_pso_path,
        external_script({{"use_external_bounds_file", "1"}, {"first_problem", "1"}, {"last_problem", "20"},
                         {"bounds_filename", "no_such_file"}}));
    EXPECT_EQ(no_21.exit_status, 0) << no_21.console;
}

// The Python example as shipped, on a smaller budget: five dimensions from
// its bounds file, scored by evaluator.py, to a complete run.
TEST(ExternalProblem, PythonExampleRuns) {
    for (const e2e::Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        SCOPED_TRACE(program.name);
        e2e::WorkDir dir;
        const fs::path example = fs::path(examples_dir) / "external_evaluator" / "python";
        for (const auto& entry : fs::directory_iterator(example))
            fs::copy(entry.path(), dir.path() / entry.path().filename());
        std::string script = dir.read("script2");
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"problem_repeats = 3", "problem_repeats = 1"},
                                       {"max_function_evaluations = 500", "max_function_evaluations = 60"}}) {
            const auto at = script.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            script.replace(at, from.size(), to);
        }
        dir.write("script2", script);
        const Outcome r = run_apart(dir, program.path);
        EXPECT_EQ(r.exit_status, 0) << r.console << r.errors;
        EXPECT_TRUE(r.console.ends_with("\nOutput files closed\n"));
        EXPECT_EQ(e2e::count_of(r.console, "\nanswer = "), 60u);
        std::istringstream vector(dir.read("design_vector9.txt"));
        int coordinates = 0;
        for (double v; vector >> v;) ++coordinates;
        EXPECT_EQ(coordinates, 5);
        EXPECT_EQ(e2e::count_of(dir.read("run.solution"), "\n\n\nProblem number      \t  = "), 1u);
    }
}

}  // namespace
