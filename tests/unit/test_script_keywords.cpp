/*
 * Checks how a script of "keyword = value" lines becomes settings, how those settings reach the
 * run's records, and what is printed when a script or a value is refused. Many tests start from
 * one complete script held as a list of entries, alter the list or append lines, and read the
 * resulting text. The text goes either through read_settings, which returns where and why it
 * stopped, or through read_inputfile, which takes a stream, prints, and ends the program on a
 * refusal. Refusals therefore run in a death-test child, and its output comes back through a file
 * whose name parent and child derive alike.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "run/field_logs.h"
#include "run/output_files.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "script/script_keywords.h"
#include "support/run_state.h"
#include "swarm/swarm_state.h"

namespace {

// One line of a script, with the value as the text to be written. Scripts are vectors of these and
// not maps, because the order of the entries carries meaning in the tests.
struct Entry {
    std::string keyword;
    std::string value;
};

// Every keyword in reading order, each with a value of its own.
std::vector<Entry> full_script() {
    // The numbers follow the position in the list, so a value stored in the wrong member shows up:
    // tolerance is 17th and has 0.17, max_function_evaluations is 19th and has 19. The 13th, 43rd,
    // 45th and 46th entries are strings. The values need not be usable in a run: stopping_method =
    // 11 is read without complaint, although check_script_limits accepts 1 to 4. A keyword
    // inserted here shifts the pattern and must stand at its place in the reading order.
    return {
        {"history_output", "1"},
        {"split_history_output", "2"},
        {"distance_output", "3"},
        {"verbose_level", "4"},
        {"parameter_output", "5"},
        {"first_problem", "6"},
        {"last_problem", "7"},
        {"problem_repeats", "8"},
        {"problem_dimensions", "9"},
        {"amount_of_particles", "10"},
        {"stopping_method", "11"},
        {"position_initialization_method", "12"},
        {"posinit_filename", "pos.txt"},
        {"bounds_method", "14"},
        {"modification", "15"},
        {"limit_max_velocity", "16"},
        {"tolerance", "0.17"},
        {"tolerance_method", "18"},
        {"max_function_evaluations", "19"},
        {"no_improvement_stop", "20"},
        {"no_improvement_tolerance", "0.21"},
        {"allowable_infeasability", "0.22"},
        {"initial_velocity", "0.23"},
        {"final_velocity", "0.24"},
        {"velocity_change_end", "25"},
        {"velocity_fraction", "0.26"},
        {"initial_inertia", "0.27"},
        {"final_inertia", "0.28"},
        {"inertia_change_end", "29"},
        {"inertia_stop", "0.30"},
        {"wait_for_improvement", "31"},
        {"inertia_reduction_fraction", "0.32"},
        {"velocity_reduction_fraction", "0.33"},
        {"velocity_stop", "0.34"},
        {"initial_lambda", "0.35"},
        {"final_lambda", "0.36"},
        {"lambda_change_end", "37"},
        {"personal_scaler", "0.38"},
        {"group_scaler", "0.39"},
        {"use_craziness", "40"},
        {"craziness_period", "41"},
        {"random_seed", "42"},
        {"output_prefix", "run"},
        {"use_external_bounds_file", "44"},
        {"bounds_filename", "bounds.txt"},
        {"executable_filename", "sh eval.sh"},
    };
}

// Ends every line with a newline, the last one too, so that tests can append further lines
// directly. The reading also needs it: a script whose last line has no newline is refused. An
// empty list gives an empty text.
std::string script_text(const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& e : entries) text += e.keyword + " = " + e.value + "\n";
    return text;
}

// Changes the entry in place, so its position in the script stays the same. A keyword that is not
// in the list changes nothing, so callers must spell it as full_script() does.
void set_value(std::vector<Entry>& entries, const std::string& keyword, const std::string& value) {
    for (Entry& e : entries)
        if (e.keyword == keyword) e.value = value;
}

// The remaining entries keep their order, which the tests on the first reported keyword depend on.
void remove_keyword(std::vector<Entry>& entries, const std::string& keyword) {
    std::erase_if(entries, [&](const Entry& e) { return e.keyword == keyword; });
}

// The output is compared as a whole, so the newlines at both ends count. Unlike the message for an
// overlong entry, this one has no bell character in front.
std::string missing_message(const std::string& keyword) {
    return "\n'" + keyword + "' entry not found in script file, aborting program.\n";
}

// Starts with the bell character, which is part of the compared text. The 79 is spelled out here
// and must change together with the length the reading accepts.
std::string too_long_message(const std::string& keyword) {
    return "\a\n'" + keyword + "' entry is longer than 79 characters, aborting program.\n";
}

using stream_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The rewind does two things: it puts the reading at the first character, and it makes the switch
// from writing to reading on one stream valid. The returned pointer owns the stream, and closing
// it also deletes the temporary file.
stream_ptr script_stream(const std::string& text) {
    stream_ptr stream(std::tmpfile(), &std::fclose);
    std::fwrite(text.data(), 1, text.size(), stream.get());
    std::rewind(stream.get());
    return stream;
}

// A name for the file that the n-th exit of the running test prints into,
// which the parent and its death-test child both derive: a child that runs
// the test again from its start, in a fresh process (the death-test style
// below), counts the same exits, and it inherits the parent's environment.
std::string capture_path() {
    const char* const variable = "SCRIPT_KEYWORDS_CAPTURE_RUN";
    // The child finds the variable already set and so keeps the parent's process id. With its own
    // id it would write to a file the parent never opens.
    if (std::getenv(variable) == nullptr) setenv(variable, std::to_string(getpid()).c_str(), 1);
    static std::string test;
    static int exits = 0;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // The count restarts with each test because the child runs just the one test and counts from
    // zero there. A count running on through earlier tests would give parent and child different
    // names.
    if (name != test) {
        test = name;
        exits = 0;
    }
    // The increment makes each call name a new file: the first exit of a test gets a name ending
    // in _1, the second _2. The function must therefore be called exactly once per exit, in the
    // parent and in the child.
    return testing::TempDir() + "script_keywords_" + std::getenv(variable) + "_" + name + "_" +
           std::to_string(++exits);
}

// Runs `action` in a death-test child whose standard output goes to a file,
// expects the child to end with status 1 and returns what it printed. The
// child is a fresh process: one forked from a process whose earlier tests
// started the swarm's threads could not run exit() safely.
std::string printed_before_exit(const std::function<void()>& action) {
    // Set on every call because googletest puts its flags back to their earlier values after each
    // test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Must stay ahead of the death test and outside its statement. The child passes through the
    // earlier exits of the test without running their actions, but it still calls this for each of
    // them, which keeps its count level with the parent's.
    const std::string path = capture_path();
    // Status 2 marks a failed redirection and cannot be mistaken for the expected 1. An action
    // that returns instead of exiting fails here as well. The empty pattern accepts whatever the
    // child writes to standard error.
    EXPECT_EXIT(
        {
            if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::_Exit(2);
            action();
        },
        testing::ExitedWithCode(1), "");
    // The child has ended by now, so its output is complete. Binary mode keeps the bytes as they
    // were printed. A file that cannot be opened yields an empty string, which then fails the
    // caller's comparison with the expected message.
    std::ifstream file(path, std::ios::binary);
    std::string printed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());
    return printed;
}

// For scripts that must be refused: a script that is read to its end returns from the action and
// fails the expectation. The stream is created inside the action, so it belongs to the child that
// reads it.
std::string output_of_reading(const std::string& text) {
    return printed_before_exit([&] {
        stream_ptr stream = script_stream(text);
        pso::read_inputfile(stream.get());
    });
}

// The values the reading of `text` gives, which must reach its end.
pso::settings read_values(const std::string& text) {
    const pso::settings_reading reading = pso::read_settings(text);
    // An EXPECT and not an ASSERT, since an ASSERT cannot be used in a function that returns a
    // value. The keyword may be null when nothing stopped the reading, hence the guard before it
    // is streamed into the failure message.
    EXPECT_EQ(reading.stop, pso::reading_stop::none) << (reading.keyword != nullptr ? reading.keyword : "");
    return reading.values;
}

// What reading `text` from a stream prints, and the values it returns.
std::string printed_by_reading(const std::string& text, pso::settings& values) {
    // The reading happens in the test process itself, so the text must be an acceptable script: a
    // refusal would end the whole test program and not just this test.
    stream_ptr stream = script_stream(text);
    testing::internal::CaptureStdout();
    values = pso::read_inputfile(stream.get());
    return testing::internal::GetCapturedStdout();
}

// Writes the script backwards, with an empty line and a line of blanks before each entry. Neither
// may matter, and the tolerance_method line is the one thing a successful reading prints.
TEST(ScriptKeywords, FullScriptInAnyOrderFillsEveryMember) {
    std::vector<Entry> entries = full_script();
    std::string text;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) text += "\n  \t\n" + e->keyword + " = " + e->value + "\n";

    pso::settings p;
    EXPECT_EQ(printed_by_reading(text, p), "\ntolerance_method = 18.\n");
    EXPECT_EQ(p.history_output, 1);
    EXPECT_EQ(p.split_history_output, 2);
    EXPECT_EQ(p.distance_output, 3);
    EXPECT_EQ(p.verbose_level, 4);
    EXPECT_EQ(p.parameter_output, 5);
    EXPECT_EQ(p.first_problem, 6);
    EXPECT_EQ(p.last_problem, 7);
    EXPECT_EQ(p.problem_repeats, 8);
    EXPECT_EQ(p.problem_dimensions, 9);
    EXPECT_EQ(p.amount_of_particles, 10);
    EXPECT_EQ(p.stopping_method, 11);
    EXPECT_EQ(p.position_initialization_method, 12);
    EXPECT_STREQ(p.posinit_filename, "pos.txt");
    EXPECT_EQ(p.bounds_method, 14);
    EXPECT_EQ(p.modification, 15);
    EXPECT_EQ(p.limit_max_velocity, 16);
    EXPECT_EQ(p.tolerance, 0.17);
    EXPECT_EQ(p.tolerance_method, 18);
    EXPECT_EQ(p.max_function_evaluations, 19);
    EXPECT_EQ(p.no_improvement_stop, 20);
    EXPECT_EQ(p.no_improvement_tolerance, 0.21);
    EXPECT_EQ(p.allowable_infeasability, 0.22);
    EXPECT_EQ(p.initial_velocity, 0.23);
    EXPECT_EQ(p.final_velocity, 0.24);
    EXPECT_EQ(p.velocity_change_end, 25);
    EXPECT_EQ(p.velocity_fraction, 0.26);
    EXPECT_EQ(p.initial_inertia, 0.27);
    EXPECT_EQ(p.final_inertia, 0.28);
    EXPECT_EQ(p.inertia_change_end, 29);
    EXPECT_EQ(p.inertia_stop, 0.30);
    EXPECT_EQ(p.wait_for_improvement, 31);
    EXPECT_EQ(p.inertia_reduction_fraction, 0.32);
    EXPECT_EQ(p.velocity_reduction_fraction, 0.33);
    EXPECT_EQ(p.velocity_stop, 0.34);
    EXPECT_EQ(p.initial_lambda, 0.35);
    EXPECT_EQ(p.final_lambda, 0.36);
    EXPECT_EQ(p.lambda_change_end, 37);
    EXPECT_EQ(p.personal_scaler, 0.38);
    EXPECT_EQ(p.group_scaler, 0.39);
    EXPECT_EQ(p.use_craziness, 40);
    EXPECT_EQ(p.craziness_period, 41);
    EXPECT_EQ(p.random_seed, 42);
    EXPECT_STREQ(p.output_prefix, "run");
    EXPECT_EQ(p.use_external_bounds_file, 44);
    EXPECT_STREQ(p.bounds_filename, "bounds.txt");
    // The value runs to the end of the line, so the space inside the command is kept.
    EXPECT_STREQ(p.executable_filename, "sh eval.sh");
    // The full script does not contain this keyword, so 1 is its default.
    EXPECT_EQ(p.parallel_evaluations, 1);
}

// The optional keywords left out: the values a script without them runs with.
TEST(ScriptKeywords, OptionalKeywordsLeftOutKeepTheirDefaults) {
    const pso::settings p = read_values(script_text(full_script()));
    EXPECT_EQ(p.parallel_evaluations, 1);
    EXPECT_EQ(p.problem_instance, 1);
    EXPECT_EQ(p.fips_phi, 4.1);
    // Compared within a few units in the last place, so these two defaults may differ from the
    // written decimals in their final bits. The fips_phi default above must match exactly.
    EXPECT_DOUBLE_EQ(p.spso_w, 0.721347520444482);
    EXPECT_DOUBLE_EQ(p.spso_c, 1.193147180559945);
    // NaN stands for "no value given" here. It compares unequal even to itself, so an equality
    // check could not be used.
    EXPECT_TRUE(std::isnan(p.problem_21_optimum));
    EXPECT_EQ(p.use_failure_value, 0);
    EXPECT_FALSE(p.neighbourhood_size_given);
    EXPECT_STREQ(p.evaluation_journal, "");
}

// Each optional keyword a script gives reaches its own member, and what the
// reading settles from it follows.
TEST(ScriptKeywords, OptionalKeywordsReachTheirMembers) {
    const pso::settings p = read_values(script_text(full_script()) +
                                        "problem_suite = 1\nproblem_instance = 7\ntopology = 3\n"
                                        "neighbourhood_size = 0\nvelocity_rule = 1\nspso_w = 0.5\nspso_c = 1.5\n"
                                        "spso_radius = 1\nfips_phi = 4.5\nrepeats_output = 1\ncoco_output = 1\n"
                                        "ioh_output = 1\nalgorithm_name = \"my pso\" trailing\n"
                                        "evaluation_journal = journal.txt\nevaluator_failure_value = 1e30\n"
                                        "evaluator_protocol = 7\ndiversity_output = 1\nproblem_21_optimum = -3\n"
                                        "evaluation_journal_sync = 1\n");
    EXPECT_EQ(p.problem_suite, 1);
    EXPECT_EQ(p.problem_instance, 7);
    EXPECT_EQ(p.topology, 3);
    EXPECT_EQ(p.neighbourhood_size, 0);
    // The flag records that the keyword was present, even with the value 0 as here. Without the
    // keyword it stays false, so a given 0 and an absent entry can be told apart.
    EXPECT_TRUE(p.neighbourhood_size_given);
    EXPECT_EQ(p.velocity_rule, 1);
    EXPECT_EQ(p.spso_w, 0.5);
    EXPECT_EQ(p.spso_c, 1.5);
    EXPECT_EQ(p.spso_radius, 1);
    EXPECT_EQ(p.fips_phi, 4.5);
    EXPECT_EQ(p.repeats_output, 1);
    EXPECT_EQ(p.coco_output, 1);
    EXPECT_EQ(p.ioh_output, 1);
    // A quoted value ends at its closing quote: the space inside is kept, and the word after the
    // quote is dropped.
    EXPECT_STREQ(p.algorithm_name, "my pso");
    EXPECT_STREQ(p.evaluation_journal, "journal.txt");
    EXPECT_EQ(p.evaluator_failure_value, 1e30);
    // No keyword sets this member. The reading sets it to 1 because evaluator_failure_value was
    // given a usable number.
    EXPECT_EQ(p.use_failure_value, 1);
    // The script says 7 and the reading stores 0, so this member does not simply repeat what was
    // written.
    EXPECT_EQ(p.evaluator_protocol, 0);
    EXPECT_EQ(p.diversity_output, 1);
    EXPECT_EQ(p.problem_21_optimum, -3);
    EXPECT_EQ(p.evaluation_journal_sync, 1);
}

// nan and minus infinity name no value: a failure stays fatal.
TEST(ScriptKeywords, FailureValueIsUsedOnlyWhenItIsAValue) {
    struct Case {
        const char* value;
        int used;
    };
    // Plus infinity and zero both count as values. Because zero does, the use of a failure value
    // cannot be told from the number alone and needs the separate member.
    for (const Case& c : {Case{"nan", 0}, Case{"-inf", 0}, Case{"inf", 1}, Case{"0", 1}}) {
        SCOPED_TRACE(c.value);
        const pso::settings p = read_values(script_text(full_script()) + "evaluator_failure_value = " + c.value + "\n");
        EXPECT_EQ(p.use_failure_value, c.used);
    }
}

// The notice goes to standard error, so standard output is the same as for a script without the
// entry. The reading does not stop: it returns settings in which the failure value is switched
// off.
TEST(ScriptKeywords, MinusInfinityAsFailureValueIsSaidToHaveNoEffect) {
    stream_ptr stream = script_stream(script_text(full_script()) + "evaluator_failure_value = -inf\n");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const pso::settings p = pso::read_inputfile(stream.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\ntolerance_method = 18.\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n'evaluator_failure_value' = -inf is not a value: a failed evaluation ends the run\n");
    EXPECT_EQ(p.use_failure_value, 0);
}

// The later entry wins by position and not by size: tolerance appears as 0.17, 0.5 and 0.1 in
// turn, and 0.1 is kept. The first tolerance and output_prefix entries come from the full script.
TEST(ScriptKeywords, RepeatedKeywordKeepsItsLaterEntry) {
    const pso::settings p =
        read_values(script_text(full_script()) + "tolerance = 0.5\noutput_prefix = later\ntolerance = 0.1\n");
    EXPECT_EQ(p.tolerance, 0.1);
    EXPECT_STREQ(p.output_prefix, "later");
}

// Dropping every keyword from the k-th on must report the k-th: this pins the
// whole reading order, and the tolerance-method line printed once its turn came.
TEST(ScriptKeywords, OnlyTheFirstMissingKeywordIsReportedWithStatusOne) {
    const std::vector<Entry> all = full_script();
    const auto tolerance_method =
        std::find_if(all.begin(), all.end(), [](const Entry& e) { return e.keyword == "tolerance_method"; });
    // Starts with an empty script, which must report history_output, and ends with one that lacks
    // just executable_filename. Each round also starts a child process, and that child repeats the
    // earlier rounds up to its own exit, so the list must be the same on every run.
    for (auto missing = all.begin(); missing != all.end(); ++missing) {
        SCOPED_TRACE(missing->keyword);
        const std::vector<Entry> kept(all.begin(), missing);
        const pso::settings_reading reading = pso::read_settings(script_text(kept));
        EXPECT_EQ(reading.stop, pso::reading_stop::missing);
        EXPECT_EQ(std::string(reading.keyword), missing->keyword);
        std::string expected;
        // The reading prints this line when the keyword's turn comes, even if the keyword is
        // missing, and then shows 0. Cut before that point, the script prints no such line; cut
        // after it, the line shows the 18 that was read. The comparison of positions is valid
        // because both iterators point into the same unchanged vector.
        if (missing == tolerance_method)
            expected = "\ntolerance_method = 0.\n";
        else if (missing > tolerance_method)
            expected = "\ntolerance_method = 18.\n";
        EXPECT_EQ(output_of_reading(script_text(kept)), expected + missing_message(missing->keyword));
    }
}

// Two keywords are missing, and the one earlier in the reading order is reported. craziness_period
// comes directly before random_seed and already has its value, while random_seed and output_prefix
// keep their initial 0 and empty string.
TEST(ScriptKeywords, MissingKeywordStopsAfterStoringTheOnesBeforeIt) {
    std::vector<Entry> entries = full_script();
    remove_keyword(entries, "random_seed");
    remove_keyword(entries, "output_prefix");
    const pso::settings_reading reading = pso::read_settings(script_text(entries));
    EXPECT_EQ(reading.stop, pso::reading_stop::missing);
    EXPECT_STREQ(reading.keyword, "random_seed");
    EXPECT_EQ(reading.values.craziness_period, 41);
    EXPECT_STREQ(reading.values.posinit_filename, "pos.txt");
    EXPECT_EQ(reading.values.random_seed, 0);
    EXPECT_STREQ(reading.values.output_prefix, "");
    EXPECT_EQ(output_of_reading(script_text(entries)), "\ntolerance_method = 18.\n" + missing_message("random_seed"));
}

// Covers a line without an equals sign, a value of blanks alone, and a last line without a
// newline. One bad line refuses the whole script before any keyword has its turn. That is why the
// first keyword is named as missing although it is present, and why no tolerance_method line is
// printed.
TEST(ScriptKeywords, MalformedLineAnywhereReportsHistoryOutput) {
    const std::string valid = script_text(full_script());
    for (const std::string& text : {valid + "a remark\n", "a remark\n" + valid, valid + "random_seed =  \n",
                                    valid + "random_seed = 3"}) {
        // Labels the case with the last 20 characters of the text. This relies on the text being
        // at least that long, as substr throws when its start lies beyond the end.
        SCOPED_TRACE(text.substr(text.size() - 20));
        EXPECT_EQ(output_of_reading(text), missing_message("history_output"));
    }
}

TEST(ScriptKeywords, OverlongStringEntryStopsWhenItsTurnComes) {
    for (const char* keyword : {"posinit_filename", "output_prefix", "bounds_filename", "executable_filename"}) {
        // 80 is the shortest length that is refused, and 5000 lies far beyond it.
        for (std::size_t length : {80, 5000}) {
            SCOPED_TRACE(std::string(keyword) + " of " + std::to_string(length));
            std::vector<Entry> entries = full_script();
            set_value(entries, keyword, std::string(length, 'n'));
            // posinit_filename is 13th in the reading order and tolerance_method 18th, so an
            // overlong file name stops the reading before that line is printed. The other three
            // keywords come after it.
            const std::string tolerance_line =
                std::strcmp(keyword, "posinit_filename") == 0 ? "" : "\ntolerance_method = 18.\n";
            EXPECT_EQ(output_of_reading(script_text(entries)), tolerance_line + too_long_message(keyword));
        }
    }
}

// Leaving out an optional keyword is fine, but giving it an overlong value is as fatal as for a
// required one. The optional strings have their turn after tolerance_method, so its line is
// printed first.
TEST(ScriptKeywords, OverlongOptionalStringStopsTheReadingToo) {
    for (const char* keyword : {"evaluation_journal", "algorithm_name"}) {
        SCOPED_TRACE(keyword);
        const std::string text = script_text(full_script()) + keyword + " = " + std::string(80, 'j') + "\n";
        const pso::settings_reading reading = pso::read_settings(text);
        EXPECT_EQ(reading.stop, pso::reading_stop::too_long);
        EXPECT_STREQ(reading.keyword, keyword);
        EXPECT_EQ(output_of_reading(text), "\ntolerance_method = 18.\n" + too_long_message(keyword));
    }
}

// Each half has both kinds of fault, in opposite order. posinit_filename is 13th and random_seed
// 42nd, so the length is reported first. In the second half output_prefix is 43rd, so the missing
// random_seed comes before it.
TEST(ScriptKeywords, OverlongStringEntryAndMissingKeywordReportTheEarlierInReadingOrder) {
    std::vector<Entry> entries = full_script();
    remove_keyword(entries, "random_seed");
    set_value(entries, "posinit_filename", std::string(100, 'p'));
    EXPECT_EQ(output_of_reading(script_text(entries)), too_long_message("posinit_filename"));

    // Starts again from the full list, since the overlong posinit_filename from above would
    // otherwise still be reported first.
    entries = full_script();
    remove_keyword(entries, "random_seed");
    set_value(entries, "output_prefix", std::string(100, 'o'));
    EXPECT_EQ(output_of_reading(script_text(entries)), "\ntolerance_method = 18.\n" + missing_message("random_seed"));
}

// The accepting side of the length limit: one character more is refused. The 200-character
// output_prefix at the start does no harm, because a later entry for the same keyword replaces it.
TEST(ScriptKeywords, StringEntriesOf79CharactersAreStoredWhole) {
    std::vector<Entry> entries = full_script();
    const std::string longest(79, 'x');
    for (const char* keyword : {"posinit_filename", "output_prefix", "bounds_filename", "executable_filename"})
        set_value(entries, keyword, longest);
    // Only the last entry of a keyword is measured.
    std::string text = "output_prefix = " + std::string(200, 'z') + "\n" + script_text(entries);
    pso::settings p;
    EXPECT_EQ(printed_by_reading(text, p), "\ntolerance_method = 18.\n");
    for (const char* name : {p.posinit_filename, p.output_prefix, p.bounds_filename, p.executable_filename})
        EXPECT_EQ(std::string(name), longest);
}

TEST(ScriptKeywords, ParallelEvaluationsIsOptionalAndAtLeastOne) {
    struct Case {
        const char* line;
        int stored;
    };
    // Values below 1 are raised to 1, so 0 and -3 are both stored as 1. There is no upper cut at
    // this stage: 501 is stored as written, and it is check_script_limits that refuses it.
    const Case cases[] = {
        {"", 1}, {"parallel_evaluations = 0\n", 1}, {"parallel_evaluations = -3\n", 1},
        {"parallel_evaluations = 7\n", 7}, {"parallel_evaluations = 501\n", 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        pso::settings p;
        // The optional line goes in front of the full script here, while other tests append
        // theirs, so its place makes no difference.
        EXPECT_EQ(printed_by_reading(c.line + script_text(full_script()), p), "\ntolerance_method = 18.\n");
        EXPECT_EQ(p.parallel_evaluations, c.stored);
    }
}

// Read when present, echoed never; absent, the evaluator has no time limit
// and no retry.
TEST(ScriptKeywords, EvaluatorTimeoutAndRetriesAreOptional) {
    struct Case {
        const char* lines;
        double timeout;
        int retries;
    };
    // The two keywords treat negative numbers differently: -4 retries are stored as 0, but a
    // timeout of -1 is kept as written. Code that uses the timeout must therefore expect negative
    // values.
    const Case cases[] = {
        {"", 0, 0},
        {"evaluator_timeout = 30\nevaluator_retries = 2\n", 30, 2},
        {"evaluator_timeout = 0.5\n", 0.5, 0},
        {"evaluator_timeout = -1\nevaluator_retries = -4\n", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const pso::settings p = read_values(script_text(full_script()) + c.lines);
        EXPECT_EQ(p.evaluator_timeout, c.timeout);
        EXPECT_EQ(p.evaluator_retries, c.retries);
    }
}

// The one place where the values become the run's records: every keyword's
// value reaches the run's settings or the problem record's field of its name.
TEST(ScriptKeywords, RecordsTakeEveryValueFromTheSettings) {
    const pso::settings values = read_values(script_text(full_script()) +
                                             "parallel_evaluations = 3\nproblem_suite = 1\nproblem_instance = 4\n"
                                             "topology = 2\nneighbourhood_size = 5\nvelocity_rule = 2\n"
                                             "fips_phi = 4.4\nrepeats_output = 1\nalgorithm_name = algo\n"
                                             "evaluator_failure_value = 7\n");
    // Installs the values as the run's settings, which the rest of the process shares. It must
    // come before the checks on run_settings() and before the swarm is built from them.
    test_support::run_with(values);
    // Built from the same values but separate from the run's settings. The checks below show which
    // of the two holds each value: problem_repeats is looked up in the record, for instance, and
    // first_problem in the settings.
    const pso::problem_record p = pso::problem_record_of(values);
    EXPECT_EQ(test_support::run_settings().history_output, 1);
    EXPECT_EQ(test_support::run_settings().split_history_output, 2);
    EXPECT_EQ(test_support::run_settings().distance_output, 3);
    EXPECT_EQ(test_support::run_settings().verbose_level, 4);
    EXPECT_EQ(test_support::run_settings().parameter_output, 5);
    EXPECT_EQ(test_support::run_settings().first_problem, 6);
    EXPECT_EQ(test_support::run_settings().last_problem, 7);
    EXPECT_EQ(p.problem_repeats, 8);
    EXPECT_EQ(p.problem_dimensions, 9);
    EXPECT_EQ(p.amount_of_particles, 10);
    EXPECT_EQ(p.stopping_method, 11);
    EXPECT_EQ(p.position_initialization_method, 12);
    EXPECT_STREQ(test_support::run_settings().posinit_filename, "pos.txt");
    EXPECT_EQ(p.bounds_method, 14);
    EXPECT_EQ(p.modification, 15);
    EXPECT_EQ(p.limit_max_velocity, 16);
    EXPECT_EQ(p.tolerance, 0.17);
    EXPECT_EQ(p.tolerance_method, 18);
    EXPECT_EQ(p.max_function_evaluations, 19);
    EXPECT_EQ(p.no_improvement_stop, 20);
    EXPECT_EQ(p.no_improvement_tolerance, 0.21);
    EXPECT_EQ(p.allowable_infeasability, 0.22);
    EXPECT_EQ(p.initial_velocity, 0.23);
    EXPECT_EQ(p.final_velocity, 0.24);
    EXPECT_EQ(p.velocity_change_end, 25);
    // Looked up in the run's settings, although the other velocity values around it are in the
    // problem record.
    EXPECT_EQ(test_support::run_settings().velocity_fraction, 0.26);
    EXPECT_EQ(p.initial_inertia, 0.27);
    EXPECT_EQ(p.final_inertia, 0.28);
    EXPECT_EQ(p.inertia_change_end, 29);
    EXPECT_EQ(p.inertia_stop, 0.30);
    EXPECT_EQ(p.wait_for_improvement, 31);
    EXPECT_EQ(p.inertia_reduction_fraction, 0.32);
    EXPECT_EQ(p.velocity_reduction_fraction, 0.33);
    EXPECT_EQ(p.velocity_stop, 0.34);
    EXPECT_EQ(p.initial_lambda, 0.35);
    EXPECT_EQ(p.final_lambda, 0.36);
    EXPECT_EQ(p.lambda_change_end, 37);
    EXPECT_EQ(p.personal_scaler, 0.38);
    EXPECT_EQ(p.group_scaler, 0.39);
    EXPECT_EQ(test_support::run_settings().use_craziness, 40);
    EXPECT_EQ(test_support::run_settings().craziness_period, 41);
    EXPECT_EQ(test_support::run_settings().random_seed, 42);
    EXPECT_STREQ(test_support::run_settings().output_prefix, "run");
    EXPECT_EQ(test_support::run_settings().use_external_bounds_file, 44);
    EXPECT_STREQ(test_support::run_settings().bounds_filename, "bounds.txt");
    EXPECT_STREQ(test_support::run_settings().executable_filename, "sh eval.sh");
    EXPECT_EQ(test_support::run_settings().parallel_evaluations, 3);
    EXPECT_EQ(test_support::run_settings().problem_suite, 1);
    EXPECT_EQ(test_support::run_settings().problem_instance, 4);
    // A swarm takes its topology and neighbourhood size from the settings.
    const pso::swarm_state swarm(test_support::run_settings());
    EXPECT_EQ(swarm.hood.topology, 2);
    EXPECT_EQ(swarm.hood.size, 5);
    // The keywords of the velocity rules are read from the run's settings.
    EXPECT_EQ(test_support::run_settings().velocity_rule, 2);
    EXPECT_EQ(test_support::run_settings().fips_phi, 4.4);
    EXPECT_EQ(test_support::run_settings().repeats_output, 1);
    EXPECT_STREQ(test_support::run_settings().algorithm_name, "algo");
    // The fields each problem's load fills start at zero.
    EXPECT_EQ(p.problem_number, 0);
    EXPECT_EQ(p.solution_value, 0);
    EXPECT_EQ(p.lowerbound[0], 0);
    // As at program start again, for the tests after this one.
    test_support::run_with(pso::settings{});
}

// --template writes every keyword from the table: a keyword added without a
// value to start from or a line that says what it does would leave a gap.
TEST(KeywordTable, EveryKeywordHasAnExampleAndAMeaning) {
    for (const pso::keyword_description& k : pso::known_keywords()) {
        SCOPED_TRACE(k.name);
        // These two are ASSERTs because the checks below read through the pointers. A null one
        // must end the test here and not crash it.
        ASSERT_NE(k.example, nullptr);
        ASSERT_NE(k.meaning, nullptr);
        EXPECT_GT(std::strlen(k.example), 0u);
        // A null result means that no newline was found, so the meaning has to fit on one line.
        EXPECT_EQ(std::strchr(k.meaning, '\n'), nullptr);
    }
}

// Values inside every build limit.
pso::settings within_limits() {
    // The base that the limit tests change, so that a fault they add is the only one present.
    // parallel_evaluations is not set here and keeps its initial value, which must itself pass the
    // check.
    pso::settings values;
    values.problem_dimensions = 2;
    values.amount_of_particles = 10;
    values.problem_repeats = 2;
    values.stopping_method = 1;
    std::strcpy(values.output_prefix, "run");
    return values;
}

TEST(ScriptKeywordsLimits, ValuesAtTheLimitsPassSilently) {
    pso::settings values = within_limits();
    // All upper limits are reached at the same time, once for each accepted stopping method, so
    // the limits themselves are allowed values. The dimension limit is asked from the running
    // program, while the others are constants.
    for (int stopping_method : {1, 2, 3, 4}) {
        values.problem_dimensions = pso::running_program().max_dimensions;
        values.amount_of_particles = pso::MAX_PARTICLES;
        values.problem_repeats = pso::MAX_RUNS;
        values.stopping_method = stopping_method;
        std::strcpy(values.output_prefix, std::string(pso::MAX_PREFIX_LENGTH, 'p').c_str());
        values.parallel_evaluations = pso::MAX_PARTICLES;
        testing::internal::CaptureStdout();
        pso::check_script_limits(values);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    // The lower end for the particles. parallel_evaluations is still at MAX_PARTICLES from the
    // loop, so more parallel evaluations than particles is accepted by this check.
    values.amount_of_particles = 1;
    testing::internal::CaptureStdout();
    pso::check_script_limits(values);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Each fault alone gives its message; with the faults of every later row
// present as well, the earlier row still wins, which pins the order of checks.
TEST(ScriptKeywordsLimits, FirstFailedCheckIsReportedWithStatusOne) {
    // One way to break a valid set of settings, together with the exact text the check must print
    // for it.
    struct Fault {
        std::function<void(pso::settings&)> apply;
        std::string message;
    };
    // The rows stand in the order in which the checks are made, so a new check needs its row at
    // the matching place. Numeric faults lie just outside the range, such as 201 for a limit of
    // 200 or 0 for a minimum of 1. The messages contain the limits as digits, so a changed build
    // limit has to be changed here too.
    const std::vector<Fault> faults = {
        {[](pso::settings& v) { v.problem_dimensions = 201; },
         "\a\n'problem_dimensions' = 201 exceeds the build limit of 200, aborting program.\n"},
        {[](pso::settings& v) { v.amount_of_particles = 501; },
         "\a\n'amount_of_particles' = 501 exceeds the build limit of 500, aborting program.\n"},
        {[](pso::settings& v) { v.amount_of_particles = 0; },
         "\a\n'amount_of_particles' = 0 is below 1, aborting program.\n"},
        {[](pso::settings& v) { v.problem_repeats = 1001; },
         "\a\n'problem_repeats' = 1001 exceeds the build limit of 1000, aborting program.\n"},
        {[](pso::settings& v) { std::strcpy(v.output_prefix, std::string(60, 'p').c_str()); },
         "\a\n'output_prefix' is longer than 59 characters, aborting program.\n"},
        {[](pso::settings& v) { v.stopping_method = 5; },
         "\a\n'stopping_method' = 5 is not one of 1 to 4, aborting program.\n"},
        {[](pso::settings& v) { v.stopping_method = 0; },
         "\a\n'stopping_method' = 0 is not one of 1 to 4, aborting program.\n"},
        {[](pso::settings& v) { v.parallel_evaluations = 501; },
         "\a\n'parallel_evaluations' = 501 exceeds the build limit of 500, aborting program.\n"},
    };
    for (std::size_t k = 0; k < faults.size(); ++k) {
        for (bool with_later_faults : {false, true}) {
            SCOPED_TRACE(faults[k].message + (with_later_faults ? " with later faults" : " alone"));
            pso::settings values = within_limits();
            // Later rows first, so a row that shares a value with a later one keeps its own.
            if (with_later_faults)
                for (std::size_t later = faults.size() - 1; later > k; --later) faults[later].apply(values);
            // Applied last so that it overrides a later row for the same member. For k = 1 the
            // later rows first set amount_of_particles to 0, and this then makes it 501, so the
            // message about exceeding the limit is the expected one.
            faults[k].apply(values);
            EXPECT_EQ(printed_before_exit([&] { pso::check_script_limits(values); }), faults[k].message);
        }
    }
}

// The echo reads the records of the problem now loaded.
class ScriptKeywordsEcho : public testing::Test {
protected:
    // Gives a value to everything the echo prints. Most of it lives in the problem record, but
    // history_output and velocity_fraction are set in the settings, so the echo has to draw on
    // both.
    void SetUp() override {
        pso::problem_record& p = problem_;
        p.problem_number = 7;
        p.problem_dimensions = 3;
        p.problem_repeats = 2;
        values_.history_output = 1;
        p.amount_of_particles = 10;
        p.stopping_method = 4;
        p.bounds_method = 3;
        p.modification = 2;
        p.limit_max_velocity = 1;
        // Upper bounds become 1.5, 2.5 and 3.5, and lower bounds -0.25, -1.25 and -2.25. Every
        // dimension thus has its own pair, and swapped or shifted bounds would show in the text.
        // The echo numbers the dimensions from 1, not 0.
        for (int d = 0; d < 3; ++d) {
            p.upperbound[d] = d + 1.5;
            p.lowerbound[d] = -(d + 0.25);
        }
        p.initial_velocity = 1.5;
        p.final_velocity = 0.125;
        values_.velocity_fraction = 0.5;
        p.velocity_change_end = 100;
        p.initial_inertia = 0.9;
        p.final_inertia = 0.4;
        p.inertia_change_end = 300;
        p.initial_lambda = 1.0;
        p.final_lambda = 0.5;
        p.lambda_change_end = 50;
        p.personal_scaler = 2.0;
        p.group_scaler = 2.05;
        p.tolerance = 0.001;
        p.max_function_evaluations = 3000;
        // Has more digits than the echo shows: the expected text ends at six decimals, -1.031628.
        p.solution_value = -1.031628453;
    }

    // The braces set the fields that SetUp leaves alone to zero. googletest builds a new fixture
    // for each test, so changes do not carry over.
    pso::problem_record problem_{};
    pso::settings values_;
};

// The expected text in one piece, compared character by character, including the tabs in the bound
// lines and the uneven spacing of the labels. Lines begin with their newline, and one more closes
// the text. It must be kept in step with the values in SetUp.
const char* const full_echo =
    "\nProblem number                     = 7"
    "\nProblem dimensions                 = 3"
    "\nProblem_repeats                    = 2"
    "\nHistory_output                     = 1"
    "\nAmount_of_particles                = 10"
    "\nStopping_method                    = 4"
    "\nBounds_method                      = 3"
    "\nModification                       = 2"
    "\nLimit_max_velocity                 = 1"
    "\nDimension 1 upperbound \t\t= 1.500000"
    "\nDimension 1 lowerbound \t\t= -0.250000"
    "\nDimension 2 upperbound \t\t= 2.500000"
    "\nDimension 2 lowerbound \t\t= -1.250000"
    "\nDimension 3 upperbound \t\t= 3.500000"
    "\nDimension 3 lowerbound \t\t= -2.250000"
    "\n\nInitial velocity upperbound   = 1.500000"
    "\nFinal velocity lowerbound     = 0.125000"
    "\nVelocity fraction             = 0.500000"
    "\nProblem velocity change end   = 100"
    "\n\nInitial inertia upperbound    = 0.900000"
    "\nFinal inertia lowerbound      = 0.400000"
    "\nInertia change end            = 300"
    "\n\nInitial lambda                = 1.000000"
    "\nFinal lambda                  = 0.500000"
    "\nLambda change end             = 50"
    "\n\nProblem personal scaler       = 2.000000"
    "\nProblem group scaler          = 2.050000"
    "\nProblem convergence tolerance = 0.001000"
    "\nMaximum function evaluations  = 3000"
    "\n\nFor information purposes only"
    "\nProblem solution              = -1.031628"
    "\n";

TEST_F(ScriptKeywordsEcho, PrintedWholeFromVerboseLevelOne) {
    struct Case {
        int verbose_level;
        const char* echo;
    };
    // The level acts as a switch at 1: -1 and 0 print nothing at all, and 2 adds nothing to what 1
    // prints.
    for (const Case& c : {Case{-1, ""}, Case{0, ""}, Case{1, full_echo}, Case{2, full_echo}}) {
        SCOPED_TRACE(c.verbose_level);
        values_.verbose_level = c.verbose_level;
        testing::internal::CaptureStdout();
        pso::print_problemdata_screen(values_, problem_);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.echo);
    }
}

}  // namespace
