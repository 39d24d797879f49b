// Every output a run can make, all turned on at once: a run that its
// start-up knows will stop at once leaves every one of them as it was, and
// --check names each one that stands in the way of the run. The outputs are
// taken from what a complete run leaves in its folder, so that a new output
// file is held to both without a change here.
#include <gtest/gtest.h>

#include <string>

#include "e2e/console_run.h"

namespace {

using e2e::Program;
using e2e::Script;
using e2e::WorkDir;
namespace fs = e2e::fs;

class OutputFiles : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, OutputFiles, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// Every keyword that asks for an output, at 1.
Script every_output() {
    return e2e::script_with({{"history_output", "1"}, {"split_history_output", "1"}, {"parameter_output", "1"},
                             {"distance_output", "1"}, {"diversity_output", "1"}, {"repeats_output", "1"},
                             {"coco_output", "1"}, {"ioh_output", "1"}});
}

// Each file and folder under `dir` with what a file holds, by its path there.
std::map<std::string, std::string> tree(const WorkDir& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = fs::relative(entry.path(), dir.path()).string();
        entries[name] = entry.is_directory() ? "(folder)" : e2e::read_file(entry.path());
    }
    return entries;
}

TEST_P(OutputFiles, RunThatWouldStopAtOnceLeavesEveryOutputAlone) {
    const Program& program = GetParam();
    WorkDir dir;
    ASSERT_EQ(e2e::run_script(dir, program, every_output()).exit_status, 0);
    const auto before = tree(dir);
    ASSERT_GE(before.size(), 12u);  // the script, the nine files, the two folders and what is in them

    Script failing = every_output();
    failing["tolerance_method"] = "3";
    EXPECT_EQ(e2e::run_script(dir, program, failing).exit_status, 1);
    auto after = tree(dir);
    after["script2"] = before.at("script2");
    EXPECT_EQ(after, before);
}

TEST_P(OutputFiles, CheckNamesEveryOutputFileInTheWayOfTheRun) {
    const Program& program = GetParam();
    WorkDir finished;
    ASSERT_EQ(e2e::run_script(finished, program, every_output()).exit_status, 0);
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(finished.path())) {
        const std::string name = entry.path().filename().string();
        // Only the files named after the prefix: the start positions dump is
        // rewritten at every repeat, and the field logs' folders are replaced.
        if (!entry.is_regular_file() || !name.starts_with("run.")) continue;
        SCOPED_TRACE(name);
        ++checked;
        WorkDir dir;
        fs::create_directory(dir.path() / name);
        dir.write("script2", e2e::script_text(every_output()));
        const e2e::Console check = e2e::run_capturing(dir, program.path, "--check");
        EXPECT_EQ(check.exit_status, 1);
        EXPECT_NE(check.err.find("output_prefix = run: '" + name + "' is a folder: the run stops before it writes anything"),
                  std::string::npos)
            << check.err;
    }
    EXPECT_GE(checked, 9);
}

}  // namespace
