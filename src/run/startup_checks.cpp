#include "run/startup_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "problems/bounds_file.h"
#include "problems/catalogue.h"
#include "problems/suite.h"
#include "run/method_codes.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "run/output_files.h"
#include "run/stopping.h"
#include "script/script_keywords.h"
#include "swarm/placement.h"
#include "swarm/velocity.h"

namespace pso {

namespace {

diagnostic warning(int line, std::string text) { return {line, std::move(text), false}; }
diagnostic fatal(int line, std::string text) { return {line, std::move(text), true}; }

std::string problems_text(long first, long last) {
    if (first == last) return "problem " + std::to_string(first);
    return "problems " + std::to_string(first) + " to " + std::to_string(last);
}

// What the problem loop will hold for each problem it runs: the suite's
// settings for a number it knows, the previous problem's (or the script's)
// otherwise. Numbers outside the suite change nothing, so each stretch of
// them is one step.
struct problem_step {
    long first;
    long last;
    bool known;
    int dimensions;
    double tolerance;
    int tolerance_method;
};

std::vector<problem_step> problem_steps(const settings& values) {
    std::vector<problem_step> steps;
    const int first_problem = values.first_problem;
    const int last_problem = values.last_problem;
    if (first_problem > last_problem) return steps;
    problem_step held{0, 0, false, values.problem_dimensions, values.tolerance, values.tolerance_method};
    const auto add_unknown = [&](long from, long to) {
        if (from > to) return;
        held.first = from;
        held.last = to;
        held.known = false;
        steps.push_back(held);
    };
    const suite& s = suite_of(values.problem_suite);
    add_unknown(first_problem, std::min<long>(last_problem, s.first_problem() - 1));
    for (int n = std::max(first_problem, s.first_problem()); n <= std::min(last_problem, s.last_problem()); ++n) {
        const int method = s.tolerance_method(n);
        held = {n, n, true, s.dimensions(n, held.dimensions), s.tolerance(n, held.tolerance),
                method != 0 ? method : held.tolerance_method};
        steps.push_back(held);
    }
    add_unknown(std::max<long>(first_problem, s.last_problem() + 1), last_problem);
    return steps;
}

void check_flags(const settings& values, const script_scan& scan, std::vector<diagnostic>& out) {
    const char* const flags[] = {"history_output",     "split_history_output", "distance_output",
                                 "parameter_output",   "limit_max_velocity",   "use_craziness",
                                 "use_external_bounds_file"};
    for (const char* name : flags)
        if (const int value = *int_setting(values, name); value != 0 && value != 1)
            out.push_back(warning(scan.line_of(name), scan.as_written(name) + " counts as off: only 1 turns it on"));
}

void check_methods(const settings& p, const script_scan& scan, std::vector<diagnostic>& out) {
    const method_code* bounds = find_method(bounds_methods(), p.bounds_method);
    if (bounds == nullptr || !bounds->has_rule)
        out.push_back(warning(scan.line_of("bounds_method"),
                              scan.as_written("bounds_method") + ": the particles never move"));
    if (find_method(modifications(), p.modification) == nullptr)
        out.push_back(warning(scan.line_of("modification"),
                              scan.as_written("modification") + ": the inertia and the velocity limits never change"));
    if (!running_program().chooses_placement && p.position_initialization_method != 1)
        out.push_back(warning(scan.line_of("position_initialization_method"),
                              scan.as_written("position_initialization_method") + ": " + running_program().name +
                                  " always places the particles uniformly at random"));
}

// Modification 2's factor constricts only when phi = personal_scaler +
// group_scaler is above 4 (Clerc and Kennedy use 2.05 + 2.05). At most 4 the
// run goes on as if nothing were wrong: velocities left as they are (1),
// grown (above 1) or all NaN, so that the swarm best never leaves the start
// state's and problem 21 receives nan design vectors.
void check_constriction(const settings& p, const script_scan& scan, std::vector<diagnostic>& out) {
    const double phi = p.personal_scaler + p.group_scaler;
    if (p.modification != constriction || phi > 4) return;
    const double chi = constriction_coefficient(p.personal_scaler, p.group_scaler);
    char number[32];
    std::snprintf(number, sizeof number, "%g", phi);
    std::string text = "modification = 2 with personal_scaler + group_scaler = " + std::string(number) +
                       ": the constriction factor 2 / |2 - phi - sqrt(phi^2 - 4 phi)| of phi = " + number;
    std::snprintf(number, sizeof number, "%g", chi);
    if (std::isnan(chi)) text += " is not a number, so every velocity is NaN and the swarm best never moves";
    else if (chi == 1) text += " is 1: the velocities are not constricted";
    else text += " is " + std::string(number) + ", above 1: the velocities grow";
    text += " (it constricts for phi above 4, such as 2.05 + 2.05)";
    out.push_back(warning(scan.line_of("modification"), text));
}

void check_problem_range(const settings& values, const script_scan& scan, const std::vector<problem_step>& steps,
                         std::vector<diagnostic>& out) {
    if (values.first_problem > values.last_problem) {
        out.push_back(warning(scan.line_of("first_problem"), scan.as_written("first_problem") +
                                                                   " is above last_problem = " +
                                                                   std::to_string(values.last_problem) +
                                                                   ": no problem runs"));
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
        const suite& s = suite_of(values.problem_suite);
        const bool low = step.last < s.first_problem();
        const bool one = step.first == step.last;
        std::string text = problems_text(step.first, step.last) + (one ? " is" : " are") + " not in " + s.title() +
                           " (" + std::to_string(s.first_problem()) + " to " + std::to_string(s.last_problem()) +
                           "): " + (one ? "it prints" : "each prints") +
                           " \"Invalid problem selection !\" and ";
        if (known_before) text += "runs problem " + std::to_string(previous) + " again";
        else text += "runs on bounds of 0, every evaluation printing \"Invalid problem selection\"";
        out.push_back(warning(scan.line_of(low ? "first_problem" : "last_problem"), text));
    }
}

// The catalogue sets the dimensions and the tolerance of every problem it
// knows, problem 21's too (2 dimensions or the bounds file's count, 0.01); a
// suite built for the script's dimensions sets neither.
void check_replaced_values(const settings& p, const script_scan& scan, const std::vector<problem_step>& steps,
                           std::vector<diagnostic>& out) {
    const suite& suite_used = suite_of(p.problem_suite);
    struct replaced {
        const char* keyword;
        bool (*differs)(const problem_step&, const settings&);
        std::string (*catalogue_value)(const problem_step&);
    };
    const replaced values[] = {
        {"problem_dimensions", [](const problem_step& s, const settings& r) { return s.dimensions != r.problem_dimensions; },
         [](const problem_step& s) { return std::to_string(s.dimensions); }},
        {"tolerance", [](const problem_step& s, const settings& r) { return s.tolerance != r.tolerance; },
         [](const problem_step& s) {
             char text[32];
             std::snprintf(text, sizeof text, "%g", s.tolerance);
             return std::string(text);
         }},
    };
    for (const replaced& v : values) {
        // Said only when the suite's value differs somewhere: then the
        // script's has no effect on any of these problems.
        std::vector<const problem_step*> replacing;
        bool differs = false;
        for (const problem_step& step : steps) {
            if (!step.known) continue;
            replacing.push_back(&step);
            differs = differs || v.differs(step, p);
        }
        if (!differs) continue;
        // The user's program alone, with a bounds file: the file gives its dimensions.
        const bool from_bounds_file = std::strcmp(v.keyword, "problem_dimensions") == 0 && replacing.size() == 1 &&
                                      suite_used.is_external(static_cast<int>(replacing.front()->first)) &&
                                      external_bounds().dimensions > 0;
        std::string text = scan.as_written(v.keyword) + " has no effect on " +
                           problems_text(replacing.front()->first, replacing.back()->first) +
                           (from_bounds_file ? std::string(": the bounds file sets ")
                                             : ": " + std::string(suite_used.title()) + " sets ");
        text += replacing.size() == 1 ? v.catalogue_value(*replacing.front()) : "each problem's own";
        out.push_back(warning(scan.line_of(v.keyword), text));
    }
}

// The output files go into the folder that output_prefix names (the
// current one without a '/'): one that is missing or cannot be written stops
// the run as it opens them.
void check_output_folder(const settings& values, const script_scan& scan, std::vector<diagnostic>& out) {
    const std::string prefix = values.output_prefix;
    const std::size_t slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : prefix.substr(0, slash);
    struct stat info;
    const char* fault = nullptr;
    if (stat(folder.c_str(), &info) != 0) fault = "does not exist";
    else if (!S_ISDIR(info.st_mode)) fault = "is not a folder";
    else if (access(folder.c_str(), W_OK | X_OK) != 0) fault = "cannot be written";
    if (fault != nullptr) {
        out.push_back(fatal(scan.line_of("output_prefix"), scan.as_written("output_prefix") + ": the folder '" +
                                                                folder + "' " + fault +
                                                                ": the run stops before it writes anything"));
        return;
    }
    // A file of the run's that exists must be one the run can empty and
    // write: a folder of that name, or a file it may not write, stops the
    // run as it opens its files.
    for (const output_file& row : output_files) {
        if (!opened_for_the_run(row, values)) continue;
        const std::string name = prefix + row.suffix;
        if (stat(name.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) fault = "is a folder";
        else if (access(name.c_str(), W_OK) != 0) fault = "cannot be written";
        else continue;
        out.push_back(fatal(scan.line_of("output_prefix"), scan.as_written("output_prefix") + ": '" + name + "' " +
                                                                fault + ": the run stops before it writes anything"));
        return;
    }
}

// Whether the shell finds `word` as the command of a line: a shell word of
// its own, a path to an executable regular file, or such a file in a folder
// of PATH.
bool names_a_command(const std::string& word) {
    static const char* const shell_words[] = {"cd", "exec", ".", ":", "eval", "export", "set", "unset", "if",
                                              "for", "while", "until", "case", "{", "!", "time", "command",
                                              "umask", "ulimit", "trap", "true", "false", "test", "["};
    for (const char* w : shell_words)
        if (word == w) return true;
    const auto executable_file = [](const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (word.find('/') != std::string::npos) return executable_file(word);
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= folders.size();) {
        std::size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > at ? folders.substr(at, end - at) : ".";
        if (executable_file(folder + "/" + word)) return true;
        at = end + 1;
    }
    return false;
}

// Problem 21 runs executable_filename through the shell for every
// evaluation; a first word that names no command makes each of them fail,
// and the run then stops with a message about the result file it finds
// missing. Words the shell itself rewrites (quotes, variables, assignments,
// redirections, groups) are taken as they stand: only the shell can tell.
void check_evaluator_command(const settings& values, const script_scan& scan, std::vector<diagnostic>& out) {
    if (!range_has_external_problem(suite_of(values.problem_suite), values.first_problem, values.last_problem))
        return;
    const std::string command = values.executable_filename;
    const std::size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) {
        out.push_back(warning(scan.line_of("executable_filename"),
                              "executable_filename is empty: every evaluation of problem 21 fails"));
        return;
    }
    const std::string word = command.substr(start, command.find_first_of(" \t;&|", start) - start);
    if (word.find_first_of("\"'$`=<>(){}*?[~\\") != std::string::npos) return;
    if (names_a_command(word)) return;
    out.push_back(warning(scan.line_of("executable_filename"),
                          scan.as_written("executable_filename") + ": '" + word +
                              "' is no executable file, here or on PATH: every evaluation of problem 21 fails"));
}

// The start of a repeat in lockstep_pso places the particles: by an unknown
// method or from a position file that cannot serve the stretch's
// dimensions and swarm, it stops. The method and the file are the same for
// every problem, so only the file's fit can fail later than the first.
void find_placement_stop(const settings& values, const problem_step& step, bool first,
                         std::vector<later_stop>& out) {
    const int method = values.position_initialization_method;
    const auto add = [&](later_fault fault, int line, input_file attempt = {}) {
        out.push_back({fault, step.first, step.last, step.dimensions, line, first, attempt});
    };
    if (method < 1 || method > 3) return add(later_fault::placement_method, 0);
    if (method != 3) return;
    const input_file opened = open_regular_input(values.posinit_filename);
    std::FILE* file = opened.file;
    if (file == nullptr) return add(later_fault::position_file_missing, 0, opened);
    std::vector<double> table(static_cast<std::size_t>(values.amount_of_particles) *
                              static_cast<std::size_t>(std::max(step.dimensions, 1)));
    const int faulty = read_initial_positions(file, step.dimensions, values.amount_of_particles, table.data());
    std::fclose(file);
    if (faulty != 0) add(later_fault::position_file_malformed, faulty);
}

std::string stop_text(const settings& values, const later_stop& stop) {
    const std::string problems = problems_text(stop.first_problem, stop.last_problem);
    const std::string when = stop.at_run_start ? ", before it creates its output files"
                                               : ", after the results of the problems before it";
    const std::string file = std::string("'") + values.posinit_filename + "'";
    switch (stop.fault) {
        case later_fault::tolerance_method:
            return " is not 1 or 2: the run stops at problem " + std::to_string(stop.first_problem) + when;
        case later_fault::placement_method:
            return " is not 1, 2 or 3: the run stops at its first repeat" + when;
        case later_fault::position_file_missing:
            return file + (stop.attempt.kind != 0 ? " is not a regular file" : " cannot be opened") +
                   ": the run stops at its first repeat" + when;
        case later_fault::position_file_malformed:
            return file + " has no valid line " + std::to_string(stop.faulty_line) + " for " + problems + " (" +
                   std::to_string(stop.dimensions) + " dimensions): the run stops there" + when;
    }
    return {};
}

void check_later_stops(const settings& values, const script_scan& scan, const std::vector<later_stop>& stops,
                       std::vector<diagnostic>& out) {
    for (const later_stop& stop : stops) {
        switch (stop.fault) {
            case later_fault::tolerance_method:
                out.push_back(fatal(scan.line_of("tolerance_method"), scan.as_written("tolerance_method") + stop_text(values, stop)));
                break;
            case later_fault::placement_method:
                out.push_back(fatal(scan.line_of("position_initialization_method"),
                                    scan.as_written("position_initialization_method") + stop_text(values, stop)));
                break;
            case later_fault::position_file_missing:
            case later_fault::position_file_malformed:
                out.push_back(fatal(scan.line_of("posinit_filename"), stop_text(values, stop)));
                break;
        }
    }
}

}  // namespace

void refuse_oversized_script(std::FILE* script) {
    struct stat info;
    if (fstat(fileno(script), &info) != 0 || info.st_size <= static_cast<off_t>(max_script_bytes)) return;
    std::printf("\a\nThe script file is larger than %zu MiB, aborting program.\n", max_script_bytes >> 20);
    std::exit(1);
}

void check_script_sizes(const settings& values) {
    // The catalogue sets the dimensions of every problem it knows; a range
    // that starts outside the suite, or a suite built for the script's
    // dimensions, runs on the script's own, and those size the placement's
    // tables.
    const suite& s = suite_of(values.problem_suite);
    const bool own_dimensions =
        values.first_problem <= values.last_problem && (!s.has(values.first_problem) || s.instanced());
    if (own_dimensions && values.problem_dimensions < 0) {
        std::printf("\a\n'problem_dimensions' = %i is below 0, aborting program.\n", values.problem_dimensions);
        std::exit(1);
    }
}

std::vector<later_stop> find_later_stops(const settings& values) {
    std::vector<later_stop> stops;
    const std::vector<problem_step> steps = problem_steps(values);
    bool tolerance_found = false;
    bool placement_found = false;
    for (std::size_t s = 0; s < steps.size() && !(tolerance_found && placement_found); ++s) {
        const problem_step& step = steps[s];
        if (!tolerance_found && step.tolerance_method != 1 && step.tolerance_method != 2) {
            stops.push_back({later_fault::tolerance_method, step.first, step.last, step.dimensions, 0, s == 0, {}});
            tolerance_found = true;
        }
        if (!running_program().chooses_placement || placement_found || values.problem_repeats < 1) continue;
        const std::size_t before = stops.size();
        find_placement_stop(values, step, s == 0, stops);
        placement_found = stops.size() > before;
    }
    return stops;
}

std::vector<diagnostic> check_script_values(const settings& values, const script_scan& scan,
                                            const std::vector<later_stop>& stops) {
    std::vector<diagnostic> out;
    const std::vector<problem_step> steps = problem_steps(values);
    check_flags(values, scan, out);
    check_methods(values, scan, out);
    check_constriction(values, scan, out);
    check_problem_range(values, scan, steps, out);
    check_replaced_values(values, scan, steps, out);
    check_output_folder(values, scan, out);
    check_evaluator_command(values, scan, out);
    check_later_stops(values, scan, stops, out);
    return out;
}

void stop_on(const settings& values, const later_stop& stop) {
    switch (stop.fault) {
        case later_fault::tolerance_method: stop_on_tolerance_method();
        case later_fault::placement_method: stop_on_placement_method();
        case later_fault::position_file_missing:
            stop_on_missing_position_file(values.posinit_filename, stop.attempt);
        case later_fault::position_file_malformed: stop_on_malformed_position_file(stop.faulty_line);
    }
    std::exit(1);
}

}  // namespace pso
