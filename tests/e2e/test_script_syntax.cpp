// Comment lines and Windows line ends: a script written either way runs
// exactly as the same script with plain lines, file names and the
// evaluator command included; only the script copy shows the difference.
#include <gtest/gtest.h>

#include "e2e/console_run.h"

namespace {

using e2e::Program;
using e2e::WorkDir;

class ScriptSyntax : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, ScriptSyntax, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

const std::string script_banner_start = "\n\n--------------- Start script file --------------\n";

// The same entries with comments around them and CR LF line ends.
std::string commented_crlf_text(const e2e::Script& script) {
    std::string text = "# A script saved on Windows\r\n\r\n   # first_problem = 99\r\n";
    for (const auto& [key, value] : script) text += "#\r\n" + key + " = " + value + "\r\n\t# " + key + "\r\n";
    return text + "#" + std::string(12000, '-') + "\r\n# end";
}

TEST_P(ScriptSyntax, CommentsAndCrLfRunLikePlainLines) {
    const Program& program = GetParam();
    // A built-in problem and the evaluator, every output file on.
    const e2e::Script script = e2e::script_with({{"first_problem", "20"}, {"last_problem", "21"},
                                                 {"problem_repeats", "1"}, {"max_function_evaluations", "40"},
                                                 {"history_output", "1"}, {"parameter_output", "1"},
                                                 {"verbose_level", "1"}});
    const std::string evaluator = e2e::read_file(e2e::fs::path(test_data_dir) / "golden/prob21_external/input/eval.sh");
    WorkDir plain;
    WorkDir windows;
    plain.write("eval.sh", evaluator);
    windows.write("eval.sh", evaluator);
    const std::string plain_text = e2e::script_text(script);
    const std::string windows_text = commented_crlf_text(script);
    plain.write("script2", plain_text);
    windows.write("script2", windows_text);

    const e2e::Console a = e2e::run_capturing(plain, program.path);
    const e2e::Console b = e2e::run_capturing(windows, program.path);
    ASSERT_EQ(a.exit_status, 0) << a.out;
    EXPECT_EQ(b.exit_status, 0);
    EXPECT_EQ(e2e::mask_wall_clock(b.out), e2e::mask_wall_clock(a.out));

    auto plain_files = e2e::snapshot(plain);
    auto windows_files = e2e::snapshot(windows);
    ASSERT_TRUE(windows_files.count("run.solution")) << "files named with a stray CR?";
    const std::string a_solution = e2e::mask_wall_clock(plain_files["run.solution"]);
    const std::string b_solution = e2e::mask_wall_clock(windows_files["run.solution"]);
    const std::size_t a_copy = a_solution.rfind(script_banner_start);
    const std::size_t b_copy = b_solution.rfind(script_banner_start);
    ASSERT_NE(a_copy, std::string::npos);
    ASSERT_NE(b_copy, std::string::npos);
    EXPECT_EQ(b_solution.substr(0, b_copy), a_solution.substr(0, a_copy));
    // The copy of the script stays byte for byte the file.
    EXPECT_EQ(b_solution.substr(b_copy + script_banner_start.size(), windows_text.size()), windows_text);

    for (auto* files : {&plain_files, &windows_files}) {
        files->erase("script2");
        files->erase("run.solution");
    }
    EXPECT_EQ(windows_files, plain_files);
    EXPECT_GT(plain_files.size(), 7u);
}

}  // namespace
