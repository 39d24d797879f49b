#include "script/diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "run/input_files.h"
#include "script/keyword_reader.h"
#include "script/script_keywords.h"

namespace pso {

namespace {

// A line as the user wrote it, shortened for a message.
std::string quoted_excerpt(std::string_view line) {
    line = trim_right(trim_left(line));
    constexpr std::size_t shown = 40;
    std::string text(line.substr(0, shown));
    if (line.size() > shown) text += "...";
    return "'" + text + "'";
}

// Edits between two names, a swap of neighbours counting as one, letter
// case ignored.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The known keyword nearest to `name`, if it is near enough to be the one meant.
const char* nearest_keyword(std::string_view name, const std::vector<keyword_description>& known) {
    const char* best = nullptr;
    std::size_t best_distance = std::max<std::size_t>(2, name.size() / 3) + 1;
    for (const keyword_description& k : known) {
        // The edits are at least the difference in length.
        const std::size_t length = std::strlen(k.name);
        const std::size_t least = name.size() > length ? name.size() - length : length - name.size();
        if (least >= best_distance) continue;
        const std::size_t distance = edit_distance(name, k.name);
        if (distance < best_distance) {
            best = k.name;
            best_distance = distance;
        }
    }
    return best;
}

// How a value that is not wholly a number reads, or an empty string when it
// is one. The conversions are the reader's own.
std::string misread_number(const std::string& value, char type) {
    const std::string text(trim_right(value));
    char buffer[64];
    if (type == 'i') {
        std::size_t digits = text.size() > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
        const bool all_digits = digits < text.size() &&
                                std::all_of(text.begin() + static_cast<long>(digits), text.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
        errno = 0;
        const long wide = std::strtol(text.c_str(), nullptr, 10);
        if (all_digits && errno == 0 && wide >= INT32_MIN && wide <= INT32_MAX) return {};
        std::snprintf(buffer, sizeof buffer, "%i", std::atoi(value.c_str()));
        return buffer;
    }
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    if (!text.empty() && *end == '\0') return {};
    std::snprintf(buffer, sizeof buffer, "%g", std::atof(value.c_str()));
    return buffer;
}

diagnostic warning(int line, std::string text) { return {line, std::move(text), false}; }
diagnostic fatal(int line, std::string text) { return {line, std::move(text), true}; }

constexpr const char* spoils_script = ": the reader then finds no keyword at all and the run stops";

// A line the reader refuses, named for what is wrong with it.
std::string malformed_text(const script_line& line) {
    switch (line.kind) {
        case script_line_kind::nul_byte: return "the line holds a NUL byte";
        case script_line_kind::overlong:
            return "the line is longer than " + std::to_string(MAX_LINE_LENGTH) + " characters";
        case script_line_kind::no_equals:
            return quoted_excerpt(line.text) + " has no '='";
        case script_line_kind::no_newline: return "the last line has no newline at its end";
        case script_line_kind::no_value: {
            std::string text = "'";
            text.append(line.keyword).append("' has no value");
            return text;
        }
        case script_line_kind::entry: break;
    }
    return {};
}

void scan_entry(script_scan& scan, const script_line& line, const std::vector<keyword_description>& known,
                std::map<std::string, int>& first_lines) {
    const int number = line.number;
    if (line.kind != script_line_kind::entry) {
        scan.malformed = true;
        std::string text = malformed_text(line) + spoils_script;
        if (line.kind == script_line_kind::no_equals) text += " (a comment line starts with '#')";
        scan.diagnostics.push_back(fatal(number, text));
        return;
    }
    const std::string keyword(line.keyword);
    const std::string value(line.value);

    if (keyword.empty()) {
        scan.diagnostics.push_back(warning(number, "an entry without a keyword before '=' is ignored"));
        return;
    }
    const auto k = std::find_if(known.begin(), known.end(), [&](const keyword_description& d) { return keyword == d.name; });
    if (k == known.end()) {
        std::string text = "unknown keyword '" + keyword + "' is ignored";
        if (const char* near = nearest_keyword(keyword, known)) text += std::string("; did you mean '") + near + "'?";
        scan.diagnostics.push_back(warning(number, text));
        return;
    }
    // Only the program's own keywords are looked up later.
    scan.entries.push_back({number, keyword, value});
    const auto [first, inserted] = first_lines.emplace(keyword, number);
    if (!inserted)
        scan.diagnostics.push_back(warning(number, "'" + keyword + "' is given again (also on line " +
                                                       std::to_string(first->second) + "): the last one is used"));
    const char type = k->type[0];
    if (type == 'i' || type == 'f' || type == 'e') {
        const std::string reads_as = misread_number(value, type);
        if (!reads_as.empty())
            scan.diagnostics.push_back(warning(number, "'" + keyword + "' is not a number: '" +
                                                           std::string(trim_right(value)) + "' reads as " + reads_as));
    } else if (value.front() != '"' && is_space(value.back())) {
        scan.diagnostics.push_back(warning(
            number, "'" + keyword + "' ends in white space, which stays part of it (quote the value to end it)"));
    }
}

}  // namespace

const script_entry* script_scan::last_entry(std::string_view keyword) const {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        if (e->keyword == keyword) return &*e;
    return nullptr;
}

int script_scan::line_of(std::string_view keyword) const {
    const script_entry* e = last_entry(keyword);
    return e != nullptr ? e->line : 0;
}

std::string script_scan::as_written(std::string_view keyword) const {
    const script_entry* e = last_entry(keyword);
    return std::string(keyword) + " = " + (e != nullptr ? std::string(trim_right(e->value)) : std::string("?"));
}

script_scan scan_script(std::string_view text) {
    script_scan scan;
    const std::vector<keyword_description> known = known_keywords();
    std::map<std::string, int> first_lines;
    // Some Windows editors put these three bytes in front of the text; the
    // reader takes them as part of the first line's keyword.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        scan.diagnostics.push_back(warning(1, "the file starts with a UTF-8 byte-order mark, which becomes part of "
                                              "the first line (save the script without it)"));
    // Saved as UTF-16 (as some Windows editors do), with or without its
    // byte-order mark, every other byte is NUL: one word for the whole file
    // instead of one NUL-byte warning per line.
    const bool utf16 = text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF" ||
                       (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0'));
    if (utf16) {
        scan.malformed = true;
        scan.diagnostics.push_back(
            fatal(1, "the file is in UTF-16, which the reader cannot read (save it as UTF-8 or ASCII)" +
                         std::string(spoils_script)));
        return scan;
    }
    script_lines lines(text);
    script_line line;
    while (lines.next(line)) scan_entry(scan, line, known, first_lines);
    if (!scan.malformed) {
        for (const keyword_description& k : known)
            if (k.required && first_lines.count(k.name) == 0)
                scan.diagnostics.push_back(fatal(0, std::string("'") + k.name + "' is missing: the run stops"));
    }
    return scan;
}

std::string format_diagnostic(const diagnostic& d) {
    if (d.line == 0) return "script2: " + d.text;
    return "script2:" + std::to_string(d.line) + ": " + d.text;
}

void print_diagnostics(const std::vector<diagnostic>& diagnostics, std::FILE* out) {
    // Standard error is unbuffered: the lines go out in blocks, not one
    // write each (a script can hold millions of lines to warn about).
    std::string block;
    for (const diagnostic& d : diagnostics) {
        block += format_diagnostic(d);
        block += '\n';
        if (block.size() >= 1 << 16) {
            std::fwrite(block.data(), 1, block.size(), out);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), out);
    std::fflush(out);
}

std::string read_script_text(std::FILE* script) {
    std::rewind(script);
    std::string text = read_to_end(script);
    std::rewind(script);
    return text;
}

}  // namespace pso
