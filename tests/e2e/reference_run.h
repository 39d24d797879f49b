#pragma once
// A run checked against a reference folder: `input/` is the working
// directory before the run, `<program>/stdout` the console and
// `<program>/files/` every file the run creates or changes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e/e2e_support.h"

namespace e2e {

// Runs the program named by `program_dir` ("lockstep" or "freerun") on
// `root`/input and expects the console and every reference file byte for
// byte (wall-clock figures masked), no other file, and the inputs unchanged.
// Returns the run for the caller's own checks of it.
inline RunResult expect_matches_reference(const fs::path& root, const std::string& program_dir) {
    const fs::path expected_dir = root / program_dir;
    const char* program = program_dir == "lockstep" ? lockstep_pso_path : freerun_pso_path;
    EXPECT_TRUE(fs::is_directory(expected_dir)) << expected_dir;

    WorkDir dir;
    std::set<std::string> input_files;
    for (const auto& entry : fs::directory_iterator(root / "input")) {
        fs::copy(entry.path(), dir.path() / entry.path().filename());
        input_files.insert(entry.path().filename().string());
    }

    const RunResult run = dir.run(program);
    EXPECT_EQ(mask_wall_clock(read_file(expected_dir / "stdout")), mask_wall_clock(run.console));

    std::set<std::string> expected_files;
    for (const auto& entry : fs::directory_iterator(expected_dir / "files")) {
        const std::string name = entry.path().filename().string();
        expected_files.insert(name);
        EXPECT_TRUE(dir.exists(name)) << name;
        if (dir.exists(name)) {
            EXPECT_EQ(mask_wall_clock(read_file(entry.path())), mask_wall_clock(dir.read(name))) << "file " << name;
        }
    }
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (expected_files.count(name) != 0) continue;
        EXPECT_EQ(input_files.count(name), 1u) << "unexpected file " << name;
        if (input_files.count(name) == 1) {
            EXPECT_EQ(read_file(root / "input" / name), dir.read(name)) << "input changed: " << name;
        }
    }
    return run;
}

}  // namespace e2e
