/*
 * Checks how a repeat of a swarm run is judged finished, what is then recorded, and the exact text
 * of the reports, output blocks and trace files. Problem data and results live in globals shared
 * by the tests, so each test that uses them resets them first, sets its inputs, calls the code and
 * compares printed text, stream contents and records. Output goes to temporary streams that are
 * read back whole. The table-driven tests go through their rows in a loop, restoring the state
 * before each row where the rows change it. The trace streams are reached through global pointers
 * that own nothing, so these must be cleared once a test's streams are gone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/output_files.h"
#include "run/diversity.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "run/reports.h"
#include "run/stopping.h"
#include "run/traces.h"
#include "support/run_state.h"

namespace {

using stream_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The file has no name to clean up: closing it through the deleter also removes it, so a stream
// lasts as long as the pointer that holds it.
stream_ptr temp_stream() { return stream_ptr(std::tmpfile(), &std::fclose); }

// The position is left at the end of the text. Code that appends can go on from there, while code
// that reads has to rewind first, and several tests below depend on both.
stream_ptr stream_holding(const std::string& text) {
    stream_ptr stream = temp_stream();
    std::fwrite(text.data(), 1, text.size(), stream.get());
    return stream;
}

// Everything written to the stream so far; its position is kept.
std::string stream_text(std::FILE* stream) {
    // A stream open for update must be flushed or repositioned between a write and a read, so
    // pending output is pushed out before the text is read back.
    std::fflush(stream);
    const long position = std::ftell(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
    // Going back to the old position lets the code under test write on where it stopped. The seek
    // is also what permits a write after the reads above.
    std::fseek(stream, position, SEEK_SET);
    return text;
}

// One row: the three inputs of the tolerance, then the width of the band they must give and the
// console text. The target is a distance from the solution value, not the value at which the band
// ends.
struct ToleranceCase {
    int method;
    double tolerance;
    double solution;
    double target;
    const char* printed;
};

// Method 1 takes the tolerance as the band unchanged, even a negative one. Method 2 takes it as a
// percentage of the size of the solution value: 1.0 with -200 gives 1 / 100 * 200 = 2. The
// solution value is printed for method 2 and left out for method 1.
TEST(StoppingTolerance, BandFromTheToleranceMethod) {
    const ToleranceCase cases[] = {
        {1, 0.5, 123.0, 0.5, "\ntolerance method = 1\ntolerance = 0.500000"},
        {1, -0.25, 0.0, -0.25, "\ntolerance method = 1\ntolerance = -0.250000"},
        {2, 1.0, -200.0, 2.0, "\ntolerance method = 2\ntolerance = 2.000000\nsolution value = -200.000000"},
        {2, 5.0, 0.0, 0.0, "\ntolerance method = 2\ntolerance = 0.000000\nsolution value = 0.000000"},
        // Divided first, multiplied second: 0.1 * 3, not 30 / 100.
        {2, 10.0, 3.0, 0.30000000000000004, "\ntolerance method = 2\ntolerance = 0.300000\nsolution value = 3.000000"},
    };
    for (const ToleranceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.tolerance << " " << c.solution);
        // The rows share the global problem data, so it is reset here to keep one row's values out
        // of the next.
        test_support::reset_run_state();
        test_support::problem_data.tolerance_method = c.method;
        test_support::problem_data.tolerance = c.tolerance;
        test_support::problem_data.solution_value = c.solution;
        const auto set_band = [] { pso::set_tolerance(test_support::problem_data, test_support::comm_data); };
        EXPECT_EQ(test_support::printed_by(set_band), c.printed);
        // The comparison is exact to the last bit. For 10 percent of 3 it therefore tells
        // 0.30000000000000004 from 0.3 and pins the order of the arithmetic, which the six printed
        // decimals could not show.
        EXPECT_EQ(test_support::comm_data.target_value, c.target);
    }
}

// The same arithmetic as a plain function of its arguments: the band comes back as a value, with
// no printing and no globals involved.
TEST(StoppingRules, ToleranceBandOfEachMethod) {
    EXPECT_EQ(pso::tolerance_band(1, -0.25, 7.0), -0.25);
    EXPECT_EQ(pso::tolerance_band(2, 1.0, -200.0), 2.0);
    EXPECT_EQ(pso::tolerance_band(2, 10.0, 3.0), 0.30000000000000004);
    // Numbers on both sides of the valid methods 1 and 2 give an empty optional. Here the caller
    // decides what that means, while set_tolerance ends the process for the same numbers.
    for (const int method : {0, 3, -1}) EXPECT_EQ(pso::tolerance_band(method, 1.0, 1.0), std::nullopt);
}

// The rules on the values handed in: no run state is read or written.
TEST(StoppingRules, VerdictOfEachRuleAndOfTheBudget) {
    using pso::repeat_end;
    // Every ordered comparison with a NaN is false, so a NaN never meets a rule. It must not keep
    // a repeat alive either: once the budget is spent, the budget ends it.
    const double nan = std::nan("");
    // The way a repeat ends and whether it converged are expected separately, because
    // budget_method occurs with both: a best of 1.0 at 100 evaluations converges, a best of 2.0
    // does not.
    struct Case {
        const char* what;
        int method;
        int evaluations;
        double best;
        double inertia;
        int no_improvement;
        repeat_end end;
        bool converged;
    };
    // Budget 100, optimum 1 with a band of 0.5, inertia stop 0.4, no-improvement stop 3.
    const Case cases[] = {
        {"tolerance: outside the band", 1, 50, 1.6, 1, 0, repeat_end::goes_on, false},
        {"tolerance: on the band's edge", 1, 50, 1.5, 1, 0, repeat_end::own_rule, true},
        {"tolerance: met as the budget is spent", 1, 100, 1.5, 1, 0, repeat_end::own_rule, true},
        {"tolerance: not a number, budget left", 1, 99, nan, 1, 0, repeat_end::goes_on, false},
        {"tolerance: not a number, budget spent", 1, 100, nan, 1, 0, repeat_end::budget_spent, false},
        {"inertia: at the stop", 2, 50, 9, 0.4, 0, repeat_end::own_rule, true},
        {"inertia: above it", 2, 50, 9, 0.41, 0, repeat_end::goes_on, false},
        {"inertia: not a number, past the budget", 2, 150, 9, nan, 0, repeat_end::budget_spent, false},
        {"no improvement: at the stop", 3, 50, 9, 1, 3, repeat_end::own_rule, true},
        {"no improvement: below it", 3, 50, 9, 1, 2, repeat_end::goes_on, false},
        {"budget: not yet spent", 4, 99, 1.0, 1, 9, repeat_end::goes_on, false},
        {"budget: spent within the band", 4, 100, 1.0, 1, 9, repeat_end::budget_method, true},
        {"budget: spent outside it", 4, 100, 2.0, 1, 9, repeat_end::budget_method, false},
        {"unknown method: never ends", 7, 1000, 1.0, 0, 9, repeat_end::goes_on, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The braces fill the argument by position: method, evaluations, budget, best value,
        // optimum, band, inertia, inertia stop, count without improvement, and its stop. With
        // method 1 a best of 1.5 lies 0.5 above the optimum, which the band of 0.5 still includes,
        // and 1.6 does not. The method's own rule goes before the budget, so meeting both at 100
        // evaluations gives own_rule and converged.
        const pso::stop_verdict verdict =
            pso::judge_repeat({c.method, c.evaluations, 100, c.best, 1.0, 0.5, c.inertia, 0.4, c.no_improvement, 3});
        EXPECT_EQ(verdict.end, c.end);
        EXPECT_EQ(verdict.converged, c.converged);
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others. EXPECT_EXIT runs its
// statement in a child process, so the exit leaves this process and its globals alone. It matches
// the child's standard error, which is why the output is sent there before the call. The pattern
// covers one digit with an optional minus sign, enough for the three numbers tried.
TEST(StoppingToleranceDeathTest, UnknownMethodEndsTheRun) {
    for (const int method : {0, 3, -1}) {
        SCOPED_TRACE(method);
        test_support::reset_run_state();
        test_support::problem_data.tolerance_method = method;
        EXPECT_EXIT(
            {
                test_support::print_to_stderr();
                pso::set_tolerance(test_support::problem_data, test_support::comm_data);
            },
            testing::ExitedWithCode(1),
            "^\ntolerance method = -?[0-9]\nIncorrect tolerance method specification, aborting \n$");
    }
}

// Repeat 3 of a problem whose band ends at 1.5; a budget of 100 evaluations.
class StoppingTest : public testing::Test {
protected:
    // Runs before each test and is also called by hand inside a loop over rows, so it has to
    // restore everything a row may change. Calling it replaces the run, and references into the
    // former one are then no longer valid.
    void SetUp() override {
        test_support::reset_run_state();
        test_support::problem_data.problem_dimensions = 2;
        test_support::problem_data.solution_value = 1.0;
        // The band's width, added to the solution value of 1.0, gives the limit of 1.5 that the
        // rows below probe.
        test_support::comm_data.target_value = 0.5;
        test_support::problem_data.inertia_stop = 0.4;
        test_support::problem_data.no_improvement_stop = 10;
        test_support::problem_data.max_function_evaluations = 100;
        run_.emplace();
        // Counted from zero: this is the record with index 2, and the output calls it 3.
        run_->state.problem_iteration = 2;
        // A start other than zero shows that a converged repeat adds one to the count, 3 to 4, and
        // does not set it.
        test_support::comm_data.converged_runs = 3;
        test_support::comm_data.best_value = 7.0;
        test_support::comm_data.best_infeasibility = 0.125;
        test_support::comm_data.best_position[0] = 1.5;
        test_support::comm_data.best_position[1] = -0.25;
        test_support::comm_data.function_evaluations = 40;
        // Marks an untouched record.
        run_->result(2).evaluations = -1;
        run_->result(2).fitness = -1;
        // A finished repeat stores 0 or 1 here, so 5 shows that nothing was written, even where 0
        // would have been the result.
        run_->result(2).converged = 5;
    }
    test_support::harness_run& run() { return *run_; }
    // Held in an optional so that the run is built after the globals are reset and can be replaced
    // for each row.
    std::optional<test_support::harness_run> run_;
};

// The two converged outcomes differ in console output: a method's own rule prints the result,
// while the budget method ending within the band prints nothing. unconverged is that method ending
// outside the band. budget_spent is methods 1 to 3 running out of evaluations, which also sets a
// flag in the run's state.
enum class Outcome { runs_on, converged, converged_quietly, unconverged, budget_spent };

// The best value and the evaluations go into the shared data, while the method, the inertia and
// the count are passed as arguments.
struct StopCase {
    const char* what;
    int method;
    double best_value;
    double inertia;  // the swarm's, as its step reports it
    int no_improvement;
    int evaluations;
    Outcome outcome;
};

// Must stay above the table: variables at namespace scope that need code to initialise them are
// set in the order of their definitions, and the table copies this value.
const double nan_value = std::nan("");

// The usual inputs keep clear of every limit: best 7.0 against 1.5, inertia 0.9 against 0.4, count
// 0 against 10, evaluations 40 against 100. In the rows of methods 1 to 3 just the tested rule or
// the budget can then end the repeat. The last two rows meet every limit at once and must still
// run on, since their method numbers select no rule.
const StopCase stop_cases[] = {
    {"tolerance: at the band edge", 1, 1.5, 0.9, 0, 40, Outcome::converged},
    {"tolerance: far below", 1, -1e9, 0.9, 0, 40, Outcome::converged},
    {"tolerance: just above the band", 1, 1.5000000001, 0.9, 0, 40, Outcome::runs_on},
    {"tolerance: not a number", 1, nan_value, 0.9, 0, 40, Outcome::runs_on},
    {"tolerance: met with the budget spent", 1, 1.0, 0.9, 0, 100, Outcome::converged},
    {"tolerance: budget spent", 1, 7.0, 0.9, 0, 100, Outcome::budget_spent},
    {"tolerance: budget overspent", 1, 7.0, 0.9, 0, 150, Outcome::budget_spent},
    {"tolerance: budget one short", 1, 7.0, 0.9, 0, 99, Outcome::runs_on},
    {"inertia: equal to the stop", 2, 7.0, 0.4, 0, 40, Outcome::converged},
    {"inertia: below the stop", 2, 7.0, -1.0, 0, 40, Outcome::converged},
    {"inertia: above the stop", 2, 7.0, 0.41, 0, 40, Outcome::runs_on},
    {"inertia: not a number", 2, 7.0, nan_value, 0, 40, Outcome::runs_on},
    {"inertia: budget spent", 2, 7.0, 0.9, 0, 100, Outcome::budget_spent},
    {"no improvement: count reached", 3, 7.0, 0.9, 10, 40, Outcome::converged},
    {"no improvement: count passed", 3, 7.0, 0.9, 11, 40, Outcome::converged},
    {"no improvement: one short", 3, 7.0, 0.9, 9, 40, Outcome::runs_on},
    {"no improvement: budget spent", 3, 7.0, 0.9, 9, 100, Outcome::budget_spent},
    {"budget: spent within the band", 4, 1.5, 0.9, 0, 100, Outcome::converged_quietly},
    {"budget: spent outside the band", 4, 1.6, 0.9, 0, 100, Outcome::unconverged},
    {"budget: overspent", 4, 1.0, 0.9, 0, 101, Outcome::converged_quietly},
    {"budget: not a number at the end", 4, nan_value, 0.9, 0, 100, Outcome::unconverged},
    {"budget: not yet spent", 4, 1.0, 0.9, 0, 99, Outcome::runs_on},
    {"unknown method: never", 5, 1.0, 0.0, 50, 1000, Outcome::runs_on},
    {"method 0: never", 0, 1.0, 0.0, 50, 1000, Outcome::runs_on},
};

// Each row is followed through all the places a stop leaves its mark: the flag in the run's state,
// the record, the converged count, the console and the solution stream.
TEST_F(StoppingTest, EachRuleEndsTheRepeatAsRecorded) {
    for (const StopCase& c : stop_cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest calls this once per test, not once per row, so the loop repeats it. The row's
        // own values have to be set after it, or they would be overwritten.
        SetUp();
        test_support::comm_data.best_value = c.best_value;
        test_support::comm_data.function_evaluations = c.evaluations;
        stream_ptr solution = temp_stream();
        const std::string console =
            test_support::printed_by([&] {
                test_support::check_for_stop(run(), solution.get(), c.method, c.inertia, c.no_improvement);
            });
        // Taken after SetUp has rebuilt the run, and anew for each row, because the record belongs
        // to the run.
        const pso::run_record& r = run().result(2);

        // A repeat that goes on must leave no trace: the markers from SetUp are still in the
        // record, the count is still 3, and both outputs are empty.
        if (c.outcome == Outcome::runs_on) {
            EXPECT_EQ(run().state.found_solution_flag, 0);
            EXPECT_EQ(console, "");
            EXPECT_EQ(stream_text(solution.get()), "");
            EXPECT_EQ(r.evaluations, -1);
            EXPECT_EQ(r.converged, 5);
            EXPECT_EQ(test_support::comm_data.converged_runs, 3);
            continue;
        }
        const bool converged = c.outcome == Outcome::converged || c.outcome == Outcome::converged_quietly;
        EXPECT_EQ(run().state.found_solution_flag, 1);
        EXPECT_EQ(r.converged, converged ? 1 : 0);
        EXPECT_EQ(test_support::comm_data.converged_runs, converged ? 4 : 3);
        EXPECT_EQ(r.evaluations, c.evaluations);
        // A NaN is not equal to itself, so an equality check would fail on a record that is right.
        if (std::isnan(c.best_value))
            EXPECT_TRUE(std::isnan(r.fitness));
        else
            EXPECT_EQ(r.fitness, c.best_value);
        // The infeasibility and the position come from the shared best result that SetUp filled: a
        // stop copies them into the record along with the fitness.
        EXPECT_EQ(r.infeasibility, 0.125);
        EXPECT_EQ(r.position[0], 1.5);
        EXPECT_EQ(r.position[1], -0.25);
        // Set when methods 1 to 3 run out of evaluations. For method 4 spending the budget is the
        // regular end, so the flag stays false there.
        EXPECT_EQ(run().state.repeat_stopped_on_budget, c.outcome == Outcome::budget_spent);

        // The expected console text is made from the same shared data after the stop, so this row
        // check covers whether the report is printed. The next test fixes its wording.
        const std::string report =
            test_support::printed_by([] { pso::display_results(test_support::problem_data, test_support::comm_data); });
        EXPECT_EQ(console, c.outcome == Outcome::converged ? report : "");
        // In the same way the expected block is written from the stored record with index 2. It
        // must appear for each ended repeat, converged or not.
        stream_ptr block = temp_stream();
        pso::write_outputfile(block.get(), test_support::problem_data, r, 2);
        EXPECT_EQ(stream_text(solution.get()), stream_text(block.get()));
    }
}

// Fixes the text that the table test compares only with itself. The console shows coordinates in
// scientific notation, the block shows them with six plain decimals.
TEST_F(StoppingTest, RepeatReportAndBlockFormats) {
    // Well within the band, yet method 4 waits for the budget and 40 of 100 evaluations are used.
    // The second call can then use the same run, since the first changed nothing.
    test_support::comm_data.best_value = 0.00123;
    const std::string console = test_support::printed_by([this] {
        stream_ptr solution = temp_stream();
        test_support::check_for_stop(run(), solution.get(), 4, 0.9, 0);  // not yet: 40 of 100
    });
    EXPECT_EQ(console, "");
    test_support::comm_data.best_value = 1.0;
    stream_ptr solution = temp_stream();
    // Method 1 stops at once, as 1.0 is below the limit of 1.5, with 40 evaluations used.
    const std::string report =
        test_support::printed_by([&] { test_support::check_for_stop(run(), solution.get(), 1, 0.9, 0); });
    EXPECT_EQ(report,
              "\n\nAlgorithm reached solution within 40 function evaluations"
              "\nSolution found\t          \t= 1.000000e+00"
              "\nSolution x[0] coordinate = 1.500000e+00"
              "\nSolution x[1] coordinate = -2.500000e-01");
    EXPECT_EQ(stream_text(solution.get()),
              "\n\nProblem iteration      \t       = 3"
              "\nAmount of function evaluations = 40"
              "\nConverged point coordinates"
              "\nSolution x[0] coordinate = 1.500000"
              "\nSolution x[1] coordinate = -0.250000"
              "\nSwarm best value = 1.000000e+00"
              "\nNormalized infeasability  = 1.250000e-01\n");
}

// The block is written from a record alone, with no stop involved. The values check that a wide
// coordinate is not cut and that a small negative fitness keeps its sign and exponent.
TEST_F(StoppingTest, BlockOfOneDimensionAndWideValues) {
    // The coordinate lines follow this count and not the size of the position array, so the second
    // coordinate set below must not show up.
    test_support::problem_data.problem_dimensions = 1;
    pso::run_record r{};
    r.evaluations = 12345;
    r.fitness = -0.00123;
    r.infeasibility = 0;
    r.position[0] = 123456.5;
    r.position[1] = 99;  // beyond the dimensions
    stream_ptr solution = temp_stream();
    // The repeat index is counted from zero, so 0 is printed as 1.
    pso::write_outputfile(solution.get(), test_support::problem_data, r, 0);
    EXPECT_EQ(stream_text(solution.get()),
              "\n\nProblem iteration      \t       = 1"
              "\nAmount of function evaluations = 12345"
              "\nConverged point coordinates"
              "\nSolution x[0] coordinate = 123456.500000"
              "\nSwarm best value = -1.230000e-03"
              "\nNormalized infeasability  = 0.000000e+00\n");
}

// The three method numbers are looked up independently of each other, and each known one adds its
// own text to the header.
struct HeaderCase {
    int stopping;
    int bounds;
    int modification;
    const char* lines;  // after the two common lines
};

// A number outside a method's list adds no line and is no error: {5, 0, 4} leaves just the inertia
// and velocity line, {0, 6, 7} leaves nothing after the common lines. Bounds methods run from 1 to
// 5 and modifications from 0 to 4, so 0 is a real choice for the latter but not for the former.
TEST(ReportsHeader, NamesTheChosenMethods) {
    const HeaderCase cases[] = {
        {1, 1, 0, "\nAbsolute stopping method to tolerance = 0.500000\nNo bounds method\nStandard method"},
        {2, 2, 1, "\nInertia stopping method at inertia = 0.250000\nRespawn bounds method\nLinear inertia reduction method"},
        {3, 3, 2,
         "\nNo improvement within 20 steps at a tolerance of 0.000100\nBouncing bounds method\nConstriction factor method"},
        {4, 4, 3,
         "\nvelocity stopping method\nLinearly decreasing bounds method"
         "\nReduce inertia on no improvement after 6 iterations"},
        {5, 0, 4, "\nReduce inertia and velocity in no improvment after 6 iterations"},
        {0, 6, 7, ""},
        {0, 5, 7, "\nConfinement bounds method"},
        {-1, -1, -1, ""},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stopping << " " << c.bounds << " " << c.modification);
        test_support::reset_run_state();
        test_support::problem_data.problem_number = 7;
        test_support::problem_data.problem_repeats = 4;
        test_support::problem_data.stopping_method = c.stopping;
        test_support::problem_data.bounds_method = c.bounds;
        test_support::problem_data.modification = c.modification;
        // The tolerance shown in the header is the band already worked out, not the tolerance
        // setting, so it is set directly here.
        test_support::comm_data.target_value = 0.5;
        test_support::problem_data.inertia_stop = 0.25;
        test_support::problem_data.no_improvement_stop = 20;
        test_support::problem_data.no_improvement_tolerance = 0.0001;
        test_support::problem_data.wait_for_improvement = 6;
        stream_ptr solution = temp_stream();
        pso::write_outputfile_header(solution.get(), test_support::problem_data, test_support::comm_data);
        EXPECT_EQ(stream_text(solution.get()),
                  std::string("\n\n\nProblem number      \t  = 7\nAmount of problem repeats = 4") + c.lines);
    }
}

// Four repeats of problem 7 in two dimensions: 1, 3 and 4 converged, 3 and
// 4 tied on the lowest value.
class ReportsTest : public testing::Test {
protected:
    // Also called by hand by tests that run several cases, because ending a problem clears the
    // converged flags and their count.
    void SetUp() override {
        test_support::reset_run_state();
        test_support::problem_data.problem_number = 7;
        test_support::problem_data.problem_dimensions = 2;
        test_support::problem_data.problem_repeats = 4;
        test_support::set_run_setting(&pso::settings::random_seed, 1234);
        run_.emplace();
        // The run's own problem number, kept apart from the one in the problem data. A test
        // further down lets the two differ.
        run_->state.test_problem = 7;
        run_->state.wall_clock_time = 12;
        set_repeat(0, 1, 0.5, 300, 0.0, 1.0, 2.0);
        set_repeat(1, 0, 2.0, 1000, 0.5, 3.0, 4.0);
        set_repeat(2, 1, 0.25, 340, 0.0, 5.0, 6.0);
        set_repeat(3, 1, 0.25, 400, 0.03125, 0.125, -3.5);
        // Must agree with the converged flags set above: 1 + 0 + 1 + 1 = 3. Tests that change the
        // flags change this count with them.
        test_support::comm_data.converged_runs = 3;
    }

    // The index is counted from zero, while the reports number repeats from one, so index 3
    // appears as run 4.
    void set_repeat(int r, int converged, double fitness, int evaluations, double infeasibility, double x0,
                    double x1) {
        pso::run_record& repeat = run_->result(r);
        repeat.converged = converged;
        repeat.fitness = fitness;
        repeat.evaluations = evaluations;
        repeat.infeasibility = infeasibility;
        repeat.position[0] = x0;
        repeat.position[1] = x1;
    }

    // The end of a problem as the run takes it: the statistics with their
    // reports, the history writer's copies, then the next problem's start.
    void end_problem(std::FILE* solution) {
        // The order matters. The statistics determine the best repeat, the history writer then
        // copies that repeat's block, and the last call clears the converged flags that the steps
        // before it depend on.
        pso::report_problem_statistics(solution, run_->view, run_->state);
        if (test_support::run_settings().history_output == 1) pso::history_writer().problem_done(run_->view);
        pso::end_problem_results(test_support::problem_data, run_->state);
    }

    pso::run_record& result(int r) { return run_->result(r); }
    const pso::problem_statistics& statistics() const { return run_->state.statistics; }
    std::optional<test_support::harness_run> run_;

    // Builds the expected statistics text. The arguments are finished text, padding included, so a
    // change in a field's width fails the comparison as well. The problem number, seed and wall
    // clock are the fixed values from SetUp.
    static std::string block(const char* average, const char* deviation, const char* evaluations,
                             const char* ratio, const char* best, const char* coordinates, const char* best_evals,
                             const char* best_ni, const char* number) {
        // A std::string and not a literal, so that each + in the long expression below joins
        // strings.
        const std::string rule = "\n********************************************************************";
        return rule + "\nProblem number                =   7" + "\nRandom seed                   = 1234" +
               "\nAverage converged value       = " + average + "\nStandard Deviation            = " + deviation +
               "\nAverage function evaluations  = " + evaluations + "\nConvergence ratio             = " + ratio +
               "\nBest results" + "\nBest result found             = " + best + coordinates +
               "\nBest function evaluations     = " + best_evals + "\nBest normalized infeasability = " + best_ni +
               "\nWall clock time                          = 12" + rule + "\nBest result number            = " +
               number;
    }
};

// Repeat 2 did not converge and is left out of the averages. The mean is (0.5 + 0.25 + 0.25) / 3 =
// 0.3333. The squared differences sum to 0.041667, which divided by 3 - 1 has the root 0.1443.
// Evaluations average 1040 / 3 = 346.67, printed as 347. Repeats 3 and 4 tie at 0.25 and the later
// one supplies the best results.
TEST_F(ReportsTest, StatisticsOverTheConvergedRepeats) {
    stream_ptr solution = temp_stream();
    const std::string console = test_support::printed_by([&] { end_problem(solution.get()); });
    EXPECT_EQ(stream_text(solution.get()),
              block("+0.3333333333", "+0.1443375673", "     347", "    3/ 4", "+0.2500000000",
                    "\nx[1]                          = +0.12500\nx[2]                          = -3.50000",
                    "     400", "0.031250", " 4"));
    EXPECT_EQ(console,
              "\nRun   1 converged,        fitness value = 0.500000, evaluations = 300"
              "\nRun   2 did not converge, fitness value = 2.000000, evaluations = 1000"
              "\nRun   3 converged,        fitness value = 0.250000, evaluations = 340"
              "\nRun   4 converged,        fitness value = 0.250000, evaluations = 400"
              "\nAverage converged fitness value = 0.333333"
              "\nConvergence ratio             =      3/ 4"
              "\nAverage function evaluations  =       347");
    // The stored average keeps its fraction; rounding to 347 happens in the printed text alone.
    EXPECT_EQ(statistics().average_evals, 1040 / 3.0);
    EXPECT_EQ(statistics().best_result_number, 4);
    EXPECT_EQ(statistics().best_iterations, 400);
    // Ready for the next problem.
    EXPECT_EQ(test_support::comm_data.converged_runs, 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(result(r).converged, 0) << r;
    // The flags are cleared but the other values stay in the records, so they can still be read
    // after the problem has ended.
    EXPECT_EQ(result(3).fitness, 0.25);
}

// With one value the divisor n - 1 is 0 and so is the sum of squares, and 0 / 0 is a NaN. The
// report prints it in a field ten characters wide instead of leaving the line out. One dimension
// also means a single coordinate line, numbered from 1 in this block.
TEST_F(ReportsTest, SingleConvergedRepeatHasNoDeviation) {
    result(2).converged = 0;
    result(3).converged = 0;
    test_support::comm_data.converged_runs = 1;
    test_support::problem_data.problem_dimensions = 1;
    stream_ptr solution = temp_stream();
    test_support::printed_by([&] { end_problem(solution.get()); });
    EXPECT_TRUE(std::isnan(statistics().standard_deviation));
    EXPECT_EQ(stream_text(solution.get()),
              block("+0.5000000000", "      -nan", "     300", "    1/ 4", "+0.5000000000",
                    "\nx[1]                          = +1.00000", "     300", "0.000000", " 1"));
}

// Candidates are the converged repeats, and an equal value found later replaces an earlier one. In
// {0.1, 0.1, 0.3, 0.2} the answer is repeat 2, and in four times 0.3 with the last unconverged it
// is repeat 3.
TEST_F(ReportsTest, BestRepeatIsTheLowestValueAndTheLastAmongEquals) {
    struct Case {
        double fitness[4];
        int converged[4];
        int best;
    };
    const Case cases[] = {
        {{0.5, 2.0, 0.25, 0.25}, {1, 0, 1, 1}, 4},
        {{0.1, 0.1, 0.3, 0.2}, {1, 1, 1, 1}, 2},
        {{-1.0, 0.1, 0.3, 0.2}, {1, 1, 1, 1}, 1},
        {{0.1, -5.0, 0.3, 0.2}, {1, 0, 1, 1}, 1},  // an unconverged lower value is passed over
        {{0.3, 0.3, 0.3, 0.3}, {1, 1, 1, 0}, 3},
    };
    for (const Case& c : cases) {
        SetUp();
        int converged = 0;
        for (int r = 0; r < 4; ++r) {
            result(r).fitness = c.fitness[r];
            result(r).converged = c.converged[r];
            converged += c.converged[r];
        }
        // Counted from the row's flags, so that the shared count and the records agree.
        test_support::comm_data.converged_runs = converged;
        stream_ptr solution = temp_stream();
        test_support::printed_by([&] { end_problem(solution.get()); });
        EXPECT_EQ(statistics().best_result_number, c.best);
        // The expected number counts from one, hence the - 1 for the index. The position is read
        // after the problem has ended, which works because ending it leaves positions in place.
        EXPECT_EQ(statistics().best_result, c.fitness[c.best - 1]);
        EXPECT_EQ(statistics().best_coordinates[0], result(c.best - 1).position[0]);
    }
}

// Without a converged repeat there is nothing to average and no best repeat, so the console and
// all three history copies stay empty, the unconverged one included.
TEST_F(ReportsTest, NoConvergedRepeatWritesSolutionNotFoundOnly) {
    for (int r = 0; r < 4; ++r) result(r).converged = 0;
    test_support::comm_data.converged_runs = 0;
    test_support::set_run_setting(&pso::settings::history_output, 1);
    test_support::set_run_setting(&pso::settings::split_history_output, 1);
    // A block for repeat 1 is really there, so the empty copies show that copying was skipped, not
    // that there was nothing to find.
    stream_ptr history = stream_holding("#start#7&1\n      1.0\n#end#7&1\n");
    stream_ptr best = temp_stream();
    stream_ptr converged = temp_stream();
    stream_ptr unconverged = temp_stream();
    pso::history_file = history.get();
    pso::best_history_file = best.get();
    pso::converged_history_file = converged.get();
    pso::unconverged_history_file = unconverged.get();
    // A marker: the statistics must leave it alone when they have no best repeat to store.
    run_->state.statistics.best_result_number = 99;
    stream_ptr solution = temp_stream();
    const std::string console = test_support::printed_by([&] { end_problem(solution.get()); });
    EXPECT_EQ(stream_text(solution.get()), "\nSolution not found\nWall clock time                          = 12");
    EXPECT_EQ(console, "");
    EXPECT_EQ(stream_text(best.get()), "");
    EXPECT_EQ(stream_text(converged.get()), "");
    EXPECT_EQ(stream_text(unconverged.get()), "");
    EXPECT_EQ(statistics().best_result_number, 99);
    // The streams close when the test returns, so the global pointers are cleared first and cannot
    // lead a later test to a closed file.
    pso::history_file = pso::best_history_file = pso::converged_history_file = pso::unconverged_history_file =
        nullptr;
}

// A history in the form the trace functions write: a start marker with problem and repeat, value
// lines, and an end marker. The repeats have one or two lines with differing values, so a block
// copied for the wrong repeat shows.
const char* const history_of_problem_7 =
    "#start#7&1\n"
    "          2.000000000000\n"
    "          1.000000000000\n"
    "#end#7&1\n"
    "#start#7&2\n"
    "          5.000000000000\n"
    "#end#7&2\n"
    "#start#7&3\n"
    "          0.250000000000\n"
    "#end#7&3\n"
    "#start#7&4\n"
    "          0.125000000000\n"
    "#end#7&4\n";

// The text expected from copying one block: the markers are dropped and banners take their place.
// The banners pad the problem to three characters and the repeat to four, and appear even when
// there are no lines between them.
std::string copied_block(int problem, int repeat, const std::string& lines) {
    char start[128];
    char end[128];
    std::snprintf(start, sizeof start, "#--------- Start problem %3i, iteration %4i -------------\n", problem, repeat);
    std::snprintf(end, sizeof end, "#--------- End   problem %3i, iteration %4i -------------\n", problem, repeat);
    return start + lines + end;
}

// The best repeat's history is copied for each split setting. A split of 1 also sorts the repeats
// into the converged and unconverged files, while 0 and 2 do not, so the setting is compared with
// 1 and not merely tested for being nonzero.
TEST_F(ReportsTest, HistoriesOfTheBestAndOfEveryRepeatAreCopied) {
    for (const int split : {1, 0, 2}) {
        SCOPED_TRACE(split);
        SetUp();
        test_support::set_run_setting(&pso::settings::history_output, 1);
        test_support::set_run_setting(&pso::settings::split_history_output, split);
        stream_ptr history = stream_holding(history_of_problem_7);
        stream_ptr best = temp_stream();
        stream_ptr converged = temp_stream();
        stream_ptr unconverged = temp_stream();
        pso::history_file = history.get();
        pso::best_history_file = best.get();
        pso::converged_history_file = converged.get();
        pso::unconverged_history_file = unconverged.get();
        stream_ptr solution = temp_stream();
        const std::string console = test_support::printed_by([&] { end_problem(solution.get()); });

        const std::string repeat_1 = copied_block(7, 1, "          2.000000000000\n          1.000000000000\n");
        const std::string repeat_2 = copied_block(7, 2, "          5.000000000000\n");
        const std::string repeat_3 = copied_block(7, 3, "          0.250000000000\n");
        const std::string repeat_4 = copied_block(7, 4, "          0.125000000000\n");
        EXPECT_EQ(stream_text(best.get()), repeat_4);
        const std::string copying =
            "\ncopying converged history,   run    1\ncopying unconverged history, run    2"
            "\ncopying converged history,   run    3\ncopying converged history,   run    4";
        if (split == 1) {
            // Blocks follow in the order of the repeats. Repeat 4 stands both here and in the best
            // file.
            EXPECT_EQ(stream_text(converged.get()), repeat_1 + repeat_3 + repeat_4);
            EXPECT_EQ(stream_text(unconverged.get()), repeat_2);
            EXPECT_NE(console.find(copying), std::string::npos) << console;
            // The messages about copying are the last thing on the console, after the lines of the
            // statistics.
            EXPECT_EQ(console.substr(console.size() - copying.size()), copying);
        } else {
            EXPECT_EQ(stream_text(converged.get()), "");
            EXPECT_EQ(stream_text(unconverged.get()), "");
            EXPECT_EQ(console.find("copying"), std::string::npos);
        }
        // Cleared in each pass, because the streams belong to the loop body and close at its end.
        pso::history_file = pso::best_history_file = pso::converged_history_file = pso::unconverged_history_file =
            nullptr;
    }
}

// The problem data still says 7 while the run's state says 8, and the copy follows the state. The
// history holds no block labelled 8, so repeat 4 gives the two banners with nothing between them.
TEST_F(ReportsTest, CopiesLookForTheLoopsProblemNumber) {
    // A problem number unknown to the catalogue leaves the previous one in place.
    run_->state.test_problem = 8;
    test_support::set_run_setting(&pso::settings::history_output, 1);
    stream_ptr history = stream_holding(history_of_problem_7);
    stream_ptr best = temp_stream();
    pso::history_file = history.get();
    pso::best_history_file = best.get();
    stream_ptr solution = temp_stream();
    test_support::printed_by([&] { end_problem(solution.get()); });
    EXPECT_EQ(stream_text(best.get()), copied_block(8, 4, ""));
    pso::history_file = pso::best_history_file = nullptr;
}

class TracesTest : public testing::Test {
protected:
    void SetUp() override { test_support::reset_run_state(); }
    void TearDown() override {
        // The streams are locals of the test bodies and are already closed when this runs, so the
        // pointers are dropped without being used.
        pso::history_file = pso::parameter_file = pso::diversity_file = nullptr;
    }
};

// The centroid of 1 and 3 is 2, each point is 1 away from it and moves at speed 2. Divided by the
// diagonal of 4 this gives 0.25 and 0.5, the two numbers after the evaluation count of 40.
TEST_F(TracesTest, DiversityLinesShowThePopulationHandedIn) {
    stream_ptr diversity = temp_stream();
    pso::diversity_file = diversity.get();
    test_support::problem_data.problem_dimensions = 1;
    test_support::problem_data.amount_of_particles = 2;
    test_support::problem_data.lowerbound[0] = 0;
    test_support::problem_data.upperbound[0] = 4;
    // The run's own particles stay at the origin: only the points handed in
    // are spread, 1 from their centroid and moving at 2, on a diagonal of 4.
    test_support::harness_run run;
    // Two points, to match the amount of particles set above.
    run.still.points.resize(2);
    run.still.points[0].position[0] = 1;
    run.still.points[1].position[0] = 3;
    run.still.points[0].velocity[0] = 2;
    run.still.points[1].velocity[0] = -2;
    test_support::comm_data.function_evaluations = 40;
    pso::output_writer& writer = pso::diversity_writer();
    writer.repeat_started(run.view);
    // How many steps make up a sweep depends on the program's update order, so the number is asked
    // for and not written here.
    const int sweep = pso::passes_per_sweep(pso::running_program().update_order, 2);
    for (int k = 0; k < sweep; ++k) {
        // The stream must still be empty before each step of the sweep, so no line may appear
        // before the last step is done.
        EXPECT_EQ(stream_text(diversity.get()), "") << k;
        writer.step_done(run.view);
    }
    // Counted from zero, so the closing line says repeat 3.
    run.state.problem_iteration = 2;
    writer.repeat_done(run.view);
    EXPECT_EQ(stream_text(diversity.get()), "40 2.500000e-01 5.000000e-01\nend of repeat 3\n");
}

TEST_F(TracesTest, HistoryMarkersAndValueLines) {
    stream_ptr history = temp_stream();
    pso::history_file = history.get();
    // Keeps the last line written, so that an unchanged value can be written again from it. The
    // state belongs to the caller, and one object has to be passed to successive calls.
    pso::trace_line last;
    pso::write_history_start_marker(3, 2);
    pso::write_history_value(last, 1.5);
    pso::write_history_value(last, -123456789.123456789);
    // The same value again must give a second full line, not be dropped as a duplicate.
    pso::write_history_value(last, -123456789.123456789);
    pso::write_history_end_marker(3, 2);
    // Each value brings its line break before it, so the start marker ends without one and the end
    // marker supplies the last. Twelve decimals show more digits than a double holds, which is why
    // the long value ends in 791043.
    EXPECT_EQ(stream_text(history.get()),
              "#start#3&2"
              "\n          1.500000000000"
              "\n -123456789.123456791043"
              "\n -123456789.123456791043"
              "\n#end#3&2\n");
}

// A marker has to match as a whole line. Repeat 11, problem 17 and the label with a trailing space
// all contain or resemble 7&1 and must be passed over. Both real blocks of 7&1 are joined between
// one pair of banners, and the line of 100 digits must arrive unbroken.
TEST_F(TracesTest, CopyTakesEveryBlockOfTheLabelWholeLinesOnly) {
    const std::string long_line = std::string(100, '7') + "\n";
    stream_ptr history = stream_holding(
        "#start#7&1\n  v1\n" + long_line + "#end#7&1\n"
        "#start#7&11\n  x11\n#end#7&11\n"
        "#start#17&1\n  x17\n#end#17&1\n"
        "#start#7&1 \n  spaced\n#end#7&1 \n"
        "#start#7&1\n  v3\n#end#7&1\n");
    // Left at its end, so the copy must add to the text already there and not replace it.
    stream_ptr destination = stream_holding("earlier block\n");
    pso::copy_fitness_history(history.get(), destination.get(), 7, 1);
    EXPECT_EQ(stream_text(destination.get()), "earlier block\n" + copied_block(7, 1, "  v1\n" + long_line + "  v3\n"));
}

// An unknown label is no error. The numbers 12 and 345 are each one character short of their
// fields, so the padding shows in both banners.
TEST_F(TracesTest, CopyOfAnAbsentLabelGivesTheTwoBanners) {
    stream_ptr history = stream_holding(history_of_problem_7);
    stream_ptr destination = temp_stream();
    pso::copy_fitness_history(history.get(), destination.get(), 12, 345);
    EXPECT_EQ(stream_text(destination.get()),
              "#--------- Start problem  12, iteration  345 -------------\n"
              "#--------- End   problem  12, iteration  345 -------------\n");
}

TEST_F(TracesTest, CopyReadsFromTheStartAndLeavesTheHistoryAtItsEnd) {
    stream_ptr history = stream_holding(history_of_problem_7);
    std::rewind(history.get());  // anywhere but the end
    stream_ptr destination = temp_stream();
    pso::copy_fitness_history(history.get(), destination.get(), 7, 2);
    // The second copy starts with the history at its end, where the first left it, and still finds
    // the block, so each copy has to rewind by itself.
    pso::copy_fitness_history(history.get(), destination.get(), 7, 2);
    EXPECT_EQ(std::ftell(history.get()), static_cast<long>(std::string(history_of_problem_7).size()));
    // The next repeat's marker lands after the blocks already there.
    pso::history_file = history.get();
    // Written with no seek in between: had the copy stopped in the middle of the history, this
    // marker would overwrite a later block.
    pso::write_history_start_marker(7, 5);
    EXPECT_EQ(stream_text(history.get()), std::string(history_of_problem_7) + "#start#7&5");
    const std::string block = copied_block(7, 2, "          5.000000000000\n");
    EXPECT_EQ(stream_text(destination.get()), block + block);
}

// The script has a line of over 200 characters, an empty line and no line break at its end. All of
// that must come through as it is, and the end banner brings its own line breaks so that it does
// not run on from the last line.
TEST_F(TracesTest, ScriptIsCopiedUnchangedBetweenBanners) {
    const std::string script = "history_output = 1\n" + std::string(200, 'x') + " = long\n\n" +
                               "executable_filename = " + std::string(90, 'e') + "\nlast line without newline";
    stream_ptr script_stream = stream_holding(script);  // left at its end
    stream_ptr solution = stream_holding("solution so far");
    pso::copy_script(script_stream.get(), solution.get());
    EXPECT_EQ(stream_text(solution.get()), "solution so far\n\n--------------- Start script file --------------\n" +
                                               script +
                                               "\n\n---------------- End script file ---------------\n");
}

// The dump numbers particles from 1 and puts a space after each coordinate, the last one included.
// Those trailing spaces are part of the format being checked, as they are in the parameter lines.
TEST_F(TracesTest, ParameterDumpAndLines) {
    stream_ptr parameter = temp_stream();
    pso::parameter_file = parameter.get();
    std::vector<pso::particle_record> points(2);
    points[0].position[0] = 1;
    points[0].position[1] = -2.5;
    points[1].position[0] = 0;
    points[1].position[1] = 1234.56789;
    pso::write_initial_positions_dump({points.data(), 2}, 2);
    test_support::comm_data.best_position[0] = 0.5;
    test_support::comm_data.best_position[1] = -0.125;
    test_support::comm_data.best_position[2] = 9;  // beyond the dimensions
    pso::trace_line last;
    pso::write_parameter_line(last, test_support::comm_data.best_position, 2);
    // The same best again: the kept line.
    pso::write_parameter_line(last, test_support::comm_data.best_position, 2);
    // The array is the same and just one number in it differs, so the kept line may be reused only
    // when the values are equal, not because the array is the same. The third line must show
    // 2.000000.
    test_support::comm_data.best_position[1] = 2;
    pso::write_parameter_line(last, test_support::comm_data.best_position, 2);
    EXPECT_EQ(stream_text(parameter.get()),
              "Begin initial particle positions dump\n "
              "\nParticle 1\n1.000000 -2.500000 "
              "\nParticle 2\n0.000000 1234.567890 "
              "\nEnd initial particle positions dump\n"
              "0.500000 -0.125000 \n0.500000 -0.125000 \n0.500000 2.000000 \n");
}

}  // namespace
