/*
 * Checks the reader of `keyword = value` scripts, which stores converted values through the
 * pointers it is given. Each script goes into a temporary file, is read by pso::read_script, and
 * is judged on the return value, 1 or -1, and on what the targets hold afterwards. Tables cover
 * integers, reals and strings; the tests after them cover stream position, several keywords in one
 * call and an unknown type letter. A call reads on from where the stream stands, so reading a
 * stream twice needs a rewind in between.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "script/keyword_reader.h"

namespace {

using stream_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A script held in a temporary file, positioned at its start.
stream_ptr script_stream(const std::string& text) {
    // The deleter closes the stream when the pointer goes out of scope, which also removes the
    // temporary file.
    stream_ptr stream(std::tmpfile(), &std::fclose);
    // Writing by size rather than as a C string lets a script hold a NUL byte.
    std::fwrite(text.data(), 1, text.size(), stream.get());
    // Needed twice over: C requires repositioning between writing and reading one stream, and the
    // reader starts at the current position.
    std::rewind(stream.get());
    return stream;
}

// An entry padded with trailing spaces to `length` characters before its newline.
std::string padded_entry(const std::string& entry, std::size_t length) {
    // `entry` must not be longer than `length`, or the unsigned subtraction wraps.
    // "problem_dimensions = 7" has 22 characters, so a length of 9998 adds 9976 spaces.
    return entry + std::string(length - entry.size(), ' ') + "\n";
}

// No script here yields -7, so a target still holding it was never stored into.
constexpr int untouched = -7;

// Result and value are expected separately because a call can return -1 after it has already
// stored a value.
struct IntegerCase {
    const char* what;
    std::string script;
    int result;
    int value;
};

// -1 stands both for a keyword not found and for a malformed line, which ends the search; values
// stored before that line stay. The long lines probe the read limit of 9999 characters, newline
// included: "#" plus 9997 letters and a newline just fits, one more letter needs a second read. A
// comment may span reads, an entry may not. The NUL case passes its length, 29, since the string
// constructor would otherwise stop at the NUL.
const IntegerCase integer_cases[] = {
    {"entry among others and blank lines", "a = 1\n\n   \t\nproblem_dimensions = 3\n \f\v\r\nb = 2\n", 1, 3},
    {"white space around the keyword and the equals sign", "  \t problem_dimensions\t =\t 5\n", 1, 5},
    {"no space around the equals sign", "problem_dimensions=6\n", 1, 6},
    {"no entry", "a = 1\nb = 2\n", -1, untouched},
    {"empty file", "", -1, untouched},
    {"keyword with a capital letter", "Problem_dimensions = 3\n", -1, untouched},
    {"later entry wins", "problem_dimensions = 2\nx = 0\nproblem_dimensions = 4\n", 1, 4},
    {"unknown keyword ignored", "colour = red\nproblem_dimensions = 3\n", 1, 3},
    {"empty keyword matches nothing", "= 9\nproblem_dimensions = 3\n", 1, 3},
    {"remark after the entry keeps the stored value", "problem_dimensions = 3\nremark\n", -1, 3},
    {"remark before the entry stops the search", "remark\nproblem_dimensions = 3\n", -1, untouched},
    {"value of white space only", "problem_dimensions =  \t \n", -1, untouched},
    {"value of white space only after the entry", "problem_dimensions = 3\nother =   \n", -1, 3},
    {"last line without newline", "a = 1\nproblem_dimensions = 33", -1, untouched},
    {"blank last line without newline", "problem_dimensions = 3\n  \t", 1, 3},
    {"real value truncates", "problem_dimensions = 3.9\n", 1, 3},
    {"letters give zero", "problem_dimensions = abc\n", 1, 0},
    {"sign and trailing text", "problem_dimensions = -12xyz\n", 1, -12},
    {"carriage return before the newline", "problem_dimensions = 3\r\n", 1, 3},
    {"CR LF lines throughout", "a = 1\r\n\r\nproblem_dimensions = 4\r\nb = 2\r\n", 1, 4},
    {"comment lines are skipped", "# settings\n  \t# problem_dimensions = 9\nproblem_dimensions = 3\n#\n", 1, 3},
    {"comment without equals sign after the entry", "problem_dimensions = 3\n# remark\n", 1, 3},
    {"comment as last line without newline", "problem_dimensions = 3\n# end", 1, 3},
    {"comment longer than one read", "#" + std::string(20000, 'c') + "\nproblem_dimensions = 8\n", 1, 8},
    {"comment of exactly one read", "#" + std::string(9997, 'c') + "\nproblem_dimensions = 8\n", 1, 8},
    {"comment one longer than a read", "#" + std::string(9998, 'c') + "\nproblem_dimensions = 8\n", 1, 8},
    {"comment holding a NUL byte", std::string("# a\0b\nproblem_dimensions = 9\n", 29), 1, 9},
    {"comment line with CR LF", "# note\r\nproblem_dimensions = 5\r\n", 1, 5},
    {"hash after the value is part of it", "problem_dimensions = 6 # six\n", 1, 6},
    {"hash after the start of a line is no comment", "problem_dimensions = 3\nx # remark\n", -1, 3},
    {"line of 9998 characters is read whole", padded_entry("problem_dimensions = 7", 9998), 1, 7},
    {"line of 9999 characters is malformed", padded_entry("problem_dimensions = 7", 9999), -1, untouched},
};

TEST(KeywordReader, IntegerEntries) {
    for (const IntegerCase& c : integer_cases) {
        SCOPED_TRACE(c.what);
        stream_ptr stream = script_stream(c.script);
        int value = untouched;
        EXPECT_EQ(pso::read_script(stream.get(), "problem_dimensions", "i", {&value}), c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST(KeywordReader, RealEntriesForBothRealLetters) {
    struct RealCase {
        std::string script;
        double value;
    };
    // The values are compared exactly, so each must convert to the same double as its literal.
    // Text after the number is dropped, as in "-2.5E2x", and text without a number gives 0.
    const RealCase cases[] = {
        {"tolerance = 0.5\ntolerance = 0.1\n", 0.1},
        {"tolerance = 1e-3\n", 0.001},
        {"tolerance = -2.5E2x\n", -250.0},
        {"tolerance = x1\n", 0.0},
        {"tolerance = 3\r\n", 3.0},
    };
    for (const char* letter : {"f", "e"}) {
        for (const RealCase& c : cases) {
            SCOPED_TRACE(std::string(letter) + ": " + c.script);
            stream_ptr stream = script_stream(c.script);
            // Differs from every expected value, so even the 0.0 case proves that something was
            // stored.
            double value = -1.0;
            EXPECT_EQ(pso::read_script(stream.get(), "tolerance", letter, {&value}), 1);
            EXPECT_EQ(value, c.value);
        }
    }
}

// Has no result field: each of these scripts must return 1.
struct StringCase {
    const char* what;
    std::string script;
    std::string value;
};

// White space before the value goes, but what follows it stays, except for one carriage return
// directly before the newline: "run\r\r\n" gives "run\r". Quotes count only when the value begins
// with one.
const StringCase string_cases[] = {
    {"trailing spaces stay", "output_prefix = run1  \n", "run1  "},
    {"inner spaces stay", "output_prefix =   my run\n", "my run"},
    {"quoted value ends at the closing quote", "output_prefix = \"run 1\" more text\n", "run 1"},
    {"unclosed quote runs to the end of the line", "output_prefix = \"run 1 \n", "run 1 "},
    {"quote inside the value is kept", "output_prefix = a\"b\"\n", "a\"b\""},
    {"further equals signs belong to the value", "output_prefix = b=c\n", "b=c"},
    {"carriage return before the newline goes", "output_prefix = run\r\n", "run"},
    {"only the carriage return next to the newline goes", "output_prefix = run\r\r\n", "run\r"},
    {"spaces before the carriage return stay", "output_prefix = run \r\n", "run "},
    {"inner carriage return stays", "output_prefix = a\rb\n", "a\rb"},
    {"unclosed quote with CR LF", "output_prefix = \"run 1\r\n", "run 1"},
};

// "s" copies into the caller's buffer, while "p" takes the address of a char pointer and leaves a
// heap string there. Both must give the same text.
TEST(KeywordReader, StringEntriesForBothStringLetters) {
    for (const StringCase& c : string_cases) {
        SCOPED_TRACE(c.what);
        stream_ptr stream = script_stream(c.script);
        char value[100] = "untouched";
        EXPECT_EQ(pso::read_script(stream.get(), "output_prefix", "s", {value}), 1);
        EXPECT_EQ(std::string(value), c.value);

        // The first call has consumed the script; without this the second would find no entry.
        std::rewind(stream.get());
        char* copy = nullptr;
        EXPECT_EQ(pso::read_script(stream.get(), "output_prefix", "p", {&copy}), 1);
        // Stops the test here on null, since building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::string(copy), c.value);
        // The string from "p" belongs to the caller and is released with free().
        std::free(copy);
    }
}

// fgets takes the first line, so the first search sees only the second line and runs to the end.
// The second search then fails as well, although its keyword is in the file.
TEST(KeywordReader, ReadsFromTheCurrentPositionWithoutRewinding) {
    stream_ptr stream = script_stream("first_problem = 1\nlast_problem = 2\n");
    char first_line[100];
    ASSERT_NE(std::fgets(first_line, sizeof first_line, stream.get()), nullptr);
    int value = untouched;
    EXPECT_EQ(pso::read_script(stream.get(), "first_problem", "i", {&value}), -1);
    EXPECT_EQ(value, untouched);
    EXPECT_EQ(pso::read_script(stream.get(), "last_problem", "i", {&value}), -1);
}

// Keywords are split at runs of white space and paired by position with the type letters and the
// pointers. One match is enough for a result of 1, even though first_problem has no entry.
TEST(KeywordReader, SeveralKeywordsInOneCall) {
    stream_ptr stream = script_stream("last_problem = 7\ntolerance = 0.25\n");
    int first = untouched;
    int last = untouched;
    double tolerance = -1.0;
    EXPECT_EQ(pso::read_script(stream.get(), "  first_problem   last_problem tolerance", "iif",
                               {&first, &last, &tolerance}),
              1);
    EXPECT_EQ(first, untouched);
    EXPECT_EQ(last, 7);
    EXPECT_EQ(tolerance, 0.25);
}

// The keyword argument splits into two names, hence two letters and two targets, while the
// script's "problem dimensions" stays one keyword and equals neither.
TEST(KeywordReader, KeywordWithInnerWhiteSpaceNeverMatches) {
    stream_ptr stream = script_stream("problem dimensions = 3\n");
    int problem = untouched;
    int dimensions = untouched;
    EXPECT_EQ(pso::read_script(stream.get(), "problem dimensions", "ii", {&problem, &dimensions}), -1);
    EXPECT_EQ(problem, untouched);
    EXPECT_EQ(dimensions, untouched);
}

TEST(KeywordReader, LineIsStoredIntoTheFirstEqualKeywordOnly) {
    stream_ptr stream = script_stream("seed = 5\n");
    int first = untouched;
    int second = untouched;
    EXPECT_EQ(pso::read_script(stream.get(), "seed seed", "ii", {&first, &second}), 1);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, untouched);
}

// The letter is looked at only when a value is about to be stored. Both calls return -1, so the
// captured console text is what tells the two causes apart.
TEST(KeywordReader, BadTypeLetterIsReportedOnlyWhenItsKeywordMatches) {
    int value = untouched;

    stream_ptr present = script_stream("random_seed = 3\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(pso::read_script(present.get(), "random_seed", "x", {&value}), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad type definition");

    stream_ptr absent = script_stream("other = 3\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(pso::read_script(absent.get(), "random_seed", "x", {&value}), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(value, untouched);
}

}  // namespace
