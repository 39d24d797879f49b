// The evaluation journal: a problem-21 run killed at any point (SIGKILL)
// and started again in the same folder ends with the files and console of a
// run that never stopped, without evaluating again what had finished; and
// every kind of bad journal is refused before any output file is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/process_support.h"

namespace {

namespace fs = e2e::fs;

// Four particles, problem 21, two repeats of three iterations, every trace on.
e2e::Script journal_script(std::initializer_list<std::pair<const std::string, std::string>> changes = {}) {
    e2e::Script s = e2e::script_with({{"first_problem", "21"},
                                      {"last_problem", "21"},
                                      {"problem_repeats", "2"},
                                      {"amount_of_particles", "4"},
                                      {"max_function_evaluations", "12"},
                                      {"tolerance", "0.01"},
                                      {"history_output", "1"},
                                      {"parameter_output", "1"},
                                      {"evaluation_journal", "run.journal"},
                                      {"executable_filename", "exec sh eval.sh"}});
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

// Kills the program (its parent: the command is exec'd) at call KILL_AT of
// the first run, before or after it has answered (KILL_WHERE); scores
// designs whose first coordinate is negative as failed when FAIL_NEGATIVE is
// set.
constexpr const char* kill_point =
    "if [ ! -e trace/killed ] && [ \"$n\" = \"$KILL_AT\" ] && [ \"$KILL_WHERE\" = \"$1\" ]; then "
    "touch trace/killed; kill -KILL $PPID; exit 0; fi\n";
// n: this call's number in its run, however many run at once; the calls of
// each run are logged in a folder of their own, trace/run<KILL_AT>.
constexpr const char* count_call =
    "c=trace/run$KILL_AT; mkdir -p $c\n"
    "n=$(flock $c/lock sh -c 'n=$(($(cat $0/n 2>/dev/null || echo 0) + 1)); echo $n > $0/n; echo $n' $c)\n";
constexpr const char* score =
    "awk -v fail=\"$FAIL_NEGATIVE\" '{ if (fail != \"\" && $1 < 0) { print \"Error:\"; next }"
    " s = 0; for (k = 1; k <= NF; k++) s += $k * $k; printf \"%.12e\\n\", s }'";

std::string file_evaluator() {
    return std::string(count_call) + "echo \"$PSO_EVALUATION\" >> $c/log\ncheck() {\n" +
           kill_point + "}\ncheck before\n" + score +
           " design_vector$PSO_PARTICLE_INDEX.txt > result_fitness$PSO_PARTICLE_INDEX.txt\ncheck after\n";
}

std::string worker_evaluator() {
    return std::string("check() {\n") + kill_point +
           "}\nwhile read -r line; do\n"
           "  " + count_call + "  echo \"$line\" >> $c/log\n" +
           "  check before\n  echo \"$line\" | " + score + "\n  check after\ndone\n";
}

// An environment variable for the runs of one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

struct Mode {
    const char* name;
    e2e::Program program;
    const char* protocol;
    const char* parallel;
};

const Mode modes[] = {
    {"lockstep files", e2e::lockstep_program, "0", "1"},
    {"lockstep files 4 at once", e2e::lockstep_program, "0", "4"},
    {"lockstep workers", e2e::lockstep_program, "1", "1"},
    {"lockstep 3 workers", e2e::lockstep_program, "1", "3"},
    {"freerun files", e2e::freerun_program, "0", "1"},
    {"freerun workers", e2e::freerun_program, "1", "1"},
};

e2e::Ended run(const e2e::WorkDir& dir, const char* program) {
    e2e::Started started(dir.path(), program, dir.path());
    return started.wait(30000);
}

void prepare(const e2e::WorkDir& dir, const Mode& mode, const e2e::Script& script) {
    fs::create_directories(dir.path() / "trace");
    e2e::Script s = script;
    s["evaluator_protocol"] = mode.protocol;
    s["parallel_evaluations"] = mode.parallel;
    dir.write("script2", e2e::script_text(s));
    dir.write("eval.sh", mode.protocol[0] == '1' ? worker_evaluator() : file_evaluator());
}

// The program's own files, wall-clock figures masked.
std::map<std::string, std::string> program_files(const e2e::WorkDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "eval.sh" || name == "run.journal" ||
            name.starts_with("design_vector") || name.starts_with("result_fitness"))
            continue;
        files[name] = e2e::mask_wall_clock(e2e::read_file(entry.path()));
    }
    return files;
}

// Records in the journal, its header aside (a run killed before its first
// record may leave it empty).
std::size_t journal_records(const e2e::WorkDir& dir) {
    const std::size_t lines = e2e::lines_of(dir.read("run.journal")).size();
    return lines > 0 ? lines - 1 : 0;
}

struct Reference {
    e2e::Ended ended;
    std::map<std::string, std::string> files;
    std::string journal;
};

Reference reference_run(const Mode& mode, const e2e::Script& script) {
    e2e::WorkDir dir;
    prepare(dir, mode, script);
    Reference r{run(dir, mode.program.path), {}, {}};
    r.files = program_files(dir);
    r.journal = dir.read("run.journal");
    return r;
}

// The sweep's run: problem 20 (built in, no evaluator) before problem 21,
// two repeats of three iterations of three particles: just large enough to
// hold each kind of kill point once.
e2e::Script sweep_script(std::initializer_list<std::pair<const std::string, std::string>> changes = {}) {
    e2e::Script s = journal_script({{"first_problem", "20"},
                                    {"amount_of_particles", "3"},
                                    {"max_function_evaluations", "9"}});
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

// A moment of the first run at which the evaluator kills it: call `call`
// (counted as the calls start, from 1), before or after it has answered.
struct KillPoint {
    std::string name;
    std::size_t call;
    const char* where;
};

// Records of the uninterrupted run: (repeat, answer) in the order written.
struct Record {
    int repeat;
    bool failed;
};

std::vector<Record> records_of(const std::string& journal) {
    std::vector<Record> records;
    for (const std::string& line : e2e::lines_of(journal)) {
        if (line.starts_with("#")) continue;
        int evaluation = 0, problem = 0, repeat = 0;
        std::sscanf(line.c_str(), "%d %d %d", &evaluation, &problem, &repeat);
        records.push_back({repeat, line.ends_with("| failed")});
    }
    return records;
}

// Each kind of kill point once: the first request before and after its
// answer (nothing recorded yet; its answer not recorded), the next request
// (one record kept), a request inside the second iteration's batch, the
// boundary between the repeats from either side, the last evaluation, and
// around the first failed evaluation when the run has one. Problem 20's
// block is written before any of them.
std::vector<KillPoint> kill_points(const std::vector<Record>& records, std::size_t particles) {
    std::size_t first_of_repeat_2 = 0;
    while (first_of_repeat_2 < records.size() && records[first_of_repeat_2].repeat == 1) ++first_of_repeat_2;
    std::vector<KillPoint> points = {
        {"first_request_before_its_answer", 1, "before"},
        {"first_answer_before_its_record", 1, "after"},
        {"after_the_first_record", 2, "before"},
        {"inside_a_batch", particles + 2, "after"},
        {"last_answer_of_repeat_1", first_of_repeat_2, "after"},
        {"first_request_of_repeat_2", first_of_repeat_2 + 1, "before"},
        {"last_answer_of_the_run", records.size(), "after"},
    };
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (!records[k].failed) continue;
        points.push_back({"failed_answer_before_its_record", k + 1, "after"});
        if (k + 1 < records.size()) points.push_back({"after_a_failed_record", k + 2, "before"});
        break;
    }
    return points;
}

// Kills the run at each kill point and starts it again: the second run's
// console and files are the uninterrupted run's, and it evaluates only what
// the journal did not hold.
void kill_and_resume(const Mode& mode, const e2e::Script& script) {
    const Reference reference = reference_run(mode, script);
    ASSERT_TRUE(reference.ended.exited_with(0)) << reference.ended.err;
    const std::vector<Record> records = records_of(reference.journal);
    const std::size_t evaluations = records.size();
    ASSERT_EQ(evaluations, 18u);
    if (script.contains("evaluator_failure_value")) {
        ASSERT_TRUE(std::any_of(records.begin(), records.end(), [](const Record& r) { return r.failed; }));
    }
    for (const KillPoint& point : kill_points(records, std::stoul(script.at("amount_of_particles")))) {
        SCOPED_TRACE(point.name + ": " + point.where + " call " + std::to_string(point.call));
        e2e::WorkDir dir;
        prepare(dir, mode, script);
        e2e::Ended killed;
        {
            const ScopedVariable at("KILL_AT", std::to_string(point.call));
            const ScopedVariable at_where("KILL_WHERE", point.where);
            killed = run(dir, mode.program.path);
        }
        ASSERT_TRUE(killed.killed_by(SIGKILL)) << killed.status << killed.err << killed.out.substr(killed.out.size() > 300 ? killed.out.size() - 300 : 0);
        const std::size_t kept = journal_records(dir);

        const e2e::Ended resumed = run(dir, mode.program.path);
        ASSERT_TRUE(resumed.exited_with(0)) << resumed.err;
        EXPECT_EQ(e2e::mask_wall_clock(resumed.out), e2e::mask_wall_clock(reference.ended.out));
        EXPECT_EQ(program_files(dir), reference.files);
        EXPECT_EQ(journal_records(dir), evaluations);
        // What had finished is not evaluated again.
        const std::size_t calls = dir.exists("trace/run/log") ? e2e::lines_of(dir.read("trace/run/log")).size() : 0;
        EXPECT_EQ(calls, evaluations - kept);
        if (kept > 0) {
            EXPECT_NE(resumed.err.find("\n" + std::to_string(kept) +
                                       " evaluations replayed from the evaluation journal run.journal\n"),
                      std::string::npos)
                << resumed.err;
        }
    }
}

// Shown by name in the list of tests.
void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

std::string test_name(const char* text) {
    std::string name = text;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

class KilledRun : public testing::TestWithParam<Mode> {};

TEST_P(KilledRun, ResumesExactly) { kill_and_resume(GetParam(), sweep_script()); }

INSTANTIATE_TEST_SUITE_P(EachProtocol, KilledRun, testing::ValuesIn(modes),
                         [](const auto& info) { return test_name(info.param.name); });

// Evaluations that took the failure value are journalled as failures and
// replayed the same way.
class KilledRunWithFailureValue : public testing::TestWithParam<Mode> {};

TEST_P(KilledRunWithFailureValue, ResumesExactly) {
    const ScopedVariable failing("FAIL_NEGATIVE", "1");
    kill_and_resume(GetParam(), sweep_script({{"evaluator_failure_value", "1000"}}));
}

INSTANTIATE_TEST_SUITE_P(OneAtATimeAndInBatches, KilledRunWithFailureValue, testing::Values(modes[0], modes[3]),
                         [](const auto& info) { return test_name(info.param.name); });

// A journal cut anywhere (a run killed while it wrote its last line) loses
// only that line: the run ends as the uninterrupted one and the journal is
// whole again, byte for byte.
TEST(EvaluationJournal, TornLastLineIsDroppedAndWrittenAgain) {
    const Mode& mode = modes[0];
    const Reference reference = reference_run(mode, journal_script());
    ASSERT_TRUE(reference.ended.exited_with(0));
    for (std::size_t cut : {std::size_t{10}, reference.journal.find('\n') + 5, reference.journal.size() / 2,
                            reference.journal.size() - 3}) {
        SCOPED_TRACE(cut);
        e2e::WorkDir dir;
        prepare(dir, mode, journal_script());
        dir.write("run.journal", reference.journal.substr(0, cut));
        const e2e::Ended resumed = run(dir, mode.program.path);
        ASSERT_TRUE(resumed.exited_with(0)) << resumed.err;
        EXPECT_EQ(program_files(dir), reference.files);
        EXPECT_EQ(dir.read("run.journal"), reference.journal);
    }
}

// Each bad journal stops the run with a line naming the file and the line,
// status 1, before any output file exists; --check says the same.
TEST(EvaluationJournal, BadJournalsAreRefusedBeforeAnyOutputFile) {
    const Mode& mode = modes[0];
    const Reference reference = reference_run(mode, journal_script());
    ASSERT_TRUE(reference.ended.exited_with(0));
    const std::vector<std::string> lines = e2e::lines_of(reference.journal);
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += part + "\n";
        return text;
    };
    std::vector<std::string> garbled = lines;
    garbled[3] = "3 21 1 2 -5.0 1.0 7";
    std::vector<std::string> twice = lines;
    twice.insert(twice.begin() + 3, lines[2]);
    std::vector<std::string> not_a_number = lines;
    not_a_number[2] = not_a_number[2].substr(0, not_a_number[2].rfind("| ") + 2) + "Error:";

    const struct {
        const char* name;
        std::string journal;
        e2e::Script script;
        const char* program;
        std::string message;
    } cases[] = {
        {"another script", reference.journal, journal_script({{"random_seed", "99"}}), lockstep_pso_path,
         "line 1: written for another script, bounds file or program"},
        {"another program", reference.journal, journal_script(), freerun_pso_path,
         "line 1: written for another script, bounds file or program"},
        {"not a journal", "design,score\n1,2\n", journal_script(), lockstep_pso_path, "line 1: not an evaluation journal"},
        {"malformed record", joined(garbled), journal_script(), lockstep_pso_path, "line 4: malformed record"},
        {"a record twice", joined(twice), journal_script(), lockstep_pso_path, "line 4: a duplicate of the record on line 3"},
        {"an answer that is no number", joined(not_a_number), journal_script(), lockstep_pso_path,
         "line 3: malformed record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::WorkDir dir;
        prepare(dir, mode, c.script);
        dir.write("run.journal", c.journal);
        const std::set<std::string> before = e2e::file_names(dir);
        const e2e::Ended r = run(dir, c.program);
        EXPECT_TRUE(r.exited_with(1)) << r.status;
        EXPECT_EQ(r.err, "\nEvaluation journal run.journal, " + c.message + ", aborting program.\n");
        EXPECT_EQ(e2e::file_names(dir), before);
        EXPECT_EQ(dir.read("run.journal"), c.journal);
        const std::string check = "cd '" + dir.path().string() + "' && '" + c.program + "' --check >/dev/null 2>&1";
        const int status = std::system(check.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
}

// A record of another design vector than the run asks for at its number
// stops the run where it is met, naming the line; the journal stays.
TEST(EvaluationJournal, RecordOfAnotherDesignVectorStopsTheRun) {
    const Mode& mode = modes[0];
    const Reference reference = reference_run(mode, journal_script());
    ASSERT_TRUE(reference.ended.exited_with(0));
    std::vector<std::string> lines = e2e::lines_of(reference.journal);
    const std::size_t bar = lines[5].find(" | ") + 3;
    lines[5].replace(bar, 1, lines[5][bar] == '-' ? "1" : "-");
    std::string journal;
    for (const std::string& line : lines) journal += line + "\n";
    e2e::WorkDir dir;
    prepare(dir, mode, journal_script());
    dir.write("run.journal", journal);
    const e2e::Ended r = run(dir, mode.program.path);
    EXPECT_TRUE(r.exited_with(1)) << r.status;
    EXPECT_TRUE(r.err.ends_with("\nEvaluation journal run.journal, line 6: its design vector is not the one the run "
                                "evaluates there, aborting program.\n"))
        << r.err;
    EXPECT_EQ(dir.read("run.journal"), journal);
}

}  // namespace
