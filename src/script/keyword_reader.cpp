/*
 * Cuts script text into lines, sorts each into an entry or a kind of malformed line, and turns
 * entries into values. script_lines::next() does the cutting for both searches: last_entries()
 * keeps views of the last value per keyword, while read_script() converts values straight into the
 * caller's addresses. Both give up at the first malformed line. Lines are views, so the text has
 * to outlive them and the result of last_entries().
 */
#include "script/keyword_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/input_files.h"

namespace pso {

// atoi needs a terminating NUL, which a view into the script lacks, hence the copy. It reads the
// leading number and ignores the rest: 12abc gives 12, and text without a number gives 0.
int integer_value(std::string_view value) { return std::atoi(std::string(value).c_str()); }

double real_value(std::string_view value) { return std::atof(std::string(value).c_str()); }

std::string_view string_value(std::string_view value) {
    if (value.empty() || value.front() != '"') return value;
    value.remove_prefix(1);
    // Without a closing quote find() gives npos and substr() takes all that is left. With one,
    // "out dir" x gives out dir.
    return value.substr(0, value.find('"'));
}

std::size_t script_lines::piece_end() {
    // The newline is searched for again only once the pieces have passed
    // it: a long line costs one pass, not one per piece.
    if (!newline_known_ || newline_ < at_) {
        const std::size_t found = text_.find('\n', at_);
        newline_ = found == std::string_view::npos ? text_.size() : found;
        // newline_ starts at 0, which looks like a newline found at the start of the text; the
        // flag forces the first search.
        newline_known_ = true;
    }
    const std::size_t through_newline = newline_ < text_.size() ? newline_ + 1 : text_.size();
    // One character beyond MAX_LINE_LENGTH leaves room for the newline of a line of exactly that
    // length. With a=1 and b=2 on two lines, the newlines are at 3 and 7 and the pieces end at 4
    // and 8.
    return std::min(through_newline, at_ + MAX_LINE_LENGTH + 1);
}

void script_lines::skip_rest_of_line() {
    // Called to bring newline_ up to date for at_; the piece itself is not wanted.
    piece_end();
    if (newline_ < text_.size()) {
        at_ = newline_ + 1;
        ++number_;
    } else {
        at_ = text_.size();
    }
}

bool script_lines::next(script_line& line) {
    while (at_ < text_.size()) {
        const std::size_t end = piece_end();
        const std::string_view piece = text_.substr(at_, end - at_);
        at_ = end;
        const bool has_newline = piece.back() == '\n';
        // The piece was cut at the length limit and its line continues. The last piece of the text
        // does not count, even without a newline.
        const bool goes_on = !has_newline && at_ < text_.size();
        line = {number_, script_line_kind::entry, {}, {}, {}};
        // Each newline is counted once: here when the piece holds it, in skip_rest_of_line() when
        // it lies further on.
        if (has_newline) ++number_;

        // The reader sees a piece up to its first NUL byte.
        const std::string_view seen = piece.substr(0, piece.find('\0'));
        const std::string_view visible = trim_left(seen);
        if (visible.empty()) continue;
        // Tested before the NUL byte and the length, so neither makes a comment malformed.
        if (visible.front() == '#') {
            if (goes_on) skip_rest_of_line();
            continue;
        }
        const std::string_view whole = has_newline ? piece.substr(0, piece.size() - 1) : piece;
        line.text = whole;
        if (seen.size() < piece.size()) {
            line.kind = script_line_kind::nul_byte;
            line.text = seen;
            if (goes_on) skip_rest_of_line();
            return true;
        }
        if (goes_on) {
            line.kind = script_line_kind::overlong;
            skip_rest_of_line();
            return true;
        }
        const std::size_t equals = visible.find('=');
        if (equals == std::string_view::npos) {
            line.kind = script_line_kind::no_equals;
            return true;
        }
        line.keyword = trim_right(visible.substr(0, equals));
        // Comes after the '=' test: an unfinished last line without '=' is reported as no_equals.
        if (!has_newline) {
            line.kind = script_line_kind::no_newline;
            return true;
        }
        // The newline is white space too, so a line with nothing after its '=' ends up empty here
        // and becomes no_value.
        std::string_view value = trim_left(visible.substr(equals + 1));
        if (has_newline && !value.empty() && value.back() == '\n') value.remove_suffix(1);
        if (value.empty()) {
            line.kind = script_line_kind::no_value;
            return true;
        }
        // A script saved with CR LF line ends: the CR ends the line too.
        if (value.back() == '\r') value.remove_suffix(1);
        line.value = value;
        return true;
    }
    return false;
}

script_entries last_entries(std::string_view text, bool (*wanted)(std::string_view keyword)) {
    script_entries entries;
    script_lines lines(text);
    script_line line;
    while (lines.next(line)) {
        if (line.kind != script_line_kind::entry) {
            entries.malformed = true;
            // Entries found before the malformed line go as well, so that a lookup cannot succeed
            // on half a script.
            entries.last.clear();
            break;
        }
        if (wanted(line.keyword)) entries.last.insert_or_assign(line.keyword, line.value);
    }
    return entries;
}

int read_script(std::FILE* stream, const char* keyword_list, const char* type_letters,
                std::initializer_list<void*> destinations) {
    return read_script(read_to_end(stream), keyword_list, type_letters, destinations);
}

int read_script(std::string_view text, const char* keyword_list, const char* type_letters,
                std::initializer_list<void*> destinations) {
    int result = -1;
    script_lines lines(text);
    script_line line;
    while (lines.next(line)) {
        // Entries of earlier lines are already stored by now; -1 does not mean that the
        // destinations are untouched.
        if (line.kind != script_line_kind::entry) return -1;

        // Names, letters and destinations advance in step, starting over for each line. A later
        // entry of the same keyword therefore overwrites an earlier one.
        const char* list = keyword_list;
        auto destination = destinations.begin();
        for (const char* letter = type_letters; *letter != '\0' && destination != destinations.end();
             ++letter, ++destination) {
            while (*list == ' ') ++list;
            const char* name_end = list;
            while (*name_end != '\0' && *name_end != ' ') ++name_end;
            const std::string_view name(list, name_end - list);
            list = name_end;
            if (name.empty() || name != line.keyword) continue;

            result = 1;
            switch (*letter) {
            case 'i':
                *static_cast<int*>(*destination) = integer_value(line.value);
                break;
            case 'f':
            case 'e':
                *static_cast<double*>(*destination) = real_value(line.value);
                break;
            case 's': {
                const std::string_view text_value = string_value(line.value);
                char* copy = static_cast<char*>(*destination);
                text_value.copy(copy, text_value.size());
                copy[text_value.size()] = '\0';
                break;
            }
            case 'p': {
                const std::string_view text_value = string_value(line.value);
                // The caller owns this copy and releases it with free().
                char* copy = static_cast<char*>(std::malloc(text_value.size() + 1));
                if (copy == nullptr) return -1;
                text_value.copy(copy, text_value.size());
                copy[text_value.size()] = '\0';
                *static_cast<char**>(*destination) = copy;
                break;
            }
            default:
                std::printf("Bad type definition");
                return -1;
            }
            // The first matching name takes the entry; the same name further along the list gets
            // nothing.
            break;
        }
    }
    return result;
}

}  // namespace pso
