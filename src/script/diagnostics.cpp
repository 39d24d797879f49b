#include "script/diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "problems/bounds_file.h"
#include "problems/catalogue.h"
#include "run/input_files.h"
#include "run/records.h"
#include "script/keyword_reader.h"
#include "script/script_keywords.h"
#include "swarm/placement.h"

namespace pso {

namespace {

// The reader takes at most 9998 characters and the newline in one piece.
constexpr std::size_t longest_line = 9998;

std::string_view trim_left(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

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

void scan_entry(script_scan& scan, int number, std::string_view line, bool has_newline,
                const std::vector<keyword_description>& known, std::map<std::string, int>& first_lines) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        scan.malformed = true;
        scan.diagnostics.push_back(
            fatal(number, quoted_excerpt(line) + " has no '='" + spoils_script + " (a comment line starts with '#')"));
        return;
    }
    const std::string keyword(trim_right(trim_left(line.substr(0, equals))));
    const std::string_view rest = trim_left(line.substr(equals + 1));
    if (!has_newline) {
        scan.malformed = true;
        scan.diagnostics.push_back(fatal(number, "the last line has no newline at its end" + std::string(spoils_script)));
        return;
    }
    if (rest.empty()) {
        scan.malformed = true;
        scan.diagnostics.push_back(fatal(number, "'" + keyword + "' has no value" + spoils_script));
        return;
    }
    std::string value(rest);
    if (value.back() == '\r') value.pop_back();
    scan.entries.push_back({number, keyword, value});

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

int line_of(const script_scan& scan, std::string_view keyword) {
    const script_entry* e = scan.last_entry(keyword);
    return e != nullptr ? e->line : 0;
}

// "keyword = value" as the script writes it.
std::string as_written(const script_scan& scan, std::string_view keyword) {
    const script_entry* e = scan.last_entry(keyword);
    return std::string(keyword) + " = " + (e != nullptr ? std::string(trim_right(e->value)) : std::string("?"));
}

std::string problems_text(long first, long last) {
    if (first == last) return "problem " + std::to_string(first);
    return "problems " + std::to_string(first) + " to " + std::to_string(last);
}

// What the problem loop will hold for each problem it runs: the catalogue's
// entry for a number it knows, the previous problem's (or the script's)
// otherwise. Numbers outside the catalogue change nothing, so each stretch
// of them is one step.
struct problem_step {
    long first;
    long last;
    bool known;
    int dimensions;
    double tolerance;
    int tolerance_method;
};

std::vector<problem_step> problem_steps() {
    std::vector<problem_step> steps;
    if (first_problem > last_problem) return steps;
    problem_step held{0, 0, false, problem_data.problem_dimensions, problem_data.tolerance,
                      problem_data.tolerance_method};
    const auto add_unknown = [&](long from, long to) {
        if (from > to) return;
        held.first = from;
        held.last = to;
        held.known = false;
        steps.push_back(held);
    };
    add_unknown(first_problem, std::min<long>(last_problem, first_catalogue_problem - 1));
    for (int n = std::max(first_problem, first_catalogue_problem); n <= std::min(last_problem, last_catalogue_problem);
         ++n) {
        const catalogue_entry entry = describe_problem(n);
        held = {n, n, true, entry.dimensions, entry.tolerance,
                entry.tolerance_method != 0 ? entry.tolerance_method : held.tolerance_method};
        steps.push_back(held);
    }
    add_unknown(std::max<long>(first_problem, last_catalogue_problem + 1), last_problem);
    return steps;
}

void check_flags(const script_scan& scan, std::vector<diagnostic>& out) {
    const std::pair<const char*, int> flags[] = {
        {"history_output", history_output},       {"split_history_output", split_history_output},
        {"distance_output", distance_output},     {"parameter_output", parameter_output},
        {"limit_max_velocity", problem_data.limit_max_velocity}, {"use_craziness", use_craziness},
        {"use_external_bounds_file", use_external_bounds_file},
    };
    for (const auto& [name, value] : flags)
        if (value != 0 && value != 1)
            out.push_back(warning(line_of(scan, name), as_written(scan, name) + " counts as off: only 1 turns it on"));
}

void check_methods(const script_scan& scan, std::vector<diagnostic>& out) {
    const problem_record& p = problem_data;
    if (p.bounds_method < 1 || p.bounds_method > 3)
        out.push_back(warning(line_of(scan, "bounds_method"),
                              as_written(scan, "bounds_method") + ": the particles never move"));
    if (p.modification < 0 || p.modification > 4)
        out.push_back(warning(line_of(scan, "modification"),
                              as_written(scan, "modification") + ": the inertia and the velocity limits never change"));
    if constexpr (!lockstep) {
        if (p.position_initialization_method != 1)
            out.push_back(warning(line_of(scan, "position_initialization_method"),
                                  as_written(scan, "position_initialization_method") +
                                      ": freerun_pso always places the particles uniformly at random"));
    }
}

void check_problem_range(const script_scan& scan, const std::vector<problem_step>& steps,
                         std::vector<diagnostic>& out) {
    if (first_problem > last_problem) {
        out.push_back(warning(line_of(scan, "first_problem"), as_written(scan, "first_problem") +
                                                                   " is above last_problem = " +
                                                                   std::to_string(last_problem) + ": no problem runs"));
        return;
    }
    bool known_before = false;
    int previous = 0;
    for (const problem_step& step : steps) {
        if (step.known) {
            known_before = true;
            previous = static_cast<int>(step.first);
            continue;
        }
        const bool low = step.last < first_catalogue_problem;
        const bool one = step.first == step.last;
        std::string text = problems_text(step.first, step.last) + (one ? " is" : " are") +
                           " not in the catalogue (1 to 21): " + (one ? "it prints" : "each prints") +
                           " \"Invalid problem selection !\" and ";
        if (known_before) text += "runs problem " + std::to_string(previous) + " again";
        else text += "runs on bounds of 0, every evaluation printing \"Invalid problem selection\"";
        out.push_back(warning(line_of(scan, low ? "first_problem" : "last_problem"), text));
    }
}

// The catalogue sets the dimensions and the tolerance of every problem it
// knows, problem 21's too (2 dimensions or the bounds file's count, 0.01).
void check_replaced_values(const script_scan& scan, const std::vector<problem_step>& steps,
                           std::vector<diagnostic>& out) {
    constexpr int last_replacing_problem = last_catalogue_problem;
    const problem_record& p = problem_data;
    struct replaced {
        const char* keyword;
        bool (*differs)(const problem_step&, const problem_record&);
        std::string (*catalogue_value)(const problem_step&);
    };
    const replaced values[] = {
        {"problem_dimensions", [](const problem_step& s, const problem_record& r) { return s.dimensions != r.problem_dimensions; },
         [](const problem_step& s) { return std::to_string(s.dimensions); }},
        {"tolerance", [](const problem_step& s, const problem_record& r) { return s.tolerance != r.tolerance; },
         [](const problem_step& s) {
             char text[32];
             std::snprintf(text, sizeof text, "%g", s.tolerance);
             return std::string(text);
         }},
    };
    for (const replaced& v : values) {
        // Said only when the catalogue's value differs somewhere: then the
        // script's has no effect on any of these problems.
        std::vector<const problem_step*> replacing;
        bool differs = false;
        for (const problem_step& step : steps) {
            if (!step.known || step.first > last_replacing_problem) continue;
            replacing.push_back(&step);
            differs = differs || v.differs(step, p);
        }
        if (!differs) continue;
        // Problem 21 alone, with a bounds file: the file gives its dimensions.
        const bool from_bounds_file = std::strcmp(v.keyword, "problem_dimensions") == 0 && replacing.size() == 1 &&
                                      replacing.front()->first == last_catalogue_problem &&
                                      external_bounds.dimensions > 0;
        std::string text = as_written(scan, v.keyword) + " has no effect on " +
                           problems_text(replacing.front()->first, replacing.back()->first) +
                           (from_bounds_file ? ": the bounds file sets " : ": the catalogue sets ");
        text += replacing.size() == 1 ? v.catalogue_value(*replacing.front()) : "each problem's own";
        out.push_back(warning(line_of(scan, v.keyword), text));
    }
}

// The output files go into the folder that output_prefix names (the
// current one without a '/'): one that is missing or cannot be written stops
// the run as it opens them.
void check_output_folder(const script_scan& scan, std::vector<diagnostic>& out) {
    const std::string prefix = output_prefix;
    const std::size_t slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : prefix.substr(0, slash);
    struct stat info;
    const char* fault = nullptr;
    if (stat(folder.c_str(), &info) != 0) fault = "does not exist";
    else if (!S_ISDIR(info.st_mode)) fault = "is not a folder";
    else if (access(folder.c_str(), W_OK | X_OK) != 0) fault = "cannot be written";
    if (fault == nullptr) return;
    out.push_back(fatal(line_of(scan, "output_prefix"), as_written(scan, "output_prefix") + ": the folder '" + folder +
                                                            "' " + fault + ": the run stops before it writes anything"));
}

// Checks that a run makes only once its output files exist.
void check_later_stops(const script_scan& scan, const std::vector<problem_step>& steps,
                       std::vector<diagnostic>& out) {
    for (const problem_step& step : steps) {
        if (step.tolerance_method == 1 || step.tolerance_method == 2) continue;
        out.push_back(fatal(line_of(scan, "tolerance_method"),
                            as_written(scan, "tolerance_method") + " is not 1 or 2: the run stops at problem " +
                                std::to_string(step.first) + " after its output files are created"));
        break;
    }
    if (!lockstep || steps.empty() || problem_data.problem_repeats < 1) return;
    const int method = problem_data.position_initialization_method;
    if (method < 1 || method > 3) {
        out.push_back(fatal(line_of(scan, "position_initialization_method"),
                            as_written(scan, "position_initialization_method") +
                                " is not 1, 2 or 3: the run stops at its first repeat"));
    } else if (method == 3) {
        for (const problem_step& step : steps) {
            const input_file opened = open_regular_input(posinit_filename);
            std::FILE* file = opened.file;
            if (file == nullptr) {
                const std::string why = opened.kind != 0 ? "' is not a regular file" : "' cannot be opened";
                out.push_back(fatal(line_of(scan, "posinit_filename"), std::string("'") + posinit_filename + why +
                                                                           ": the run stops at its first repeat"));
                return;
            }
            std::vector<double> table(static_cast<std::size_t>(problem_data.amount_of_particles) *
                                      static_cast<std::size_t>(std::max(step.dimensions, 1)));
            const int faulty = read_initial_positions(file, step.dimensions, problem_data.amount_of_particles, table.data());
            std::fclose(file);
            if (faulty != 0) {
                out.push_back(fatal(line_of(scan, "posinit_filename"),
                                    std::string("'") + posinit_filename + "' has no valid line " + std::to_string(faulty) +
                                        " for " + problems_text(step.first, step.last) + " (" +
                                        std::to_string(step.dimensions) + " dimensions): the run stops there"));
                return;
            }
        }
    }
}

}  // namespace

std::vector<diagnostic> check_script_values(const script_scan& scan) {
    std::vector<diagnostic> out;
    const std::vector<problem_step> steps = problem_steps();
    check_flags(scan, out);
    check_methods(scan, out);
    check_problem_range(scan, steps, out);
    check_replaced_values(scan, steps, out);
    check_output_folder(scan, out);
    check_later_stops(scan, steps, out);
    return out;
}

const script_entry* script_scan::last_entry(std::string_view keyword) const {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        if (e->keyword == keyword) return &*e;
    return nullptr;
}

script_scan scan_script(std::string_view text) {
    script_scan scan;
    const std::vector<keyword_description> known = known_keywords();
    std::map<std::string, int> first_lines;
    // The pieces the reader takes: up to a newline, at most one more
    // character than the longest line.
    std::size_t at = 0;
    int number = 1;
    // Some Windows editors put these three bytes in front of the text; the
    // reader takes them as part of the first line's keyword.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        scan.diagnostics.push_back(warning(1, "the file starts with a UTF-8 byte-order mark, which becomes part of "
                                              "the first line (save the script without it)"));
    const auto skip_rest_of_line = [&] {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        ++number;
    };
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        const std::size_t end = std::min({newline == std::string_view::npos ? text.size() : newline + 1,
                                          at + longest_line + 1, text.size()});
        const std::string_view piece = text.substr(at, end - at);
        at = end;
        const bool has_newline = piece.back() == '\n';
        const int line = number;
        if (has_newline) ++number;

        // The reader sees a piece up to its first NUL byte.
        const std::string_view seen = piece.substr(0, piece.find('\0'));
        const std::string_view visible = trim_left(seen);
        if (visible.empty()) continue;
        if (visible.front() == '#') {
            if (!has_newline && at < text.size()) skip_rest_of_line();
            continue;
        }
        if (seen.size() < piece.size()) {
            scan.malformed = true;
            scan.diagnostics.push_back(fatal(line, "the line holds a NUL byte" + std::string(spoils_script)));
            if (!has_newline && at < text.size()) skip_rest_of_line();
            continue;
        }
        if (!has_newline && at < text.size()) {
            scan.malformed = true;
            scan.diagnostics.push_back(fatal(line, "the line is longer than " + std::to_string(longest_line) +
                                                       " characters" + spoils_script));
            skip_rest_of_line();
            continue;
        }
        scan_entry(scan, line, has_newline ? piece.substr(0, piece.size() - 1) : piece, has_newline, known,
                   first_lines);
    }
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
    for (const diagnostic& d : diagnostics) std::fprintf(out, "%s\n", format_diagnostic(d).c_str());
    std::fflush(out);
}

std::string read_script_text(std::FILE* script) {
    std::string text;
    char chunk[4096];
    std::size_t n;
    std::rewind(script);
    while ((n = std::fread(chunk, 1, sizeof chunk, script)) > 0) text.append(chunk, n);
    std::rewind(script);
    return text;
}

}  // namespace pso
