// A file that cannot be written ends the run with status 1 and says which,
// instead of a run that reports success over lost data: /dev/full standing
// in for each output file in turn, and a run on a small file system that
// fills up. What reached the files before the failure stays as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "e2e/process_support.h"

namespace {

using e2e::Program;
using e2e::WorkDir;
namespace fs = e2e::fs;

constexpr const char* disk_full = "No space left on device";

// Problem 7 over 30 repeats: some converge and some do not, so every history
// copy is written, and the solution file outgrows its stream buffer within
// the problem; the parameter trace is on and lockstep_pso dumps its start
// positions every repeat.
e2e::Script writing_script() {
    return e2e::script_with({{"first_problem", "7"}, {"last_problem", "7"}, {"problem_repeats", "30"},
                             {"max_function_evaluations", "3000"}, {"history_output", "1"},
                             {"split_history_output", "1"}, {"parameter_output", "1"}});
}

// The files of a complete run of `script`, by name.
std::map<std::string, std::string> reference_files(const Program& program, const e2e::Script& script) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(script));
    const e2e::Ended run = e2e::run_program(dir.path(), program.path, dir.path());
    EXPECT_TRUE(run.exited_with(0)) << run.out;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        files[entry.path().filename().string()] = e2e::mask_wall_clock(e2e::read_file(entry.path()));
    return files;
}

// Every regular file in `dir` holds the start of what the complete run wrote
// there; the start positions dump is rewritten every repeat and left out.
void expect_prefixes_of(const fs::path& dir, const std::map<std::string, std::string>& reference) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const std::string name = entry.path().filename().string();
        if (name == "pso_init_positions") continue;
        const auto expected = reference.find(name);
        ASSERT_NE(expected, reference.end()) << name;
        std::string text = e2e::mask_wall_clock(e2e::read_file(entry.path()));
        // A wall-clock line cut before its figure is masked differently.
        if (!text.empty() && text.back() != '\n' && expected->second.compare(0, text.size(), text) != 0) {
            const auto line_start = text.rfind('\n') + 1;
            text.erase(line_start);
        }
        EXPECT_EQ(expected->second.compare(0, text.size(), text), 0) << name << " is not what the run wrote";
    }
}

struct FullFile {
    Program program;
    const char* name;
};

void PrintTo(const FullFile& f, std::ostream* os) { *os << f.program.name << " " << f.name; }

std::vector<FullFile> full_files() {
    std::vector<FullFile> cases;
    for (const Program& program : {e2e::lockstep_program, e2e::freerun_program})
        for (const char* name : {"run.solution", "run.history", "run.best_history", "run.converged_history",
                                 "run.unconverged_history", "run.parameter"})
            cases.push_back({program, name});
    cases.push_back({e2e::lockstep_program, "pso_init_positions"});
    return cases;
}

class WriteFailure : public testing::TestWithParam<FullFile> {};

TEST_P(WriteFailure, EndsTheRunWithStatusOneAndNamesTheFile) {
    const FullFile& full = GetParam();
    const Program& program = full.program;
    const e2e::Script script = writing_script();
    const auto reference = reference_files(program, script);
    ASSERT_FALSE(reference.at("run.converged_history").empty());
    ASSERT_FALSE(reference.at("run.unconverged_history").empty());

    WorkDir dir;
    dir.write("script2", e2e::script_text(script));
    fs::create_symlink("/dev/full", dir.path() / full.name);
    const e2e::Ended run = e2e::run_program(dir.path(), program.path, dir.path());

    const std::string message = std::string("\a\nCould not write ") + full.name + ", aborting program.\n";
    EXPECT_TRUE(run.exited_with(1)) << "status " << run.status;
    ASSERT_GE(run.out.size(), message.size());
    EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
    EXPECT_EQ(run.out.find("Output files closed"), std::string::npos);
    EXPECT_EQ(run.err, std::string(full.name) + ": " + disk_full + "\n");
    expect_prefixes_of(dir.path(), reference);
}

INSTANTIATE_TEST_SUITE_P(
    EachFile, WriteFailure, testing::ValuesIn(full_files()), [](const testing::TestParamInfo<FullFile>& info) {
        std::string name = std::string(info.param.program.name) + "_" + info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

class WriteChecks : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, WriteChecks, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// The distance file is never written, so nothing is lost when it could not be.
TEST_P(WriteChecks, NeverWrittenFileOnFullDeviceIsNoFailure) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(e2e::base_script()));
    fs::create_symlink("/dev/full", dir.path() / "run.distance");
    const e2e::Ended run = e2e::run_program(dir.path(), GetParam().path, dir.path());
    EXPECT_TRUE(run.exited_with(0));
    EXPECT_NE(run.out.find("\nOutput files closed\n"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

// A 300 KiB file system, mounted for the test and unmounted after it.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& where) : where_(where) {
        fs::create_directory(where_);
        mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=300k") == 0;
        error_ = errno;
    }
    ~SmallDisk() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    std::string why_not() const { return std::strerror(error_); }

private:
    fs::path where_;
    bool mounted_ = false;
    int error_ = 0;
};

TEST_P(WriteChecks, FullFileSystemEndsTheRunAndKeepsWhatWasWritten) {
    const e2e::Script script = writing_script();
    WorkDir dir;
    const fs::path disk_dir = dir.path() / "disk";
    SmallDisk disk(disk_dir);
    if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here: " << disk.why_not();
    const auto reference = reference_files(GetParam(), script);

    e2e::write_file(disk_dir / "script2", e2e::script_text(script));
    const e2e::Ended run = e2e::run_program(disk_dir, GetParam().path, dir.path());

    EXPECT_TRUE(run.exited_with(1)) << "status " << run.status;
    const auto at = run.out.rfind("\a\nCould not write run.");
    ASSERT_NE(at, std::string::npos) << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    const std::string name = run.out.substr(at + 18, run.out.find(',', at) - at - 18);
    EXPECT_EQ(run.out.substr(at), "\a\nCould not write " + name + ", aborting program.\n");
    EXPECT_EQ(run.err, name + ": " + disk_full + "\n");
    expect_prefixes_of(disk_dir, reference);
}

// Problem 21's design vectors, one at a time and four at once: the run ends
// once the evaluators already started have ended, and none is left running.
TEST(DesignVectorWriteFailure, EndsTheRunOneAtATimeAndSideBySide) {
    for (const char* at_once : {"1", "4"}) {
        SCOPED_TRACE(at_once);
        WorkDir dir;
        fs::create_directory(dir.path() / "trace");
        dir.write("eval.sh",
                  "echo $$ >> trace/pids\n"
                  "sleep 0.2\n"
                  "echo 1.5 > result_fitness$PSO_PARTICLE_INDEX.txt\n");
        dir.write("script2", e2e::script_text(e2e::script_with(
                                 {{"first_problem", "21"}, {"last_problem", "21"}, {"problem_repeats", "1"},
                                  {"amount_of_particles", "4"}, {"parallel_evaluations", at_once}})));
        fs::create_symlink("/dev/full", dir.path() / "design_vector2.txt");
        const e2e::Ended run = e2e::run_program(dir.path(), lockstep_pso_path, dir.path());
        EXPECT_TRUE(run.exited_with(1)) << "status " << run.status;
        EXPECT_TRUE(run.out.ends_with("\a\nCould not write design_vector2.txt, aborting program.\n"));
        EXPECT_TRUE(run.err.ends_with(std::string("design_vector2.txt: ") + disk_full + "\n")) << run.err;
        for (const std::string& pid : e2e::lines_of(dir.read("trace/pids")))
            EXPECT_FALSE(e2e::process_running(std::stoi(pid))) << "evaluator " << pid;
        EXPECT_EQ(e2e::lines_of(dir.read("trace/pids")).size(), 2u);
    }
}

}  // namespace
