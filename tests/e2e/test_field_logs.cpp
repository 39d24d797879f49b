// The COCO and IOHprofiler data that coco_output and ioh_output make a run
// write as it goes: whole files of a run whose values are known beforehand,
// the run's other files agreeing with its logs, the readers' rules of where
// a run starts, and write failures and interrupts.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <regex>

#include "e2e/process_support.h"

namespace {

using e2e::Program;
using e2e::WorkDir;
namespace fs = e2e::fs;

// ---------------------------------------------------------------------------
// Problem 21 scored from a list: evaluation n gets line n of values.txt,
// whatever the point, so every file is known beforehand. Seven dimensions
// keep the points out of the COCO lines.
// ---------------------------------------------------------------------------

constexpr const char* listed_evaluator =
    "i=$PSO_PARTICLE_INDEX\n"
    "n=$(cat count 2>/dev/null || echo 0); n=$((n + 1)); echo $n > count\n"
    "sed -n \"${n}p\" values.txt > result_fitness$i.txt\n";

// Three particles, budget 12: lockstep_pso evaluates 1-3 at the start and
// 4-6, 7-9, 10-12 in its iterations; evaluations 5 and 6 both improve
// within one iteration, 9 improves within 8's target bin.
constexpr const char* listed_values = "10\n12\n8\n9\n5\n3\n4\n2.7\n2.5\n6\n1\n2\n";

// Both programs are run with this script. It sets the optimum to 0.5, so a value of 10 is logged
// as a gap of 9.5, and asks for two repeats so that the files must hold two runs one after the
// other. The budget of 12 and the three particles are what the expected rows below are worked out
// from; changing either means working them out again.
e2e::Script listed_script() {
    e2e::Script s = e2e::script_with({{"first_problem", "21"}, {"last_problem", "21"}, {"problem_repeats", "2"},
                                      {"amount_of_particles", "3"}, {"max_function_evaluations", "12"},
                                      {"tolerance", "0.01"}, {"use_external_bounds_file", "1"},
                                      {"coco_output", "1"}, {"ioh_output", "1"}, {"algorithm_name", "listed"},
                                      {"problem_21_optimum", "0.5"}});
    return s;
}

void write_listed_run(const WorkDir& dir) {
    dir.write("eval.sh", listed_evaluator);
    dir.write("values.txt", std::string(listed_values) + listed_values);
    std::string bounds;
    // One line of bounds for each of the seven dimensions, matching the DIM7 of the file names and
    // the seven coordinates expected of each best point.
    for (int d = 0; d < 7; ++d) bounds += "-1 1\n";
    dir.write("bounds.txt", bounds);
}

constexpr const char* run_header =
    "% f evaluations | g evaluations | best noise-free fitness - Fopt (5.000000000000e-01) + sum g_i+ | measured "
    "fitness | best measured fitness or single-digit g-values | x1 | x2...\n";

// A .dat line: evaluations, best f - f_opt, f measured, best f.
std::string line(int evaluation, const char* gap, const char* f, const char* best) {
    // The second column, the count of constraint evaluations, is 0 throughout. The three values
    // come in as text so that a file is compared digit by digit, sign and exponent included.
    return std::to_string(evaluation) + " 0 " + gap + " " + f + " " + best + "\n";
}

// Evaluation 9 lowers the gap from 2.2 to 2.0 but stays within the target bin reached by 8, so it
// gets no line. The closing line for evaluation 12 repeats the best evaluation's values: its
// measured column shows 1, although evaluation 12 itself returned 2.
std::string listed_dat() {
    return std::string(run_header) + line(1, "+9.500000000e+00", "+1.000000000e+01", "+1.000000000e+01") +
           line(3, "+7.500000000e+00", "+8.000000000e+00", "+8.000000000e+00") +
           line(5, "+4.500000000e+00", "+5.000000000e+00", "+5.000000000e+00") +
           line(6, "+2.500000000e+00", "+3.000000000e+00", "+3.000000000e+00") +
           line(8, "+2.200000000e+00", "+2.700000000e+00", "+2.700000000e+00") +
           line(11, "+5.000000000e-01", "+1.000000000e+00", "+1.000000000e+00") +
           line(12, "+5.000000000e-01", "+1.000000000e+00", "+1.000000000e+00");
}

// The evaluation grid in 7 dimensions up to 12: 1-8, 10, 11, 12 (9 is not on it).
std::string listed_tdat() {
    // Here the fourth column is the value of the evaluation itself and the last one the best so
    // far, so the two differ wherever an evaluation did not improve. Evaluation 9 has no line, yet
    // its 2.5 shows as the best at evaluation 10, next to that evaluation's own 6 and a gap of
    // 2.0. Evaluation 12 shows its own 2, unlike in the .dat file.
    return std::string(run_header) + line(1, "+9.500000000e+00", "+1.000000000e+01", "+1.000000000e+01") +
           line(2, "+9.500000000e+00", "+1.200000000e+01", "+1.000000000e+01") +
           line(3, "+7.500000000e+00", "+8.000000000e+00", "+8.000000000e+00") +
           line(4, "+7.500000000e+00", "+9.000000000e+00", "+8.000000000e+00") +
           line(5, "+4.500000000e+00", "+5.000000000e+00", "+5.000000000e+00") +
           line(6, "+2.500000000e+00", "+3.000000000e+00", "+3.000000000e+00") +
           line(7, "+2.500000000e+00", "+4.000000000e+00", "+3.000000000e+00") +
           line(8, "+2.200000000e+00", "+2.700000000e+00", "+2.700000000e+00") +
           line(10, "+2.000000000e+00", "+6.000000000e+00", "+2.500000000e+00") +
           line(11, "+5.000000000e-01", "+1.000000000e+00", "+1.000000000e+00") +
           line(12, "+5.000000000e-01", "+2.000000000e+00", "+1.000000000e+00");
}

// Every improvement, and the last evaluation with its own value.
constexpr const char* listed_ioh_dat =
    "evaluations raw_y\n1 9.5000000000\n3 7.5000000000\n5 4.5000000000\n6 2.5000000000\n8 2.2000000000\n"
    "9 2.0000000000\n11 0.5000000000\n12 1.5000000000\n";

// The meta file with the algorithm's description and the best points (the
// swarm's own) put aside.
constexpr const char* listed_json =
    "{\n"
    "\t\"version\": \"0.3.23\", \n"
    "\t\"suite\": \"pso_testbench\", \n"
    "\t\"function_id\": 21, \n"
    "\t\"function_name\": \"external evaluator program\", \n"
    "\t\"maximization\": false, \n"
    "\t\"algorithm\": {\"name\": \"listed\", \"info\": INFO},\n"
    "\t\"run_attributes\": [\"f_opt\"],\n"
    "\t\"attributes\": [\"evaluations\", \"raw_y\"],\n"
    "\t\"scenarios\": [\n"
    "\t\t{\"dimension\": 7,\n"
    "\t\t\"path\": \"data_f21_external_evaluator_program/IOHprofiler_f21_DIM7.dat\",\n"
    "\t\t\"runs\": [\n"
    "\t\t\t{\"instance\": 1, \"evals\": 12, \"f_opt\": 0.5, \"best\": {\"evals\": 11, \"y\": 0.5, \"x\": X}},\n"
    "\t\t\t{\"instance\": 1, \"evals\": 12, \"f_opt\": 0.5, \"best\": {\"evals\": 11, \"y\": 0.5, \"x\": X}}\n"
    "\t\t]}\n"
    "\t]\n"
    "}\n";

// The description and the points of a meta file replaced by INFO and X,
// each point checked to have `dimensions` coordinates.
std::string without_description(std::string json, int dimensions) {
    // The pattern takes a backslash together with the character after it, so an escaped quote
    // inside the description does not end the match early.
    static const std::regex info("\"info\": \"(\\\\.|[^\"\\\\])*\"");
    json = std::regex_replace(json, info, "\"info\": INFO");
    static const std::regex point("\"x\": \\[([^\\]]*)\\]");
    std::string out;
    // The iterators point into json and at the static pattern, so json must stay unchanged from
    // here until the loop is done.
    auto begin = std::sregex_iterator(json.begin(), json.end(), point);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        // The coordinates are counted by their commas: a point in 7 dimensions has 6.
        EXPECT_EQ(e2e::count_of((*it)[1].str(), ","), static_cast<std::size_t>(dimensions - 1));
        out += json.substr(last, it->position() - last) + "\"x\": X";
        // The next piece to copy starts behind this match, which keeps the text between two points
        // and drops the points themselves.
        last = it->position() + it->length();
    }
    // Adds what follows the last point, or the whole text if there was no point at all.
    return out + json.substr(last);
}

// The parameter is the program to run. Both must write the same files, since the listed values
// depend on the order of the evaluations and not on the points chosen.
class FieldLogs : public testing::TestWithParam<Program> {};

// The program's name becomes the end of the test's name, so it must be unique and made of
// characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(BothPrograms, FieldLogs, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

TEST_P(FieldLogs, ListedValuesGiveTheFilesWorkedOutByHand) {
    const Program& program = GetParam();
    WorkDir dir;
    write_listed_run(dir);
    const e2e::Script script = listed_script();
    dir.write("script2", e2e::script_text(script));
    const e2e::Ended run = e2e::run_program(dir.path(), program.path, dir.path());
    // The run's output is shown on failure, and the test stops here because the checks that follow
    // read files that a failed run may not have written.
    ASSERT_TRUE(run.exited_with(0)) << run.out << run.err;

    const std::string coco = "run-coco/listed/";
    const std::string info = dir.read(coco + "bbobexp_f21.info");
    const auto info_lines = e2e::lines_of(info);
    // The three lines are the experiment's header, a comment with the algorithm's description, and
    // the index of the data file.
    ASSERT_EQ(info_lines.size(), 3u) << info;
    EXPECT_EQ(info_lines[0],
              "suite = 'pso_testbench', funcId = 21, DIM = 7, Precision = 1.000e-08, algId = 'listed', "
              "coco_version = '2.8.2', logger = 'bbob', data_format = 'bbob-new2'");
    // The algorithm's description: program, version and the script's settings.
    EXPECT_TRUE(info_lines[1].starts_with(std::string("% ") + (program.lockstep ? "lockstep_pso " : "freerun_pso ")))
        << info_lines[1];
    EXPECT_NE(info_lines[1].find("amount_of_particles = 3"), std::string::npos) << info_lines[1];
    // An entry reads instance:evaluations|final gap. The best value 1 less the optimum 0.5 gives
    // 5.0e-01 after 12 evaluations, and both repeats count as instance 1.
    EXPECT_EQ(info_lines[2], "data_f21/bbobexp_f21_DIM7.dat, 1:12|5.0e-01, 1:12|5.0e-01");
    // The index line is left open at its end, so the file ends with the last entry and not with a
    // newline.
    EXPECT_FALSE(info.ends_with("\n"));
    // Each repeat adds a full run with its own header, and its evaluations count from 1 again, so
    // the file is the expected run twice over.
    EXPECT_EQ(dir.read(coco + "data_f21/bbobexp_f21_DIM7.dat"), listed_dat() + listed_dat());
    EXPECT_EQ(dir.read(coco + "data_f21/bbobexp_f21_DIM7.tdat"), listed_tdat() + listed_tdat());

    const std::string ioh = "run-ioh/listed/";
    EXPECT_EQ(dir.read(ioh + "data_f21_external_evaluator_program/IOHprofiler_f21_DIM7.dat"),
              std::string(listed_ioh_dat) + listed_ioh_dat);
    const std::string json = dir.read(ioh + "IOHprofiler_f21_external_evaluator_program.json");
    // The descriptions and points are masked first, as they differ by program and by the swarm's
    // moves. What remains, tabs and trailing spaces included, must match exactly.
    EXPECT_EQ(without_description(json, 7), listed_json);
    EXPECT_NE(json.find("amount_of_particles = 3"), std::string::npos);

    // Nothing else is in the folders.
    std::set<std::string> files;
    // Paths are taken relative to the working directory and gathered in a set, so the comparison
    // does not depend on the order in which the folders are walked. A leftover temporary file
    // would show up as an extra name.
    for (const char* root : {"run-coco", "run-ioh"})
        for (const auto& entry : fs::recursive_directory_iterator(dir.path() / root))
            if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir.path()).string());
    EXPECT_EQ(files, (std::set<std::string>{
                         "run-coco/listed/bbobexp_f21.info", "run-coco/listed/data_f21/bbobexp_f21_DIM7.dat",
                         "run-coco/listed/data_f21/bbobexp_f21_DIM7.tdat",
                         "run-ioh/listed/IOHprofiler_f21_external_evaluator_program.json",
                         "run-ioh/listed/data_f21_external_evaluator_program/IOHprofiler_f21_DIM7.dat"}));
}

// Without problem 21's optimum its values are logged as they are.
TEST(FieldLogsRaw, ProblemWithoutOptimumKeepsItsValues) {
    WorkDir dir;
    write_listed_run(dir);
    e2e::Script script = listed_script();
    // Removing the keyword is the point of the test: the reference value falls back to 0 and the
    // gap column equals the best value itself.
    script.erase("problem_21_optimum");
    // With a single repeat the index line ends in one entry and the closing rows of the IOH file
    // are those of the one run.
    script["problem_repeats"] = "1";
    dir.write("script2", e2e::script_text(script));
    const e2e::Ended run = e2e::run_program(dir.path(), lockstep_pso_path, dir.path());
    ASSERT_TRUE(run.exited_with(0)) << run.out << run.err;
    const std::string dat = dir.read("run-coco/listed/data_f21/bbobexp_f21_DIM7.dat");
    EXPECT_TRUE(dat.starts_with("% f evaluations | g evaluations | best noise-free fitness - Fref "
                                "(0.000000000000e+00)"))
        << dat;
    // With the optimum of 0.5 this row would show a gap of 5.0e-01; here all three value columns
    // show 1.
    EXPECT_NE(dat.find("\n11 0 +1.000000000e+00 +1.000000000e+00 +1.000000000e+00\n"), std::string::npos) << dat;
    // As the file has no newline at its end, the text behind the last newline is the index line.
    EXPECT_EQ(dir.read("run-coco/listed/bbobexp_f21.info").substr(dir.read("run-coco/listed/bbobexp_f21.info").rfind('\n') + 1),
              "data_f21/bbobexp_f21_DIM7.dat, 1:12|1.0e+00");
    // Evaluation 11 is the best one with 1, and evaluation 12 is logged with its own worse value
    // 2, neither of them shifted.
    EXPECT_TRUE(dir.read("run-ioh/listed/data_f21_external_evaluator_program/IOHprofiler_f21_DIM7.dat")
                    .ends_with("11 1.0000000000\n12 2.0000000000\n"));
}

// ---------------------------------------------------------------------------
// Built-in problems: the logs agree with the run's own solution and history
// files, and both readers' rules find every run.
// ---------------------------------------------------------------------------

struct DatRun {
    // The two lists run in parallel: values[k] belongs to evaluations[k].
    std::vector<long long> evaluations;
    std::vector<double> values;  // column 3 of COCO (best gap), raw_y of IOH
};

// Runs split at header lines (IOHanalyzer's rule, and cocopp's).
std::vector<DatRun> runs_at_headers(const std::string& text, bool coco) {
    // Splits the text of a .dat or .tdat file into runs. With coco set, the value is read from the
    // third column, otherwise from the second.
    std::vector<DatRun> runs;
    for (const std::string& l : e2e::lines_of(text)) {
        if (l.empty()) continue;
        // A header starts with "%" in the COCO files and with the word "evaluations" in the IOH
        // ones, while a data row starts with its evaluation count. The first character is enough
        // to tell them apart.
        if (!std::isdigit(static_cast<unsigned char>(l[0]))) {
            runs.emplace_back();
            continue;
        }
        // A data row ahead of the first header belongs to no run. The empty result then fails the
        // caller's check of the number of runs.
        if (runs.empty()) return {};
        std::istringstream fields(l);
        long long evaluations;
        std::string skip;
        double value;
        fields >> evaluations;
        // COCO has the count of constraint evaluations in between: "3 0 +7.5e+00 ..." and "3 7.5"
        // both give evaluation 3 and value 7.5.
        if (coco) fields >> skip;
        fields >> value;
        runs.back().evaluations.push_back(evaluations);
        runs.back().values.push_back(value);
    }
    return runs;
}

// Runs as iohinspector counts them: a new run at each row with evaluations 1.
std::size_t runs_at_evaluation_one(const std::string& text) {
    // The blank after the 1 matters: without it, rows such as "10 ..." and "12 ..." would count as
    // the start of a run too.
    std::size_t runs = 0;
    for (const std::string& l : e2e::lines_of(text))
        if (l.starts_with("1 ")) ++runs;
    return runs;
}

// One row of the table of built-in problems: the program, the changes to the script, and the files
// and values expected of them. The paths are relative to the algorithm's folder, run-coco/run/ or
// run-ioh/run/.
struct BuiltIn {
    const char* name;
    Program program;
    e2e::Script changes;
    const char* coco_folder;  // under run-coco/run/
    const char* info;
    const char* dat;
    const char* ioh_json;
    const char* ioh_dat;
    // The optimum that the logs subtract. The test adds it back to compare the logged gaps with
    // the values in the solution and history files.
    double f_opt;
    const char* info_start;
};

// GoogleTest finds this function by its name and argument types and prints the case's name in
// messages, in place of the bytes of the struct.
void PrintTo(const BuiltIn& c, std::ostream* os) { *os << c.name; }

// Gives three cases for each program, in the order instance 1, instance 2, Goldstein-Price. The
// test names below count on this order and on there being three.
std::vector<BuiltIn> built_in_cases() {
    std::vector<BuiltIn> cases;
    for (const Program& program : {e2e::lockstep_program, e2e::freerun_program}) {
        for (const char* instance : {"1", "2"})
            cases.push_back({"bbob_f1_instance", program,
                             {{"problem_suite", "1"}, {"problem_instance", instance}},
                             "", "bbobexp_f1.info", "data_f1/bbobexp_f1_DIM2.dat", "IOHprofiler_f1_Sphere.json",
                             "data_f1_Sphere/IOHprofiler_f1_DIM2.dat", instance[0] == '1' ? 79.48 : 394.48,
                             "suite = 'bbob', funcId = 1, DIM = 2,"});
        cases.push_back({"catalogue_goldstein_price", program, {{"first_problem", "3"}, {"last_problem", "3"}}, "",
                         "bbobexp_f3.info", "data_f3/bbobexp_f3_DIM2.dat", "IOHprofiler_f3_Goldstein-Price.json",
                         "data_f3_Goldstein-Price/IOHprofiler_f3_DIM2.dat", 3.0,
                         "suite = 'pso_testbench', funcId = 3, DIM = 2,"});
    }
    return cases;
}

class BuiltInLogs : public testing::TestWithParam<BuiltIn> {};

INSTANTIATE_TEST_SUITE_P(Rows, BuiltInLogs, testing::ValuesIn(built_in_cases()),
                         [](const testing::TestParamInfo<BuiltIn>& info) {
                             // The two instance rows share one name, so their number is worked out
                             // from their position: indexes 0 and 1 give 1 and 2, and for the
                             // second program 3 and 4 give 1 and 2 again. Another case in the loop
                             // above means changing the 3 as well, or the numbers no longer match
                             // the instances and names may clash, which GoogleTest refuses.
                             std::string name = std::string(info.param.program.name) + "_" + info.param.name;
                             if (name.ends_with("instance")) name += std::to_string(info.index % 3 + 1);
                             return name;
                         });

TEST_P(BuiltInLogs, AgreeWithTheSolutionAndHistoryFiles) {
    const BuiltIn& c = GetParam();
    constexpr int repeats = 3;
    constexpr int particles = 10;
    WorkDir dir;
    e2e::Script script = e2e::script_with({{"problem_repeats", std::to_string(repeats)}, {"history_output", "1"},
                                           {"max_function_evaluations", "400"}, {"coco_output", "1"},
                                           {"ioh_output", "1"}});
    // The case's settings go in last, so they win over the common ones.
    for (const auto& [key, value] : c.changes) script[key] = value;
    dir.write("script2", e2e::script_text(script));
    const e2e::Ended run = e2e::run_program(dir.path(), c.program.path, dir.path());
    ASSERT_TRUE(run.exited_with(0)) << run.out << run.err;

    const std::string solution = dir.read("run.solution");
    const std::vector<long> evaluations = e2e::block_evaluations(solution);
    const std::vector<double> bests = e2e::reals_after(solution, "\nSwarm best value = ");
    // The sizes are asserted before the loop over the repeats, which indexes all these lists by
    // repeat without looking at their lengths again.
    ASSERT_EQ(evaluations.size(), static_cast<std::size_t>(repeats));
    const auto history = e2e::history_blocks(dir.read("run.history"));
    ASSERT_EQ(history.size(), static_cast<std::size_t>(repeats));

    const std::string info = dir.read(std::string("run-coco/run/") + c.info);
    EXPECT_TRUE(info.starts_with(c.info_start)) << info;
    const auto info_lines = e2e::lines_of(info);
    ASSERT_EQ(info_lines.size(), 3u);
    const std::string coco_dat = dir.read(std::string("run-coco/run/") + c.dat);
    // The .tdat file lies next to the .dat file under the same name, so the last four characters
    // of the path are exchanged.
    const std::string tdat = dir.read(std::string("run-coco/run/") + std::string(c.dat).replace(std::string(c.dat).size() - 4, 4, ".tdat"));
    const std::string ioh_dat = dir.read(std::string("run-ioh/run/") + c.ioh_dat);
    const std::string json = dir.read(std::string("run-ioh/run/") + c.ioh_json);
    const auto coco_runs = runs_at_headers(coco_dat, true);
    const auto tdat_runs = runs_at_headers(tdat, true);
    const auto ioh_runs = runs_at_headers(ioh_dat, false);
    ASSERT_EQ(coco_runs.size(), static_cast<std::size_t>(repeats));
    ASSERT_EQ(tdat_runs.size(), static_cast<std::size_t>(repeats));
    ASSERT_EQ(ioh_runs.size(), static_cast<std::size_t>(repeats));
    // The other reader's rule has to find the same number of runs, which holds if evaluation 1 is
    // logged once in each run.
    EXPECT_EQ(runs_at_evaluation_one(ioh_dat), static_cast<std::size_t>(repeats));
    EXPECT_EQ(e2e::count_of(json, "{\"instance\": "), static_cast<std::size_t>(repeats));

    // The index: an entry per repeat, its instance, evaluations and final precision.
    const std::string instance = c.changes.contains("problem_instance") ? c.changes.at("problem_instance") : "1";
    // The last group is lazy and stops at the next comma or at the end of the line, so the final
    // precision does not take in the entry that follows.
    static const std::regex entry(", (\\d+):(\\d+)\\|(\\S+?)(?=,|$)");
    const std::string& data_line = info_lines[2];
    EXPECT_TRUE(data_line.starts_with(c.dat)) << data_line;
    std::vector<std::smatch> entries;
    for (auto it = std::sregex_iterator(data_line.begin(), data_line.end(), entry); it != std::sregex_iterator(); ++it)
        entries.push_back(*it);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(repeats)) << data_line;
    // The final precision has two digits, so it may be off by 5 percent: 1.04e-03 is written as
    // 1.0e-03. The tolerance allows for that plus the rounding in the solution file. A best value
    // that rounds to just below the optimum counts as a gap of 0.
    for (int r = 0; r < repeats; ++r) {
        SCOPED_TRACE("repeat " + std::to_string(r + 1));
        EXPECT_EQ(entries[r][1].str(), instance);
        EXPECT_EQ(std::stol(entries[r][2].str()), evaluations[r]);
        // The solution file shows six decimals of the best value.
        EXPECT_NEAR(std::stod(entries[r][3].str()), std::fmax(bests[r] - c.f_opt, 0.0),
                    0.05 * std::stod(entries[r][3].str()) + 1e-6 * std::fmax(1.0, std::fabs(bests[r])));
        // All three logs must start with evaluation 1 and end with the run's last evaluation,
        // whether or not that one improved anything. Readers take the run's budget from that last
        // row.
        for (const DatRun* logged : {&coco_runs[r], &tdat_runs[r], &ioh_runs[r]}) {
            EXPECT_EQ(logged->evaluations.front(), 1);
            EXPECT_EQ(logged->evaluations.back(), evaluations[r]);
        }
        // The best so far after each iteration (particle step) is the
        // history's value line; the IOH rows show each improvement.
        double best = INFINITY;
        for (std::size_t k = 0; k < ioh_runs[r].values.size(); ++k) {
            // The last row is left out because it holds the last evaluation's own value, which may
            // be worse than the best: the listed run ends with 0.5 at 11 and then 1.5 at 12.
            if (k + 1 < ioh_runs[r].values.size()) {
                // Rows improve strictly; their ten decimals may show two alike.
                EXPECT_LE(ioh_runs[r].values[k], best);
                best = ioh_runs[r].values[k];
            }
        }
        // The solution file's "%12e" shows seven digits.
        EXPECT_NEAR(best + c.f_opt, bests[r], 1e-6 * std::fmax(1.0, std::fabs(bests[r])));
        for (std::size_t line = 0; line < history[r].values.size(); ++line) {
            const long after = c.program.lockstep ? static_cast<long>(line + 1) * particles
                                                  : static_cast<long>(line) + 1 + particles;
            // The best so far is rebuilt from the improvement rows up to that evaluation, again
            // without the last row. It stays infinite if no row qualifies, and the comparison
            // below then fails.
            double at = INFINITY;
            for (std::size_t k = 0; k < ioh_runs[r].evaluations.size(); ++k)
                if (ioh_runs[r].evaluations[k] <= after && k + 1 < ioh_runs[r].evaluations.size())
                    at = std::fmin(at, ioh_runs[r].values[k]);
            // The history keeps its values as text. They carry more digits than the solution file,
            // which is why the tolerance here is far tighter than the one above.
            const double value = std::strtod(history[r].values[line].c_str(), nullptr);
            ASSERT_NEAR(at + c.f_opt, value, 2e-9 * std::fmax(1.0, std::fabs(value))) << "history line " << line;
        }
        // COCO's lines are those of IOH's improvements that reach a new target.
        for (std::size_t k = 0; k + 1 < coco_runs[r].evaluations.size(); ++k) {
            const long long e = coco_runs[r].evaluations[k];
            bool found = false;
            for (std::size_t j = 0; j < ioh_runs[r].evaluations.size(); ++j)
                if (ioh_runs[r].evaluations[j] == e) found = true;
            EXPECT_TRUE(found) << "COCO line at " << e << " is no improvement";
        }
    }
}

// ---------------------------------------------------------------------------
// Folders: replaced as the other files are, and made by no run that fails
// before its first result.
// ---------------------------------------------------------------------------

TEST(FieldLogFolders, EarlierFolderIsReplacedAndAFailingRunMakesNone) {
    WorkDir dir;
    e2e::Script script = e2e::script_with({{"coco_output", "1"}, {"ioh_output", "1"}});
    dir.write("script2", e2e::script_text(script));
    ASSERT_TRUE(e2e::run_program(dir.path(), lockstep_pso_path, dir.path()).exited_with(0));
    // One stray file goes into the algorithm's folder and one directly under run-ioh, so that both
    // levels are seen to be replaced and not merely written over.
    e2e::write_file(dir.path() / "run-coco/run/stray.txt", "left from before\n");
    e2e::write_file(dir.path() / "run-ioh/stray.txt", "left from before\n");
    ASSERT_TRUE(e2e::run_program(dir.path(), lockstep_pso_path, dir.path()).exited_with(0));
    EXPECT_FALSE(dir.exists("run-coco/run/stray.txt"));
    EXPECT_FALSE(dir.exists("run-ioh/stray.txt"));
    EXPECT_TRUE(dir.exists("run-coco/run/bbobexp_f1.info"));

    // A value the run refuses: nothing of the earlier run's logs changes.
    const std::string before = dir.read("run-coco/run/bbobexp_f1.info");
    // The run has to refuse this topology and end with status 1 before it has a result.
    script["topology"] = "9";
    // Under a new prefix a folder made too early would appear as other-coco or other-ioh, apart
    // from the folders that the earlier runs left.
    script["output_prefix"] = "other";
    dir.write("script2", e2e::script_text(script));
    EXPECT_TRUE(e2e::run_program(dir.path(), lockstep_pso_path, dir.path()).exited_with(1));
    EXPECT_FALSE(dir.exists("other-coco"));
    EXPECT_FALSE(dir.exists("other-ioh"));
    EXPECT_EQ(dir.read("run-coco/run/bbobexp_f1.info"), before);
}

// Without the keywords nothing of the kind is made.
TEST(FieldLogFolders, AbsentKeywordsMakeNoFolder) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(e2e::base_script()));
    ASSERT_TRUE(e2e::run_program(dir.path(), lockstep_pso_path, dir.path()).exited_with(0));
    EXPECT_FALSE(dir.exists("run-coco"));
    EXPECT_FALSE(dir.exists("run-ioh"));
}

// ---------------------------------------------------------------------------
// Write failures and interrupts.
// ---------------------------------------------------------------------------

// Many repeats of a budget that each log a few kilobytes.
e2e::Script long_script(const char* repeats) {
    // The number of repeats sets how long the run lasts: 50 are enough to pass the size limit,
    // while 1000 keep the program busy until the interrupt arrives.
    return e2e::script_with({{"problem_suite", "1"}, {"problem_repeats", repeats}, {"max_function_evaluations", "4000"},
                             {"coco_output", "1"}, {"ioh_output", "1"}});
}

class FieldLogFailures : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, FieldLogFailures,
                         testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// A file that grows past the size limit fails to be written: the run ends
// with status 1 and names it, as for any of its files.
TEST_P(FieldLogFailures, WriteFailureEndsTheRunAndNamesTheFile) {
    WorkDir dir;
    dir.write("script2", e2e::script_text(long_script("50")));
    // The limit is inherited by a started process, so it is lowered just around the start and put
    // back at once; otherwise the test's own writes would be held to it as well. Only the soft
    // limit changes, as a lowered hard limit could not be raised again without privileges.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 40000;
    setrlimit(RLIMIT_FSIZE, &small);
    e2e::Started started(dir.path(), GetParam().path, dir.path());
    setrlimit(RLIMIT_FSIZE, &saved);
    const e2e::Ended run = started.wait(60000);

    // The .tdat file is the one expected to pass 40000 bytes first. A change to what the logs hold
    // may make another file reach the limit earlier, and the name here would have to follow.
    const std::string name = "run-coco/run/data_f1/bbobexp_f1_DIM2.tdat";
    // The message opens with the bell character and must be the last thing the program prints.
    const std::string message = "\a\nCould not write " + name + ", aborting program.\n";
    EXPECT_TRUE(run.exited_with(1)) << "status " << run.status << run.err;
    EXPECT_TRUE(run.out.ends_with(message)) << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    // The reason is the system's text for EFBIG. The program gets to report it only if SIGXFSZ,
    // which the system sends when the limit is passed, does not end the process first.
    EXPECT_EQ(run.err, name + ": File too large\n");
    // The usual closing message must be missing, since not all files were written.
    EXPECT_EQ(run.out.find("Output files closed"), std::string::npos);
}

// An interrupt leaves the logs holding the runs that ended, whole: the run
// in progress is taken out of every file.
TEST_P(FieldLogFailures, InterruptLeavesWholeRunsOnly) {
    const Program& program = GetParam();
    WorkDir dir;
    dir.write("script2", e2e::script_text(long_script("1000")));
    e2e::Started started(dir.path(), program.path, dir.path());
    const fs::path meta = dir.path() / "run-ioh/run/IOHprofiler_f1_Sphere.json";
    // Waits until the meta file lists three ended runs, so the signal comes when there are whole
    // runs to keep and, with 1000 repeats, most likely another one in progress.
    ASSERT_TRUE(e2e::wait_until([&] { return e2e::count_of(e2e::read_file(meta), "{\"instance\": ") >= 3; }, 30000));
    kill(started.pid(), SIGTERM);
    const e2e::Ended run = started.wait(60000);
    // The status has to show death by the signal and not an ordinary exit code, even though the
    // program first tidies its logs and reports where it was.
    ASSERT_TRUE(run.killed_by(SIGTERM)) << "status " << run.status;
    static const std::regex where("\ninterrupted in problem 1, repeat (\\d+) after \\d+ evaluations\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.err, m, where)) << run.err;
    // The repeat named in the message is the one cut short, so an interrupt in repeat 5 leaves 4
    // whole runs. The solution file and all the logs are held to this number.
    const std::size_t ended = std::stoul(m[1]) - 1;
    const std::vector<long> evaluations = e2e::block_evaluations(dir.read("run.solution"));
    ASSERT_EQ(evaluations.size(), ended);

    const std::string info = dir.read("run-coco/run/bbobexp_f1.info");
    const auto info_lines = e2e::lines_of(info);
    ASSERT_EQ(info_lines.size(), 3u);
    // Counting both ", 1:" and plain ", " shows that there is one entry for each ended run and no
    // piece of a further one behind them.
    EXPECT_EQ(e2e::count_of(info_lines[2], ", 1:"), ended) << info_lines[2];
    EXPECT_EQ(e2e::count_of(info_lines[2], ", "), ended);
    for (const char* name : {"run-coco/run/data_f1/bbobexp_f1_DIM2.dat", "run-coco/run/data_f1/bbobexp_f1_DIM2.tdat",
                             "run-ioh/run/data_f1_Sphere/IOHprofiler_f1_DIM2.dat"}) {
        const std::string text = dir.read(name);
        // A newline at the end shows that no row was cut off in the middle.
        EXPECT_TRUE(text.ends_with("\n")) << name;
        const auto runs = runs_at_headers(text, std::string(name).find("coco") != std::string::npos);
        ASSERT_EQ(runs.size(), ended) << name;
        // Each run must end at the evaluation count that the solution file gives for it, so a run
        // that lost its closing rows would be noticed.
        for (std::size_t r = 0; r < ended; ++r) EXPECT_EQ(runs[r].evaluations.back(), evaluations[r]) << name;
    }
    const std::string json = dir.read("run-ioh/run/IOHprofiler_f1_Sphere.json");
    EXPECT_EQ(e2e::count_of(json, "{\"instance\": "), ended);
    // The closing brackets must be in place after the interrupt, so that the meta file can still
    // be parsed as JSON.
    EXPECT_TRUE(json.ends_with("]}\n\t]\n}\n"));
}

}  // namespace

namespace {

// Threads change nothing in the logs: the swarm's evaluations are counted
// in particle order whichever thread made them. Problem 20 (128-D Griewank)
// is costly enough for threads; the settings in the algorithm's description
// differ by the thread count and are left out.
TEST(FieldLogsThreads, SameLogsOnOneThreadAndOnFour) {
    // File contents by relative path, one map for each thread count. Relative paths make the keys
    // comparable, as each run has a working directory of its own.
    std::map<std::string, std::string> by_threads[2];
    int k = 0;
    for (const char* threads : {"1", "4"}) {
        WorkDir dir;
        dir.write("script2", e2e::script_text(e2e::script_with(
                                 {{"first_problem", "20"}, {"last_problem", "20"}, {"amount_of_particles", "20"},
                                  {"max_function_evaluations", "2000"}, {"parallel_evaluations", threads},
                                  {"coco_output", "1"}, {"ioh_output", "1"}})));
        const e2e::Ended run = e2e::run_program(dir.path(), lockstep_pso_path, dir.path());
        ASSERT_TRUE(run.exited_with(0)) << run.out << run.err;
        for (const char* root : {"run-coco", "run-ioh"})
            for (const auto& entry : fs::recursive_directory_iterator(dir.path() / root)) {
                if (!entry.is_regular_file()) continue;
                std::string text = e2e::read_file(entry.path());
                // The thread count stands in the algorithm's description and would make the files
                // differ, so its number is cut out before they are compared.
                text = std::regex_replace(text, std::regex("parallel_evaluations = \\d+"), "parallel_evaluations");
                by_threads[k][fs::relative(entry.path(), dir.path()).string()] = text;
            }
        ++k;
    }
    // Two empty maps would be equal as well, so the number of files is checked first: three from
    // COCO (.info, .dat, .tdat) and two from IOH (.json, .dat).
    EXPECT_EQ(by_threads[0].size(), 5u);
    EXPECT_EQ(by_threads[0], by_threads[1]);
}

}  // namespace
