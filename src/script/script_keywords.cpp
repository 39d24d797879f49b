/*
 * Turns the script into a settings object and ends the process when the script cannot be used. Two
 * keyword tables, required and optional, drive the reading: read_settings() looks up each keyword
 * in one collected set of entries and stores it through a pointer to its member. read_inputfile()
 * wraps that with the messages and the exit, and check_script_limits() then judges the values
 * themselves, which the reading does not do. The same tables describe the keywords to the script's
 * diagnostics.
 */
#include "script/script_keywords.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "problems/suite.h"
#include "run/method_codes.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "script/diagnostics.h"
#include "script/keyword_reader.h"
#include "swarm/velocity_rule.h"

namespace pso {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators; std::visit then picks
// one by the type of member pointer held. A type added to keyword_member without a lambda in
// store() does not compile.
template <typename... Forms>
struct overloaded : Forms... {
    using Forms::operator()...;
};
// Spelled out: clang before 17 deduces no aggregate's arguments by itself.
template <typename... Forms>
overloaded(Forms...) -> overloaded<Forms...>;

// Stores `value` into the member of `values` that `member` names; false,
// leaving it as it was, for a string longer than its member holds.
bool store(settings& values, const keyword_member& member, std::string_view value) {
    // The comma expressions give each lambda the same result type, as std::visit requires. Numbers
    // are not refused here: a value such as abc is stored as 0.
    return std::visit(overloaded{
                          [&](int settings::*m) { return (values.*m = integer_value(value), true); },
                          [&](double settings::*m) { return (values.*m = real_value(value), true); },
                          [&](name_string settings::*m) {
                              const std::string_view text = string_value(value);
                              // The length counts after the quotes are gone, and one place is kept
                              // for the NUL. Testing before the copy is what leaves the member
                              // unchanged on failure.
                              if (text.size() > NAME_LENGTH - 1) return false;
                              text.copy(values.*m, text.size());
                              (values.*m)[text.size()] = '\0';
                              return true;
                          },
                      },
                      member);
}

// Where the reading order (the required keywords first) places `keyword`,
// and its member; for a name that is no keyword, the count of keywords and
// nullptr.
std::pair<int, const keyword_member*> find_keyword(std::string_view keyword) {
    // The position runs on from the first table into the second: with 3 required keywords, the
    // first optional one is at 3. read_inputfile() compares it with keywords_read, so both have to
    // count in the same order.
    int position = 0;
    for (const script_keyword& entry : script_keywords) {
        if (entry.keyword == keyword) return {position, &entry.member};
        ++position;
    }
    for (const optional_keyword& entry : optional_keywords) {
        if (entry.keyword == keyword) return {position, &entry.member};
        ++position;
    }
    return {position, nullptr};
}

bool is_keyword(std::string_view name) { return find_keyword(name).second != nullptr; }

}  // namespace

settings_reading read_settings(std::string_view text) {
    settings_reading reading;
    // Each keyword's search runs over the whole text, and one malformed
    // line fails them all: one pass serves every keyword.
    const script_entries entries = last_entries(text, is_keyword);
    // keywords_read is not raised for the keyword that stops the reading, so it then equals that
    // keyword's position.
    const auto stop = [&](reading_stop why, const char* keyword) {
        reading.stop = why;
        reading.keyword = keyword;
        return reading;
    };
    for (const script_keyword& entry : script_keywords) {
        const std::string_view* value = entries.find(entry.keyword);
        // After a malformed line there are no entries at all, so the first required keyword is the
        // one reported missing.
        if (value == nullptr) return stop(reading_stop::missing, entry.keyword);
        if (!store(reading.values, entry.member, *value)) return stop(reading_stop::too_long, entry.keyword);
        ++reading.keywords_read;
    }
    for (const optional_keyword& entry : optional_keywords) {
        // An optional keyword without an entry keeps the value that the settings started with.
        if (const std::string_view* value = entries.find(entry.keyword)) {
            if (!store(reading.values, entry.member, *value)) return stop(reading_stop::too_long, entry.keyword);
            // Runs after the store and just for a keyword the script gives. The required keywords
            // have been read by then, so the function can rely on them.
            if (entry.settle != nullptr) entry.settle(reading.values);
        }
        // Counts keywords dealt with, found or not; otherwise an absent optional keyword would
        // shift the count against the positions.
        ++reading.keywords_read;
    }
    return reading;
}

settings read_inputfile(std::FILE* script) {
    settings_reading reading;
    {
        // Gone before a refusal ends the process by exit().
        const std::string text = read_script_text(script);
        // Nothing in the result points into the text: numbers are converted, strings copied, and
        // the keyword name comes from the tables. The text can therefore go first.
        reading = read_settings(text);
    }
    const settings& values = reading.values;
    // Printed once the reading came to it, with the value it then held.
    if (reading.keywords_read >= find_keyword("tolerance_method").first)
        std::printf("\ntolerance_method = %i.\n", values.tolerance_method);
    // A message and no exit: the value stays as it is. It comes before the switch, so it also
    // appears when the reading stopped after storing this value.
    if (values.evaluator_failure_value == -HUGE_VAL)
        std::fprintf(stderr, "\n'evaluator_failure_value' = -inf is not a value: a failed evaluation ends the run\n");
    switch (reading.stop) {
        case reading_stop::none: break;
        case reading_stop::missing:
            std::printf("\n'%s' entry not found in script file, aborting program.\n", reading.keyword);
            std::exit(1);
        case reading_stop::too_long:
            std::printf("\a\n'%s' entry is longer than %i characters, aborting program.\n", reading.keyword,
                        NAME_LENGTH - 1);
            std::exit(1);
    }
    // Reached by a complete reading alone. The setting keeps its value, and the note goes to
    // standard error to leave standard output as it was.
    if (!running_program().evaluates_side_by_side && values.parallel_evaluations > 1)
        std::fprintf(stderr, "\n%s evaluates one particle at a time: 'parallel_evaluations' = %i has no effect\n",
                     running_program().name, values.parallel_evaluations);
    return values;
}

// Lists the keywords in reading order. scan_script() relies on the `required` flag to report
// missing keywords and on the type letter to decide whether a value should be a number.
std::vector<keyword_description> known_keywords() {
    std::vector<keyword_description> known;
    for (const script_keyword& entry : script_keywords)
        known.push_back({entry.keyword, type_letter(entry.member), true, entry.example, entry.meaning});
    for (const optional_keyword& entry : optional_keywords)
        known.push_back({entry.keyword, type_letter(entry.member), false, entry.example, entry.meaning});
    return known;
}

// Gives nullptr both for an unknown name and for a keyword whose member is not an int. The result
// points into `values`, so it lasts no longer than that object.
const int* int_setting(const settings& values, std::string_view keyword) {
    const keyword_member* member = find_keyword(keyword).second;
    const auto* m = member != nullptr ? std::get_if<int settings::*>(member) : nullptr;
    // get_if returns a pointer to the member pointer held in the variant: the second star fetches
    // the member pointer, and .* applies it to `values`.
    return m != nullptr ? &(values.**m) : nullptr;
}

namespace {

// Refuses the script on standard output; exit() flushes the stream, so the message is not lost in
// its buffer.
template <typename... Args>
[[noreturn]] void reject_script(const char* format, Args... args) {
    std::printf(format, args...);
    std::exit(1);
}

template <typename... Args>
[[noreturn]] void reject_on_stderr(const char* format, Args... args) {
    // Buffered standard output goes first, so that the message follows the earlier lines when both
    // streams end in the same place.
    std::fflush(stdout);
    std::fprintf(stderr, format, args...);
    std::exit(1);
}

// The codes of the suite table, as "0 (the catalogue) or 1 (BBOB)"; a suite
// built for the script's dimensions and instance judges them itself. The
// messages are copied out of their strings before the exit, so that no
// allocation is live when the process ends.
void check_suite_settings(const settings& values) {
    // Declared outside the inner blocks, because it has to outlive the strings whose text it takes
    // over. snprintf cuts longer text at 511 characters.
    char message[512];
    const suite* chosen = find_suite(values.problem_suite);
    if (chosen == nullptr) {
        {
            std::string codes;
            const std::span<const suite_row> table = suite_table();
            for (std::size_t i = 0; i < table.size(); ++i) {
                // The last code is joined with "or", the ones before it with commas: three rows
                // read as 0 (a), 1 (b) or 2 (c).
                if (i > 0) codes += i + 1 == table.size() ? " or " : ", ";
                codes += std::to_string(table[i].code) + " (" + table[i].problems.label() + ")";
            }
            std::snprintf(message, sizeof message, "%s", codes.c_str());
        }
        reject_on_stderr("\n'problem_suite' = %i is not %s, aborting program.\n", values.problem_suite, message);
    }
    {
        const std::string fault = chosen->settings_fault(values.problem_dimensions, values.problem_instance);
        // An empty text means that the suite accepts the dimensions and the instance.
        if (fault.empty()) return;
        std::snprintf(message, sizeof message, "%s", fault.c_str());
    }
    // Passed as an argument and not as the format, so a percent sign in the text is printed as it
    // stands.
    reject_on_stderr("%s", message);
}

// A rule's own keywords are judged only under the rule that reads them, by the rule.
void check_velocity_rule_settings(const settings& values) {
    const int velocity_rule = values.velocity_rule;
    // The rules are numbered from 0, so a table of 6 rules gives 5 as the last code in the
    // message.
    const int last = static_cast<int>(velocity_rules().size()) - 1;
    const update_rule* chosen = find_velocity_rule(velocity_rule);
    if (chosen == nullptr)
        reject_on_stderr("\n'velocity_rule' = %i is not one of 0 to %i, aborting program.\n", velocity_rule, last);
    char fault[160];
    // A rule without this function has nothing to check. Otherwise it returns true for a fault and
    // writes the message into the buffer, whose size it is given.
    if (chosen->settings_fault != nullptr && chosen->settings_fault(values, fault, sizeof fault))
        reject_on_stderr("%s", fault);
}

}  // namespace

// Expects settings that were read completely. The tests run in a fixed order and the first that
// fails ends the process, so a script with several faults shows one per run.
void check_script_limits(const settings& values) {
    const settings& p = values;
    // This limit belongs to the running program, unlike the particle and repeat limits, which are
    // constants.
    const int max_dimensions = running_program().max_dimensions;
    if (p.problem_dimensions > max_dimensions)
        reject_script("\a\n'problem_dimensions' = %i exceeds the build limit of %i, aborting program.\n",
                      p.problem_dimensions, max_dimensions);
    if (p.amount_of_particles > MAX_PARTICLES)
        reject_script("\a\n'amount_of_particles' = %i exceeds the build limit of %i, aborting program.\n",
                      p.amount_of_particles, MAX_PARTICLES);
    if (p.amount_of_particles < 1)
        reject_script("\a\n'amount_of_particles' = %i is below 1, aborting program.\n", p.amount_of_particles);
    if (p.problem_repeats > MAX_RUNS)
        reject_script("\a\n'problem_repeats' = %i exceeds the build limit of %i, aborting program.\n",
                      p.problem_repeats, MAX_RUNS);
    if (std::strlen(values.output_prefix) > MAX_PREFIX_LENGTH)
        reject_script("\a\n'output_prefix' is longer than %i characters, aborting program.\n", MAX_PREFIX_LENGTH);
    if (find_method(stopping_methods(), p.stopping_method) == nullptr)
        reject_script("\a\n'stopping_method' = %i is not one of %i to %i, aborting program.\n", p.stopping_method,
                      stopping_methods().front().code, stopping_methods().back().code);
    if (values.parallel_evaluations > MAX_PARTICLES)
        reject_script("\a\n'parallel_evaluations' = %i exceeds the build limit of %i, aborting program.\n",
                      values.parallel_evaluations, MAX_PARTICLES);
    // Comes after the dimension limit, so a suite is not asked about more dimensions than the
    // program can hold.
    check_suite_settings(values);
    if (values.topology < 0 || values.topology > 4)
        reject_on_stderr("\n'topology' = %i is not one of 0 to 4, aborting program.\n", values.topology);
    // 0 passes this test; negative sizes alone are refused.
    if (values.neighbourhood_size < 0)
        reject_on_stderr("\n'neighbourhood_size' = %i is below 0, aborting program.\n", values.neighbourhood_size);
    // A ring's reach past P / 2 already takes in the whole swarm, and draws
    // past P only repeat informants: the particle limit bounds both.
    if (values.neighbourhood_size > MAX_PARTICLES)
        reject_on_stderr("\n'neighbourhood_size' = %i exceeds the build limit of %i, aborting program.\n",
                         values.neighbourhood_size, MAX_PARTICLES);
    check_velocity_rule_settings(values);
}

// Shows the problem as the run holds it: most values come from the record `p`, while the history
// switch, the velocity fraction and the verbose level come from the settings. Both bound arrays of
// the record need at least problem_dimensions elements.
void print_problemdata_screen(const settings& values, const problem_record& p) {
    if (values.verbose_level < 1) return;
    std::printf("\nProblem number                     = %i", p.problem_number);
    std::printf("\nProblem dimensions                 = %i", p.problem_dimensions);
    std::printf("\nProblem_repeats                    = %i", p.problem_repeats);
    std::printf("\nHistory_output                     = %i", values.history_output);
    std::printf("\nAmount_of_particles                = %i", p.amount_of_particles);
    std::printf("\nStopping_method                    = %i", p.stopping_method);
    std::printf("\nBounds_method                      = %i", p.bounds_method);
    std::printf("\nModification                       = %i", p.modification);
    std::printf("\nLimit_max_velocity                 = %i", p.limit_max_velocity);
    for (int d = 0; d < p.problem_dimensions; ++d) {
        // Dimensions are numbered from 1 on the screen and from 0 in the arrays.
        std::printf("\nDimension %i upperbound \t\t= %f", d + 1, p.upperbound[d]);
        std::printf("\nDimension %i lowerbound \t\t= %f", d + 1, p.lowerbound[d]);
    }
    std::printf("\n\nInitial velocity upperbound   = %f", p.initial_velocity);
    std::printf("\nFinal velocity lowerbound     = %f", p.final_velocity);
    std::printf("\nVelocity fraction             = %f", values.velocity_fraction);
    std::printf("\nProblem velocity change end   = %i", p.velocity_change_end);
    std::printf("\n\nInitial inertia upperbound    = %f", p.initial_inertia);
    std::printf("\nFinal inertia lowerbound      = %f", p.final_inertia);
    std::printf("\nInertia change end            = %i", p.inertia_change_end);
    std::printf("\n\nInitial lambda                = %f", p.initial_lambda);
    std::printf("\nFinal lambda                  = %f", p.final_lambda);
    std::printf("\nLambda change end             = %i", p.lambda_change_end);
    std::printf("\n\nProblem personal scaler       = %f", p.personal_scaler);
    std::printf("\nProblem group scaler          = %f", p.group_scaler);
    // %f shows six decimals, so a tolerance of 1e-9 appears as 0.000000 although the record holds
    // the full value.
    std::printf("\nProblem convergence tolerance = %f", p.tolerance);
    std::printf("\nMaximum function evaluations  = %i", p.max_function_evaluations);
    std::printf("\n\nFor information purposes only");
    std::printf("\nProblem solution              = %f", p.solution_value);
    // Each line above starts with its newline instead of ending with one, so the last line is
    // closed here.
    std::printf("\n");
}

}  // namespace pso
