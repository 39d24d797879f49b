#pragma once
// The only parser of the script: "keyword = value" lines, found by name and
// converted by type letter (i, f, e, s, p); the last entry of a keyword wins.
// Blank lines and lines whose first visible character is '#' are skipped; a
// carriage return just before a newline ends the line with it.
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string_view>

#include "run/records.h"

namespace pso {

// The white-space class of the C locale, whatever locale the process runs in:
// what the reader skips around keywords and values.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::string_view trim_left(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

inline std::string_view trim_right(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// What a line of the script that is not blank and not a comment is to the
// reader. Every kind but `entry` makes the line malformed, and a malformed
// line makes every search that reaches it fail.
enum class script_line_kind {
    entry,       // keyword = value
    nul_byte,    // a NUL byte: the reader sees the line up to it, without its newline
    overlong,    // more than MAX_LINE_LENGTH characters before the newline
    no_equals,   // no '='
    no_newline,  // the last line of the text, without a newline
    no_value,    // nothing but white space after the '='
};

// A line as the reader takes it. A line longer than one read arrives in
// pieces: a blank first piece is skipped like a blank line, and the piece
// after it is read as a line of its own (with the same number); a comment or
// an overlong line takes its pieces up to its newline with it.
struct script_line {
    int number;  // 1-based, counted in newlines
    script_line_kind kind;
    std::string_view text;     // without its newline; nul_byte: up to the NUL; overlong: its first piece
    std::string_view keyword;  // entry, no_newline, no_value: before the '=', white space around it removed
    std::string_view value;    // entry: after the '=' and the white space after it, without a CR at its end
};

// Splits script text into the reader's lines in one pass, skipping blank
// lines and comments.
class script_lines {
public:
    explicit script_lines(std::string_view text) : text_(text) {}
    // The next line; false at the end of the text.
    bool next(script_line& line);

private:
    // The end of the piece that starts at at_: after its newline, after
    // MAX_LINE_LENGTH + 1 characters, or at the end of the text.
    std::size_t piece_end();
    void skip_rest_of_line();

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t newline_ = 0;  // the first newline at or after at_ (text_.size() without one)
    bool newline_known_ = false;
    int number_ = 1;
};

// The conversions of the type letters: "i" the C library's atoi, "f" and
// "e" its atof, "s" the quote rule (a leading double quote is dropped and
// the text ends before the next one, if there is one).
int integer_value(std::string_view value);
double real_value(std::string_view value);
std::string_view string_value(std::string_view value);

// The value of the last entry of each keyword that `wanted` accepts, from
// one pass over script text. A malformed line makes every search fail, so
// then `malformed` is set and no entry is kept.
struct script_entries {
    bool malformed = false;
    std::map<std::string_view, std::string_view> last;  // keyword -> value, views into the text

    // The value of `keyword`'s last entry, or nullptr when it has none.
    const std::string_view* find(std::string_view keyword) const {
        const auto found = last.find(keyword);
        return found != last.end() ? &found->second : nullptr;
    }
};

script_entries last_entries(std::string_view text, bool (*wanted)(std::string_view keyword));

// Reads `stream` from its current position to its end. `keyword_list` holds
// space-separated names, `type_letters` one letter per name and
// `destinations` one address per name. Returns 1 when at least one entry
// matched and no malformed line was met, -1 otherwise.
int read_script(std::FILE* stream, const char* keyword_list, const char* type_letters,
                std::initializer_list<void*> destinations);

// The same search over script text already read.
int read_script(std::string_view text, const char* keyword_list, const char* type_letters,
                std::initializer_list<void*> destinations);

}  // namespace pso
