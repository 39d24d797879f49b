#include "run/arguments.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "problems/catalogue.h"
#include "program_version.h"
#include "run/driver.h"
#include "run/method_codes.h"
#include "run/program_profile.h"
#include "swarm/velocity_rule.h"
#include "run/records.h"
#include "run/script_check.h"
#include "script/script_keywords.h"

namespace pso {

namespace {

// Shown by the help and by the usage message. dispatch_arguments compares against literals of its
// own, so a new option has to be added in both places and described in print_help.
constexpr const char* usage_options = "[-h | --help | --version | --check | --catalogue | --template | --evaluate]";
// The help text spells this status out as a literal 2, so the two have to change together.
constexpr int bad_arguments_status = 2;

void print_help() {
    const char* name = program_name();
    std::printf("%s %s: a test bench for particle swarm optimization.\n\n", name, project_version);
    std::printf("usage: %s %s\n\n", name, usage_options);
    std::printf("Without an option, %s reads the keyword script \"script2\" in the current folder\n"
                "and runs the problems it names, each for the given number of repeats.\n", name);
    std::printf("%s", running_program().update_order_help);
    std::printf("It writes into the current folder, PREFIX being the script's output_prefix:\n"
                "  PREFIX.solution     a block per repeat, the statistics per problem, a copy of the script\n"
                "  PREFIX.parameter    the swarm best position per iteration (parameter_output = 1)\n"
                "  PREFIX.distance     always created, left empty\n"
                "  PREFIX.history, PREFIX.best_history, PREFIX.converged_history,\n"
                "  PREFIX.unconverged_history   the swarm best value per iteration (history_output = 1)\n");
    if (running_program().chooses_placement) std::printf("  pso_init_positions  the start positions of the last repeat\n");
    std::printf("Problem 21 hands each position to the script's executable_filename through\n"
                "design_vectorN.txt and reads its score from result_fitnessN.txt.\n"
                "Reports go to standard output; warnings about the script go to standard error.\n\n");
    std::printf("Options:\n"
                "  -h, --help   show this text\n"
                "  --version    show the version and the source revision\n"
                "  --check      read ./script2, report what is wrong in it and the problems it\n"
                "               would run, and create no file\n"
                "  --catalogue  list the problems, the build limits and the keywords as JSON\n"
                "  --template   print a complete script2 to start from, a comment above each\n"
                "               keyword: %s --template > script2\n"
                "  --evaluate   with ./script2's problem settings (problem_suite, first_problem,\n"
                "               problem_dimensions, problem_instance), read coordinates from\n"
                "               standard input, one point per line, and write each point's\n"
                "               value (%%.17g) and infeasibility; no run, no file\n\n", name);

    std::printf("Exit status:\n"
                "  0  the run completed (--check: the run would start)\n"
                "  1  the run stopped on a fatal message (--check: it would stop)\n"
                "  2  a wrong argument (--evaluate: a wrong input line or problem)\n"
                "SIGINT, SIGTERM or SIGHUP stops a run with its files complete so far and ends\n"
                "the program by that signal; so does a console whose reader has gone\n"
                "(SIGPIPE).\n\n");
    std::printf("Every script keyword and every message is described in the README\n"
                "(README.md in the source tree) and in the manual page %s(1).\n", name);
}

// Every keyword of the table, the optional ones too, at a value that runs:
// a newcomer's first script, which --check passes without a warning.
void print_template() {
    std::printf("# script2 for %s %s: every keyword at a value to start from.\n"
                "# Lines whose first visible character is '#' are comments. The README\n"
                "# describes each keyword; %s --check reads this file back.\n",
                program_name(), project_version, program_name());
    for (const keyword_description& k : known_keywords()) {
        // Only the first letter of the type counts: s or p marks text. A keyword without an
        // example gets none or 0 accordingly, so its line still has a value.
        const bool is_string = k.type[0] == 's' || k.type[0] == 'p';
        const char* example = k.example != nullptr ? k.example : is_string ? "none" : "0";
        std::printf("\n# %s%s\n", k.required ? "" : "optional: ",
                    k.meaning != nullptr ? k.meaning : "see the README");
        // A string with spaces in it is quoted, so that trailing white space
        // added by an editor stays out of it.
        if (is_string && std::strchr(example, ' ') != nullptr) std::printf("%s = \"%s\"\n", k.name, example);
        else std::printf("%s = %s\n", k.name, example);
    }
}

void print_version() { std::printf("%s %s (revision %s)\n", program_name(), project_version, source_revision); }

// A null argument stands for too many arguments, where no single one can be named. The message
// goes to standard error, so it does not mix with redirected output, and the status is returned
// for dispatch_arguments to pass on.
int print_usage(const char* argument) {
    if (argument != nullptr) std::fprintf(stderr, "%s: unknown argument '%s'\n", program_name(), argument);
    else std::fprintf(stderr, "%s: takes at most one argument\n", program_name());
    std::fprintf(stderr, "usage: %s %s\n", program_name(), usage_options);
    return bad_arguments_status;
}

// Names and type letters are plain text; the escapes keep the output JSON
// whatever a future entry holds.
void write_json_string(std::FILE* out, const char* text) {
    std::fputc('"', out);
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') std::fprintf(out, "\\%c", byte);
        else if (byte < 0x20) std::fprintf(out, "\\u%04x", byte);
        else std::fputc(byte, out);
    }
    std::fputc('"', out);
}

// An empty vector gives []. Seventeen significant digits let a reader recover the exact double.
// NaN and infinity have no JSON form, so callers must keep them out.
void write_json_numbers(std::FILE* out, const std::vector<double>& values) {
    std::fputc('[', out);
    for (std::size_t i = 0; i < values.size(); ++i) std::fprintf(out, i == 0 ? "%.17g" : ", %.17g", values[i]);
    std::fputc(']', out);
}

void write_json_problem(std::FILE* out, const catalogue_entry& p) {
    std::fprintf(out, "{\"number\": %i, \"name\": ", p.number);
    write_json_string(out, p.name);
    std::fprintf(out, ", \"dimensions\": %i, \"lower\": ", p.dimensions);
    write_json_numbers(out, p.lower);
    std::fprintf(out, ", \"upper\": ");
    write_json_numbers(out, p.upper);
    // The optimum of the user's program is whatever the program has.
    const bool external = std::isnan(p.exact_optimum);
    if (external) std::fprintf(out, ", \"optimum\": null");
    else std::fprintf(out, ", \"optimum\": %.17g", p.optimum);
    std::fprintf(out, ", \"optimum_position\": ");
    if (p.optimum_position.empty()) std::fprintf(out, "null");
    else write_json_numbers(out, p.optimum_position);
    // The true minimum and a point reaching it, where the catalogue's figures are rounded.
    if (external) std::fprintf(out, ", \"exact_optimum\": null");
    else std::fprintf(out, ", \"exact_optimum\": %.17g", p.exact_optimum);
    std::fprintf(out, ", \"exact_minimiser\": ");
    if (p.exact_minimiser.empty()) std::fprintf(out, "null");
    else write_json_numbers(out, p.exact_minimiser);
    std::fprintf(out, ", \"tolerance\": %.17g", p.tolerance);
    // Only where the problem fixes its method; elsewhere the script's holds.
    if (p.tolerance_method != 0) std::fprintf(out, ", \"tolerance_method\": %i", p.tolerance_method);
    std::fputc('}', out);
}

// Every suite of the table under its problem_suite code and name, with what
// the run takes from it for each problem: dimensions (null: the script's),
// whether it is the user's program and whether threads may evaluate it.
void write_json_suites(std::FILE* out) {
    std::fprintf(out, ",\n \"suites\": [");
    bool first_suite = true;
    for (const suite_row& row : suite_table()) {
        const suite& s = row.problems;
        std::fprintf(out, first_suite ? "\n  {\"number\": %i, \"name\": " : ",\n  {\"number\": %i, \"name\": ", row.code);
        first_suite = false;
        write_json_string(out, s.name());
        std::fprintf(out, ", \"title\": ");
        write_json_string(out, s.title());
        std::fprintf(out, ", \"first_problem\": %i, \"last_problem\": %i, \"script_dimensions\": %s, "
                          "\"least_dimensions\": %i, \"problems\": [",
                     s.first_problem(), s.last_problem(), s.instanced() ? "true" : "false", s.least_dimensions());
        for (int n = s.first_problem(); n <= s.last_problem(); ++n) {
            std::fprintf(out, n == s.first_problem() ? "\n   {\"number\": %i, \"name\": " : ",\n   {\"number\": %i, \"name\": ", n);
            write_json_string(out, s.problem_name(n));
            const int dimensions = s.instanced() ? 0 : s.dimensions(n, 0);
            if (dimensions > 0) std::fprintf(out, ", \"dimensions\": %i", dimensions);
            else std::fprintf(out, ", \"dimensions\": null");
            std::fprintf(out, ", \"external\": %s, \"threads\": %s}", s.is_external(n) ? "true" : "false",
                         s.threads_may_evaluate(n) ? "true" : "false");
        }
        std::fprintf(out, "]}");
    }
}

}  // namespace

const char* program_name() { return running_program().name; }

void write_catalogue_json(std::FILE* out) {
    std::fprintf(out, "{\"program\": ");
    write_json_string(out, program_name());
    std::fprintf(out, ", \"version\": ");
    write_json_string(out, project_version);
    std::fprintf(out, ", \"revision\": ");
    write_json_string(out, source_revision);
    std::fprintf(out, ",\n \"max_dimensions\": %i, \"max_particles\": %i, \"max_repeats\": %i,\n \"problems\": [",
                 running_program().max_dimensions, MAX_PARTICLES, MAX_RUNS);
    for (int n = first_catalogue_problem; n <= last_catalogue_problem; ++n) {
        std::fprintf(out, n == first_catalogue_problem ? "\n  " : ",\n  ");
        write_json_problem(out, describe_problem(n));
    }
    // The BBOB suite: function ids, names and the box; dimension, instance
    // and optimum follow the script. Listed apart as well for readers of
    // this listing from before the suites were.
    const suite& bbob = *find_suite_named("bbob");
    std::fprintf(out, "],\n \"bbob\": {\"lower\": %.17g, \"upper\": %.17g, \"functions\": [",
                 bbob.lower_bound(bbob.first_problem(), 0), bbob.upper_bound(bbob.first_problem(), 0));
    for (int f = bbob.first_problem(); f <= bbob.last_problem(); ++f) {
        std::fprintf(out, f == bbob.first_problem() ? "\n  {\"number\": %i, \"name\": " : ",\n  {\"number\": %i, \"name\": ", f);
        write_json_string(out, bbob.problem_name(f));
        std::fputc('}', out);
    }
    std::fprintf(out, "]}");
    write_json_suites(out);
    std::fprintf(out, "],\n \"keywords\": [");
    bool first = true;
    for (const keyword_description& k : known_keywords()) {
        std::fprintf(out, first ? "\n  {\"name\": " : ",\n  {\"name\": ");
        first = false;
        write_json_string(out, k.name);
        std::fprintf(out, ", \"type\": ");
        write_json_string(out, k.type);
        std::fprintf(out, ", \"required\": %s", k.required ? "true" : "false");
        // What --template writes for it, so that the documentation is made
        // from the table rather than written beside it.
        std::fprintf(out, ", \"example\": ");
        write_json_string(out, k.example != nullptr ? k.example : "");
        std::fprintf(out, ", \"meaning\": ");
        write_json_string(out, k.meaning != nullptr ? k.meaning : "");
        std::fputc('}', out);
    }
    // The method codes with the header line each writes (a C format,
    // without its opening newline), for readers of the solution file.
    const std::pair<const char*, std::span<const method_code>> families[] = {
        {"stopping_methods", stopping_methods()}, {"bounds_methods", bounds_methods()},
        {"modifications", modifications()}};
    for (const auto& [family, codes] : families) {
        std::fprintf(out, "],\n \"%s\": [", family);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const method_code& m = codes[i];
            std::fprintf(out, i == 0 ? "\n  {\"code\": %i, \"name\": " : ",\n  {\"code\": %i, \"name\": ", m.code);
            write_json_string(out, m.name);
            std::fprintf(out, ", \"label\": ");
            write_json_string(out, m.label + 1);
            std::fprintf(out, ", \"does\": ");
            write_json_string(out, m.does);
            std::fprintf(out, ", \"has_rule\": %s}", m.has_rule ? "true" : "false");
        }
    }
    // The velocity rules (velocity_rule), which write no header line.
    std::fprintf(out, "],\n \"velocity_rules\": [");
    for (const update_rule* rule : velocity_rules()) {
        std::fprintf(out, rule->code == 0 ? "\n  {\"code\": %i, \"name\": " : ",\n  {\"code\": %i, \"name\": ",
                     rule->code);
        write_json_string(out, rule->name);
        std::fprintf(out, ", \"does\": ");
        write_json_string(out, rule->does);
        std::fputc('}', out);
    }
    std::fprintf(out, "]}\n");
}

namespace {

// Declared early because program_main calls it ahead of its definition. Both places are in the
// same unnamed namespace, so they name one function.
int dispatch_arguments(int argc, char** argv);

// The last word of a fault no check foresaw: one line instead of an abort
// and a core dump, status 1 like every other fatal stop, the files written
// so far flushed by the exit.
[[noreturn]] void end_on_exception(const char* what) {
    // The text is an argument and not the format, so a percent sign in it prints as it is.
    std::printf("\a\nFatal error: %s, aborting program.\n", what);
    std::exit(1);
}

// An exception escaping a thread, or one thrown while another unwinds,
// ends in std::terminate: it gets the same line.
[[noreturn]] void end_on_termination() {
    const char* what = "the program was ended by an unexpected fault";
    std::string text;
    // std::terminate can also be reached with no exception in flight, for instance when a joinable
    // std::thread is destroyed. The pointer is then null and the default text stays.
    if (const std::exception_ptr pending = std::current_exception()) {
        try {
            // Rethrowing is how the type behind an exception_ptr is reached. Whatever does not
            // derive from std::exception ends in the catch-all and keeps the default text.
            std::rethrow_exception(pending);
        } catch (const std::exception& e) {
            // what() points into the exception, which may be gone once pending leaves its scope;
            // the copy in text lasts until the message is printed.
            text = e.what();
            what = text.c_str();
        } catch (...) {
        }
    }
    std::fflush(stdout);
    std::printf("\a\nFatal error: %s, aborting program.\n", what);
    std::fflush(stdout);
    // _Exit runs no destructors or exit handlers, which matters because other threads may still be
    // using the objects these would destroy. It need not flush buffers either, hence the explicit
    // flush of standard output just before.
    std::_Exit(1);
}

}  // namespace

int program_main(const program_profile& profile, int argc, char** argv) {
    run_as(profile);
    std::set_terminate(end_on_termination);
    try {
        return dispatch_arguments(argc, argv);
    } catch (const std::bad_alloc&) {
        end_on_exception("out of memory");
    } catch (const std::exception& e) {
        end_on_exception(e.what());
    } catch (...) {
        end_on_exception("an unknown exception");
    }
}

namespace {

// Returns the exit status of the process. The count is checked before the word itself, so
// --version followed by a second argument gets the usage message and status 2, not the version.
// Matching is exact, so an abbreviation or an empty argument is reported as unknown.
int dispatch_arguments(int argc, char** argv) {
    // argc can be 0 when a program is started without even its own name, which counts as no
    // argument here.
    if (argc <= 1) return run_program();
    if (argc > 2) return print_usage(nullptr);
    const std::string argument = argv[1];
    if (argument == "--help" || argument == "-h") {
        print_help();
        return 0;
    }
    if (argument == "--version") {
        print_version();
        return 0;
    }
    if (argument == "--check") return check_script();
    if (argument == "--evaluate") return evaluate_points(stdin);
    if (argument == "--template") {
        print_template();
        return 0;
    }
    if (argument == "--catalogue") {
        write_catalogue_json(stdout);
        return 0;
    }
    return print_usage(argv[1]);
}

}  // namespace

}  // namespace pso
