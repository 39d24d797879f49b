// Script values at the top of the int range end like any other run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "e2e_support.h"

namespace {

using namespace e2e;

class IntRangeTop : public testing::TestWithParam<Program> {};

TEST_P(IntRangeTop, LastProblemAtTheTopEndsAfterIt) {
    WorkDir dir;
    dir.write("script2", script_text(script_with({{"first_problem", "2147483646"},
                                                  {"last_problem", "2147483647"},
                                                  {"problem_repeats", "1"},
                                                  {"max_function_evaluations", "20"}})));
    // A run that wrapped the problem count round would never end: bounded
    // here in time and in file size.
    const std::string command = "cd '" + dir.path().string() + "' && ulimit -f 20000 && timeout 300 '" +
                                GetParam().path + "' </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string solution = dir.read("run.solution");
    EXPECT_EQ(count_of(solution, "Problem number      \t  = "), 2u) << solution.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, IntRangeTop, testing::Values(lockstep_program, freerun_program),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
