// Script warnings with their line numbers, as --check and the start of a run
// print them on standard error; --check creates no file and tells by its
// status whether the run would start.
#include <gtest/gtest.h>

#include <iterator>

#include "e2e/console_run.h"

namespace {

using e2e::Console;
using e2e::Program;
using e2e::Script;
using e2e::WorkDir;

// The "script2:" lines of standard error.
std::vector<std::string> diagnostic_lines(const std::string& err) {
    // The prefix is tested without its colon or number, so a message on the whole script
    // ('script2: ... is missing') is kept like one with a line; the rest of standard error is
    // dropped.
    std::vector<std::string> lines;
    for (const std::string& line : e2e::lines_of(err))
        if (line.rfind("script2", 0) == 0) lines.push_back(line);
    return lines;
}

// The line of `keyword` in the base script's text after `before` lines.
int line_of(const std::string& keyword, int before = 0) {
    const Script base = e2e::base_script();
    return before + 1 + static_cast<int>(std::distance(base.begin(), base.find(keyword)));
}

std::string at(int line, const std::string& text) { return "script2:" + std::to_string(line) + ": " + text; }

// Parts of messages that several cases share. Each brings its own leading colon, comma or space,
// so it is appended directly: 'problem 0 is' + invalid reads 'problem 0 is not in the catalogue (1
// to 21): '.
const std::string spoils = ": the reader then finds no keyword at all and the run stops";
const std::string invalid = " not in the catalogue (1 to 21): ";
const std::string before_files = ", before it creates its output files";
const std::string constricts = " (it constricts for phi above 4, such as 2.05 + 2.05)";

// Problem 21 alone, with `command` as its evaluator.
Script evaluator_script(const std::string& command) {
    // The tolerance is the one the catalogue sets for problem 21, and the base script's dimensions
    // match it too; otherwise the warning that the catalogue replaces them would join the one on
    // the command.
    return {{"first_problem", "21"}, {"last_problem", "21"}, {"tolerance", "0.01"}, {"executable_filename", command}};
}

// phi comes as text because the message quotes it as printed; the caller adds what the factor
// turns out to be. At 4 it is 2 / |2 - 4 - 0| = 1; at 2 the root is of 4 - 8, so it is NaN; at -1
// the root of 5 is about 2.236 and 2 / 0.764 gives 2.618. At 4.1, where no warning is due, the
// root of 0.41 is about 0.640 and 2 / 2.740 gives 0.730.
std::string constriction(const std::string& phi) {
    return "modification = 2 with personal_scaler + group_scaler = " + phi +
           ": the constriction factor 2 / |2 - phi - sqrt(phi^2 - 4 phi)| of phi = " + phi;
}

// One row of the table in cases(), filled by position, so the fields keep their order and a new
// one belongs at the end with a default.
struct Case {
    const char* what;
    std::string before;          // lines put in front of the base script
    Script changes;              // entries replaced (an empty value removes one)
    std::vector<std::string> expected;
    int status;                  // of --check
    const char* only = nullptr;  // "lockstep" or "freerun" when the programs differ
    bool crlf = false;
    bool no_final_newline = false;
};

std::string case_text(const Case& c) {
    Script script = e2e::base_script();
    // A replaced value keeps its line; removing an entry moves up the lines behind it, which
    // line_of does not follow. An empty value cannot be asked for here, so the case that tests one
    // puts its line in before.
    for (const auto& [key, value] : c.changes) {
        if (value.empty()) script.erase(key);
        else script[key] = value;
    }
    std::string text = c.before + e2e::script_text(script);
    // The last newline goes before the line ends are converted; the other way round, a case with
    // both flags would keep a lone CR at its end.
    if (c.no_final_newline) text.pop_back();
    if (c.crlf) {
        std::string crlf;
        for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        text = crlf;
    }
    return text;
}

// The expected texts rest on the base script's values: problem 1 alone, problem_dimensions = 2,
// tolerance = 0.001 and scalers that add up to 4. Status 1 goes with the messages that say the run
// stops, status 0 with the rest, even where every evaluation fails or no problem runs. Where the
// programs differ on a script, as on placement method 4, it has a row for each.
std::vector<Case> cases() {
    return {
        {"a clean script", "", {}, {}, 0},
        {"comments and CR LF line ends", "# settings\n", {}, {}, 0, nullptr, true},
        {"line without equals sign", "a remark\n", {}, {at(1, "'a remark' has no '='" + spoils + " (a comment line starts with '#')")}, 1},
        {"empty value", "tolerance =   \n", {}, {at(1, "'tolerance' has no value" + spoils)}, 1},
        {"no newline at the end", "", {}, {at(46, "the last line has no newline at its end" + spoils)}, 1, nullptr, false, true},
        {"line too long", "x = 1" + std::string(9994, ' ') + "\n", {}, {at(1, "the line is longer than 9998 characters" + spoils)}, 1},
        {"longest line", "x = 1" + std::string(9993, ' ') + "\n", {}, {at(1, "unknown keyword 'x' is ignored")}, 0},
        {"line of more blanks than one read takes", std::string(10000, ' ') + "x = 1\n", {}, {at(1, "unknown keyword 'x' is ignored")}, 0},
        {"comment longer than one read", std::string(10001, '#') + "\nhistroy_output = 1\n", {},
         {at(2, "unknown keyword 'histroy_output' is ignored; did you mean 'history_output'?")}, 0},
        {"NUL byte in an entry", std::string("colour = r\0ed\n", 14), {}, {at(1, "the line holds a NUL byte" + spoils)}, 1},
        {"byte-order mark", "\xEF\xBB\xBF# settings\n", {},
         {at(1, "the file starts with a UTF-8 byte-order mark, which becomes part of the first line (save the script "
                "without it)"),
          at(1, "'\xEF\xBB\xBF# settings' has no '='" + spoils + " (a comment line starts with '#')")},
         1},
        {"UTF-16 with its byte-order mark", std::string("\xFF\xFEh\0i\0\n\0", 8), {},
         {at(1, "the file is in UTF-16, which the reader cannot read (save it as UTF-8 or ASCII)" + spoils)}, 1},
        {"misspelled keyword", "histroy_output = 1\n", {},
         {at(1, "unknown keyword 'histroy_output' is ignored; did you mean 'history_output'?")}, 0},
        {"keyword in capitals and with a space", "Tolerance = 3\nproblem repeats = 3\n", {},
         {at(1, "unknown keyword 'Tolerance' is ignored; did you mean 'tolerance'?"),
          at(2, "unknown keyword 'problem repeats' is ignored; did you mean 'problem_repeats'?")}, 0},
        {"unknown keyword far from every known one", "colour = red\n", {}, {at(1, "unknown keyword 'colour' is ignored")}, 0},
        {"keyword given twice", "tolerance = 0.5\n", {},
         {at(line_of("tolerance", 1), "'tolerance' is given again (also on line 1): the last one is used")}, 0},
        {"values that are not numbers", "", {{"problem_repeats", "ten"}, {"max_function_evaluations", "1e4"}, {"velocity_fraction", "0,5"}},
         {at(line_of("max_function_evaluations"), "'max_function_evaluations' is not a number: '1e4' reads as 1"),
          at(line_of("problem_repeats"), "'problem_repeats' is not a number: 'ten' reads as 0"),
          at(line_of("velocity_fraction"), "'velocity_fraction' is not a number: '0,5' reads as 0")}, 0},
        {"string value with trailing spaces", "", {{"output_prefix", "run  "}},
         {at(line_of("output_prefix"), "'output_prefix' ends in white space, which stays part of it (quote the value to end it)")}, 0},
        {"missing keywords", "", {{"random_seed", ""}, {"output_prefix", ""}},
         {"script2: 'random_seed' is missing: the run stops", "script2: 'output_prefix' is missing: the run stops"}, 1},
        {"flag that is neither 0 nor 1", "", {{"history_output", "2"}},
         {at(line_of("history_output"), "history_output = 2 counts as off: only 1 turns it on")}, 0},
        {"bounds method out of range", "", {{"bounds_method", "7"}}, {at(line_of("bounds_method"), "bounds_method = 7: the particles never move")}, 0},
        {"modification out of range", "", {{"modification", "5"}},
         {at(line_of("modification"), "modification = 5: the inertia and the velocity limits never change")}, 0},
        {"constriction with the scalers' sum at 4", "", {{"modification", "2"}},
         {at(line_of("modification"), constriction("4") + " is 1: the velocities are not constricted" + constricts)}, 0},
        {"constriction with the sum below 4", "", {{"modification", "2"}, {"personal_scaler", "1.5"}, {"group_scaler", "0.5"}},
         {at(line_of("modification"), constriction("2") + " is not a number, so every velocity is NaN and the swarm best never moves" + constricts)}, 0},
        {"constriction with a negative sum", "", {{"modification", "2"}, {"personal_scaler", "-1"}, {"group_scaler", "0"}},
         {at(line_of("modification"), constriction("-1") + " is 2.61803, above 1: the velocities grow" + constricts)}, 0},
        {"constriction that works", "", {{"modification", "2"}, {"personal_scaler", "2.05"}, {"group_scaler", "2.05"}}, {}, 0},
        {"first problem above the last", "", {{"first_problem", "5"}, {"last_problem", "4"}},
         {at(line_of("first_problem"), "first_problem = 5 is above last_problem = 4: no problem runs")}, 0},
        {"problem 0 first", "", {{"first_problem", "0"}},
         {at(line_of("first_problem"), "problem 0 is" + invalid +
                                           "it prints \"Invalid problem selection !\" and runs on bounds of 0, every "
                                           "evaluation printing \"Invalid problem selection\"")}, 0},
        {"numbers past the catalogue", "", {{"first_problem", "21"}, {"last_problem", "23"}, {"tolerance", "0.01"}},
         {at(line_of("last_problem"), "problems 22 to 23 are" + invalid +
                                          "each prints \"Invalid problem selection !\" and runs problem 21 again")}, 0},
        {"catalogue replaces dimensions and tolerance", "", {{"problem_dimensions", "3"}, {"tolerance", "1e-8"}},
         {at(line_of("problem_dimensions"), "problem_dimensions = 3 has no effect on problem 1: the catalogue sets 2"),
          at(line_of("tolerance"), "tolerance = 1e-8 has no effect on problem 1: the catalogue sets 0.001")}, 0},
        {"catalogue replaces them for a range", "", {{"last_problem", "3"}, {"problem_dimensions", "10"}},
         {at(line_of("problem_dimensions"), "problem_dimensions = 10 has no effect on problems 1 to 3: the catalogue sets each problem's own"),
          at(line_of("tolerance"), "tolerance = 0.001 has no effect on problems 1 to 3: the catalogue sets each problem's own")}, 0},
        {"catalogue replaces them for problem 21 too", "", {{"first_problem", "21"}, {"last_problem", "21"}, {"problem_dimensions", "3"}},
         {at(line_of("problem_dimensions"), "problem_dimensions = 3 has no effect on problem 21: the catalogue sets 2"),
          at(line_of("tolerance"), "tolerance = 0.001 has no effect on problem 21: the catalogue sets 0.01")}, 0},
        {"wrong tolerance method", "", {{"tolerance_method", "3"}},
         {at(line_of("tolerance_method"), "tolerance_method = 3 is not 1 or 2: the run stops at problem 1" + before_files)}, 1},
        {"tolerance method the catalogue replaces", "", {{"tolerance_method", "3"}, {"first_problem", "20"}, {"last_problem", "20"},
                                                       {"problem_dimensions", "128"}, {"tolerance", "0.01"}}, {}, 0},
        {"wrong placement method", "", {{"position_initialization_method", "4"}},
         {at(line_of("position_initialization_method"), "position_initialization_method = 4 is not 1, 2 or 3: the run stops at its first repeat" + before_files)}, 1, "lockstep"},
        {"placement method freerun_pso ignores", "", {{"position_initialization_method", "4"}},
         {at(line_of("position_initialization_method"), "position_initialization_method = 4: freerun_pso always places the particles uniformly at random")}, 0, "freerun"},
        {"missing position file", "", {{"position_initialization_method", "3"}, {"posinit_filename", "missing.txt"}},
         {at(line_of("posinit_filename"), "'missing.txt' cannot be opened: the run stops at its first repeat" + before_files)}, 1, "lockstep"},
        {"output folder missing", "", {{"output_prefix", "nowhere/run"}},
         {at(line_of("output_prefix"), "output_prefix = nowhere/run: the folder 'nowhere' does not exist: the run stops before it writes anything")}, 1},
        {"evaluator command that names no file", "", evaluator_script("no_such_evaluator --fast"),
         {at(line_of("executable_filename"), "executable_filename = no_such_evaluator --fast: 'no_such_evaluator' is no "
                                             "executable file, here or on PATH: every evaluation of problem 21 fails")}, 0},
        {"evaluator path that names no file", "", evaluator_script("./eval.sh"),
         {at(line_of("executable_filename"), "executable_filename = ./eval.sh: './eval.sh' is no executable file, here "
                                             "or on PATH: every evaluation of problem 21 fails")}, 0},
        {"evaluator run by a command on PATH", "", evaluator_script("sh eval.sh"), {}, 0},
        {"evaluator command the shell rewrites", "", evaluator_script("FAST=1 $HOME/eval"), {}, 0},
        {"evaluator command without problem 21", "", {{"executable_filename", "no_such_evaluator"}}, {}, 0},
        {"evaluator command in the BBOB suite, whose function 21 is no program", "problem_suite = 1\n",
         {{"first_problem", "20"}, {"last_problem", "22"}, {"executable_filename", "no_such_evaluator"}}, {}, 0},
        {"no repeat, so no placement", "", {{"position_initialization_method", "4"}, {"problem_repeats", "0"}}, {}, 0, "lockstep"},
    };
}

class Diagnostics : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, Diagnostics, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// A case gets a folder of its own, so the listing at the end shows exactly what --check left:
// script2 alone, also where the status is 1. Whole lists are compared, so a warning too many or in
// another order fails like a missing one.
TEST_P(Diagnostics, CheckPrintsEachWarningWithItsLine) {
    const Program& program = GetParam();
    for (const Case& c : cases()) {
        // The comparison is made as text, since two char pointers would compare addresses. Rows
        // without a program run for both.
        if (c.only != nullptr && std::string(c.only) != program.name) continue;
        SCOPED_TRACE(c.what);
        WorkDir dir;
        dir.write("script2", case_text(c));
        const Console check = e2e::run_capturing(dir, program.path, "--check");
        EXPECT_EQ(diagnostic_lines(check.err), c.expected) << check.err;
        EXPECT_EQ(check.exit_status, c.status) << check.err;
        EXPECT_EQ(e2e::file_names(dir), std::set<std::string>{"script2"});
    }
}

// The run prints the warnings of --check on standard error and goes on as
// it would without them.
TEST_P(Diagnostics, RunWarnsOnStandardErrorOnly) {
    const Program& program = GetParam();
    const Script script = e2e::script_with({{"history_output", "1"}});
    // Neither line may change the result: the misspelled keyword is ignored, and the seed 99 gives
    // way to the base script's random_seed further down. This is why the two runs can be compared
    // file by file.
    const std::string warned = "histroy_output = 1\nrandom_seed = 99\n";
    WorkDir plain;
    WorkDir noted;
    plain.write("script2", e2e::script_text(script));
    noted.write("script2", warned + e2e::script_text(script));
    const Console a = e2e::run_capturing(plain, program.path);
    const Console b = e2e::run_capturing(noted, program.path);
    EXPECT_EQ(diagnostic_lines(a.err), std::vector<std::string>{});
    EXPECT_EQ(diagnostic_lines(b.err),
              (std::vector<std::string>{
                  at(1, "unknown keyword 'histroy_output' is ignored; did you mean 'history_output'?"),
                  at(line_of("random_seed", 2), "'random_seed' is given again (also on line 2): the last one is used")}));
    EXPECT_EQ(b.exit_status, a.exit_status);
    // Two runs take different times, so the wall-clock figures are masked here and in run.solution
    // below; the rest must agree exactly.
    EXPECT_EQ(e2e::mask_wall_clock(b.out), e2e::mask_wall_clock(a.out));
    auto a_files = e2e::snapshot(plain);
    auto b_files = e2e::snapshot(noted);
    for (auto* files : {&a_files, &b_files}) {
        files->erase("script2");
        (*files)["run.solution"] = e2e::mask_wall_clock((*files)["run.solution"]);
    }
    // The solution files differ only by the two lines of the script copy.
    const std::string& s = b_files["run.solution"];
    // The search goes from the end and for both lines together, so it finds their last place in
    // the file. The assert has to come before substr, whose arithmetic means nothing with npos.
    const std::size_t at_copy = s.rfind(warned);
    ASSERT_NE(at_copy, std::string::npos);
    // s refers to the very string assigned to; the joined text is complete as a temporary before
    // it replaces it. Comparing the maps then covers the names of the files as well as their
    // contents.
    b_files["run.solution"] = s.substr(0, at_copy) + s.substr(at_copy + warned.size());
    EXPECT_EQ(b_files, a_files);
}

// A run that --check passes starts; one it refuses stops.
TEST_P(Diagnostics, CheckStatusAgreesWithTheRun) {
    // The two statuses are compared with each other, for one script that starts and three that are
    // refused: a tolerance method that is neither 1 nor 2, one particle more than the 500 allowed,
    // and an output folder that does not exist.
    const Program& program = GetParam();
    const Script scripts[] = {e2e::base_script(), e2e::script_with({{"tolerance_method", "0"}}),
                              e2e::script_with({{"amount_of_particles", "501"}}),
                              e2e::script_with({{"output_prefix", "nowhere/run"}})};
    for (const Script& script : scripts) {
        WorkDir dir;
        dir.write("script2", e2e::script_text(script));
        // --check goes first, while script2 is the one file there; after the run, its output files
        // would hide anything --check had written.
        const Console check = e2e::run_capturing(dir, program.path, "--check");
        EXPECT_EQ(e2e::file_names(dir), std::set<std::string>{"script2"});
        const Console run = e2e::run_capturing(dir, program.path);
        EXPECT_EQ(check.exit_status, run.exit_status) << check.err;
    }
}

// The range begins below the catalogue to show the form of the list: numbers outside it are
// gathered into one line, '-1 to 0', and valid ones get a line each. Such numbers bring a warning
// but not a refusal, hence status 0. The 2 repeats come from the base script.
TEST_P(Diagnostics, CheckListsTheProblemsWithTheirNames) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(e2e::script_with({{"first_problem", "-1"}, {"last_problem", "4"}})));
    const Console check = e2e::run_capturing(dir, GetParam().path, "--check");
    EXPECT_EQ(check.exit_status, 0);
    EXPECT_EQ(check.out,
              "Problems -1 to 4, 2 repeats each:\n"
              "  -1 to 0  not in the catalogue\n"
              "  1  Griewank, two-dimensional form\n"
              "  2  Griewank, n-dimensional form\n"
              "  3  Goldstein-Price\n"
              "  4  six-hump camel back\n");
}

// The folder holds no script2. The message is compared to the byte, with the bell and line break
// in front and the space before its line end, so nothing else may appear on standard error.
TEST_P(Diagnostics, CheckWithoutScriptStops) {
    WorkDir dir;
    const Console check = e2e::run_capturing(dir, GetParam().path, "--check");
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, "\a\nCould not open input script file \n");
    EXPECT_TRUE(e2e::file_names(dir).empty());
}

}  // namespace
