#include "run/script_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "problems/suite.h"
#include "problems/objective_functions.h"
#include "run/arguments.h"
#include "run/driver.h"
#include "run/records.h"
#include "run/settings_records.h"

namespace pso {

namespace {

// The run's own start-up messages go to standard error during a check, so
// that standard output holds only the list of problems.
class stdout_to_stderr {
public:
    // The duplicate is taken before dup2 replaces descriptor 1, or the original output would be
    // lost. The flush in between sends text buffered earlier to where it was meant to go.
    stdout_to_stderr() : saved_(dup(1)) {
        std::fflush(stdout);
        dup2(2, 1);
    }
    // Flushes while descriptor 1 still leads to standard error; otherwise buffered messages would
    // come out on the restored output. A failed dup left -1, and then there is nothing to restore.
    ~stdout_to_stderr() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    stdout_to_stderr(const stdout_to_stderr&) = delete;
    stdout_to_stderr& operator=(const stdout_to_stderr&) = delete;

private:
    int saved_;
};

void list_problems(const settings& values) {
    const int first_problem = values.first_problem;
    const int last_problem = values.last_problem;
    const int repeats = values.problem_repeats;
    if (first_problem > last_problem) {
        std::printf("No problem runs.\n");
        return;
    }
    std::printf("Problems %i to %i, %i repeat%s each:\n", first_problem, last_problem, repeats,
                repeats == 1 ? "" : "s");
    const suite& s = suite_of(values.problem_suite);
    // Numbers outside the suite are listed as ranges: a range can be long.
    const auto list_invalid = [&s](long from, long to) {
        if (from > to) return;
        if (from == to) std::printf("  %li  not in %s\n", from, s.title());
        else std::printf("  %li to %li  not in %s\n", from, to, s.title());
    };
    list_invalid(first_problem, std::min<long>(last_problem, s.first_problem() - 1));
    for (int n = std::max(first_problem, s.first_problem()); n <= std::min(last_problem, s.last_problem()); ++n)
        if (s.instanced())
            // The optimum has two decimals: %.15g reads back as the same double.
            std::printf("  %i  %s, instance %i, %i dimensions, optimum %.15g\n", n, s.problem_name(n),
                        values.problem_instance, values.problem_dimensions, s.optimum(n, values.problem_instance));
        else
            std::printf("  %i  %s\n", n, s.problem_name(n));
    list_invalid(std::max<long>(first_problem, s.last_problem() + 1), last_problem);
}

}  // namespace

int check_script() {
    start_up checked{};
    {
        const stdout_to_stderr redirect;
        checked = start_up_checks();
    }
    list_problems(checked.values);
    std::fclose(checked.script);
    return checked.stops_later ? 1 : 0;
}

namespace {

constexpr int bad_input_status = 2;

// A point's line takes at most this many characters per coordinate: a
// longer one is no point, and is refused before more of it is read.
constexpr long characters_per_coordinate = 64;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

enum class line_reading { line, end, too_long };

// The next line of `input` without its newline, read no further than `limit`
// characters: too_long as soon as it goes on past them.
line_reading read_point_line(std::FILE* input, long limit, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = getc(input)) != EOF && c != '\n') {
        if (static_cast<long>(line.size()) == limit) return line_reading::too_long;
        line.push_back(static_cast<char>(c));
    }
    return c == EOF && line.empty() ? line_reading::end : line_reading::line;
}

// Splits a line into numbers, separated by blanks or by commas (with blanks
// around them or not). An empty string when it is one; otherwise what is
// wrong with it, the offending text quoted.
std::string read_coordinates(const std::string& line, std::vector<double>& x) {
    x.clear();
    if (line.find('\0') != std::string::npos) return "malformed: a NUL byte";
    const bool commas = line.find(',') != std::string::npos;
    std::size_t at = 0;
    while (true) {
        // One comma-separated field: one number, or numbers apart by blanks
        // when the line has no comma.
        const std::size_t end = commas ? std::min(line.find(',', at), line.size()) : line.size();
        bool field_empty = true;
        std::size_t i = at;
        while (true) {
            while (i < end && is_blank(line[i])) ++i;
            if (i == end) break;
            std::size_t token_end = i;
            while (token_end < end && !is_blank(line[token_end])) ++token_end;
            const std::string token = line.substr(i, token_end - i);
            char* stop = nullptr;
            const double v = std::strtod(token.c_str(), &stop);
            if (stop == token.c_str() || *stop != '\0') return "'" + token + "' is not a number";
            x.push_back(v);
            field_empty = false;
            i = token_end;
        }
        if (commas && field_empty) return "malformed: an empty field";
        if (end == line.size()) return {};
        at = end + 1;
    }
}

}  // namespace

int evaluate_points(std::FILE* input) {
    settings values;
    // The record the load fills, as the harness holds it in a run.
    problem_record loaded{};
    {
        const stdout_to_stderr redirect;
        const start_up checked = start_up_checks();
        std::fclose(checked.script);
        values = checked.values;
        loaded = problem_record_of(values);
        load_problem(values, values.first_problem, loaded);
    }
    const int first_problem = values.first_problem;
    const char* name = program_name();
    const int problem = loaded.problem_number;
    const suite& s = run_suite(values);
    if (s.problem_name(first_problem) == nullptr || problem != first_problem) {
        // The problems it evaluates: the suite's up to its first of the user's own.
        int last = s.first_problem();
        while (last < s.last_problem() && !s.is_external(last + 1)) ++last;
        std::fprintf(stderr, "%s --evaluate: first_problem = %i is not a problem of %s (%i to %i)\n", name,
                     first_problem, s.title(), s.first_problem(), last);
        return bad_input_status;
    }
    if (s.is_external(problem)) {
        std::fprintf(stderr, "%s --evaluate: problem %i is the user's own program; it is not evaluated here\n", name,
                     problem);
        return bad_input_status;
    }
    const int dimensions = loaded.problem_dimensions;
    std::vector<double> x;
    const long limit = characters_per_coordinate * std::max(dimensions, 1);
    std::string line;
    line.reserve(static_cast<std::size_t>(limit));
    long number = 0;
    int status = 0;
    line_reading reading;
    while ((reading = read_point_line(input, limit, line)) != line_reading::end) {
        ++number;
        if (reading == line_reading::too_long) {
            std::fprintf(stderr, "%s --evaluate: line %li: longer than %li characters, the most %i coordinates take\n",
                         name, number, limit, dimensions);
            status = bad_input_status;
            break;
        }
        const std::string fault = read_coordinates(line, x);
        if (!fault.empty()) {
            std::fprintf(stderr, "%s --evaluate: line %li: %s\n", name, number, fault.c_str());
            status = bad_input_status;
            break;
        }
        if (static_cast<int>(x.size()) != dimensions) {
            std::fprintf(stderr, "%s --evaluate: line %li: %zu coordinates, problem %i takes %i\n", name, number,
                         x.size(), problem, dimensions);
            status = bad_input_status;
            break;
        }
        const evaluation_record e = evaluate_problem(s, problem, dimensions, x.data(), 0, values.executable_filename,
                                                    values.verbose_level);
        std::printf("%.17g %.17g\n", e.value, e.infeasibility);
    }
    std::fflush(stdout);
    return status;
}

}  // namespace pso
