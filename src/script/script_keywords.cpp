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

// Where a keyword's value goes: a member of `settings` of the keyword's
// type, which gives its type letter ("i", "f", "s") and its conversion.
using keyword_member = std::variant<int settings::*, double settings::*, name_string settings::*>;

constexpr const char* type_letter(const keyword_member& member) {
    constexpr const char* letters[] = {"i", "f", "s"};
    return letters[member.index()];
}

template <typename... Forms>
struct overloaded : Forms... {
    using Forms::operator()...;
};
// Spelled out: clang before 17 deduces no aggregate's arguments by itself.
template <typename... Forms>
overloaded(Forms...) -> overloaded<Forms...>;

// `example` is the value --template writes, `meaning` its comment line.
struct script_keyword {
    const char* keyword;
    keyword_member member;
    const char* example;
    const char* meaning;
};

// Reading order: the first keyword missing from the script is the one reported.
const script_keyword script_keywords[] = {
    {"history_output", &settings::history_output, "1",
     "1 writes the history file and the best, converged and unconverged history copies"},
    {"split_history_output", &settings::split_history_output, "0",
     "1 also copies each repeat's history into the converged or unconverged history file (needs history_output 1)"},
    {"distance_output", &settings::distance_output, "0",
     "kept for older scripts: the distance file is always created and stays empty"},
    {"verbose_level", &settings::verbose_level, "1",
     "1 or more echoes each problem's parameters on the console, 0 none"},
    {"parameter_output", &settings::parameter_output, "0",
     "1 writes the parameter trace: start positions and the swarm best position per iteration"},
    {"first_problem", &settings::first_problem, "1",
     "first problem of the run: 1 to 20 built in, 21 your evaluator (--check lists them)"},
    {"last_problem", &settings::last_problem, "1",
     "last problem of the run, inclusive (14 runs the classic problems 1 to 14)"},
    {"problem_repeats", &settings::problem_repeats, "10",
     "independent repeats of each problem, at most 1000"},
    {"problem_dimensions", &settings::problem_dimensions, "2",
     "number of design variables, at most 200 in lockstep_pso and 1000 in freerun_pso; every catalogue problem sets its own"},
    {"amount_of_particles", &settings::amount_of_particles, "20",
     "swarm size, 1 to 500"},
    {"stopping_method", &settings::stopping_method, "1",
     "1 absolute tolerance, 2 inertia at or below inertia_stop, 3 no improvement for no_improvement_stop iterations, 4 evaluation budget; "
     "under 1 to 3 the budget still ends a repeat, as not converged"},
    {"position_initialization_method", &settings::position_initialization_method, "1",
     "1 uniform random, 2 Latin hypercube, 3 from posinit_filename (freerun_pso always places uniformly)"},
    {"posinit_filename", &settings::posinit_filename, "positions.txt",
     "start positions for method 3: one line per particle, coordinates separated by commas, each a finite number"},
    {"bounds_method", &settings::bounds_method, "3",
     "1 no bounds, 2 respawn a coordinate that leaves its bounds, 3 bounce back, 5 confinement (the bound, and the velocity times "
     "-0.5); other values: the particles never move"},
    {"modification", &settings::modification, "1",
     "0 standard (inertia 1 after the first iteration), 1 linear inertia reduction, 2 constriction factor, 3 reduce inertia and "
     "velocity limit by a factor after a wait without improvement, 4 by a step"},
    {"limit_max_velocity", &settings::limit_max_velocity, "1",
     "1 clamps every velocity component to the swarm's velocity limit"},
    {"tolerance", &settings::tolerance, "0.001",
     "convergence tolerance; every catalogue problem sets its own"},
    {"tolerance_method", &settings::tolerance_method, "1",
     "1 absolute tolerance, 2 percent of the optimum value (problems 20 and 21 always use 1); other values stop the run"},
    {"max_function_evaluations", &settings::max_function_evaluations, "20000",
     "evaluation budget of a repeat, tested after every iteration (lockstep_pso) or particle step (freerun_pso)"},
    {"no_improvement_stop", &settings::no_improvement_stop, "200",
     "iterations without improvement that end a repeat under stopping method 3"},
    {"no_improvement_tolerance", &settings::no_improvement_tolerance, "0.000001",
     "margin by which the swarm best must improve to count as an improvement"},
    {"allowable_infeasability", &settings::allowable_infeasability, "0.1",
     "normalized infeasibility a particle may have before it counts as violating the constraints"},
    {"initial_velocity", &settings::initial_velocity, "1.0",
     "with final_velocity, the span whose fraction is modification 4's velocity-limit step"},
    {"final_velocity", &settings::final_velocity, "0.0",
     "second term of that span"},
    {"velocity_change_end", &settings::velocity_change_end, "100",
     "read and echoed only"},
    {"velocity_fraction", &settings::velocity_fraction, "0.5",
     "fraction of each dimension's range used for start velocities and the velocity limit"},
    {"initial_inertia", &settings::initial_inertia, "0.9",
     "inertia of every particle at the start of a repeat"},
    {"final_inertia", &settings::final_inertia, "0.4",
     "end value of the linear inertia schedule (modification 1)"},
    {"inertia_change_end", &settings::inertia_change_end, "20000",
     "evaluation count at which the linear schedule reaches final_inertia"},
    {"inertia_stop", &settings::inertia_stop, "0.5",
     "inertia of particle 0 at or below which stopping method 2 ends a repeat"},
    {"wait_for_improvement", &settings::wait_for_improvement, "10",
     "iterations without improvement before modifications 3 and 4 reduce"},
    {"inertia_reduction_fraction", &settings::inertia_reduction_fraction, "0.1",
     "size of an inertia reduction"},
    {"velocity_reduction_fraction", &settings::velocity_reduction_fraction, "0.1",
     "size of a velocity-limit reduction"},
    {"velocity_stop", &settings::velocity_stop, "0.001",
     "read only"},
    {"initial_lambda", &settings::initial_lambda, "1.0",
     "read and echoed only"},
    {"final_lambda", &settings::final_lambda, "0.5",
     "read and echoed only"},
    {"lambda_change_end", &settings::lambda_change_end, "100",
     "read and echoed only"},
    {"personal_scaler", &settings::personal_scaler, "2.0",
     "weight of the pull towards the particle's own best position"},
    {"group_scaler", &settings::group_scaler, "2.0",
     "weight of the pull towards the swarm best position"},
    {"use_craziness", &settings::use_craziness, "0",
     "1 draws all velocities afresh every craziness_period + 1 iterations"},
    {"craziness_period", &settings::craziness_period, "10",
     "period of those restarts"},
    {"random_seed", &settings::random_seed, "1234",
     "seed of the run's one random sequence"},
    {"output_prefix", &settings::output_prefix, "run",
     "prefix of every output file name, at most 59 characters"},
    {"use_external_bounds_file", &settings::use_external_bounds_file, "0",
     "1: problem 21 takes its dimensions and bounds from bounds_filename"},
    {"bounds_filename", &settings::bounds_filename, "bounds.txt",
     "problem 21's bounds: one 'lower upper' line per dimension"},
    {"executable_filename", &settings::executable_filename, "sh evaluator.sh",
     "problem 21: the command that scores design_vectorN.txt into result_fitnessN.txt, run through /bin/sh"},
};

// Keywords a script may leave out: scripts written before they existed run
// as they did then. `settle` runs after a value was read; `example` and
// `meaning` are as above, the example being the value a script without the
// keyword runs with.
struct optional_keyword {
    const char* keyword;
    keyword_member member;
    void (*settle)(settings&);
    const char* example;
    const char* meaning;
};

const optional_keyword optional_keywords[] = {
    // Fewer than one evaluator at a time means one.
    {"parallel_evaluations", &settings::parallel_evaluations,
     [](settings& s) { s.parallel_evaluations = s.parallel_evaluations < 1 ? 1 : s.parallel_evaluations; }, "1",
     "lockstep_pso: threads for the swarm's evaluations, or evaluator commands at once for problem 21 (below 1 counts as 1, "
     "at most 500); the output is the same for every value, and freerun_pso evaluates one particle at a time"},
    // Seconds an evaluator may run; at most 0 means no limit.
    {"evaluator_timeout", &settings::evaluator_timeout, nullptr, "0",
     "problem 21: seconds an evaluator command may run before it counts as failed; at most 0: no limit"},
    // Fewer than none means none.
    {"evaluator_retries", &settings::evaluator_retries,
     [](settings& s) { s.evaluator_retries = s.evaluator_retries < 0 ? 0 : s.evaluator_retries; }, "0",
     "problem 21: times a failed evaluation is run again before the run stops; below 0 counts as 0"},
    // 1: persistent workers; anything else: the exchange files.
    {"evaluator_protocol", &settings::evaluator_protocol,
     [](settings& s) { s.evaluator_protocol = s.evaluator_protocol == 1 ? 1 : 0; }, "0",
     "problem 21: 1 keeps parallel_evaluations workers that answer a design vector line with a value line over pipes; "
     "other values: the exchange files"},
    // nan stands for none; minus infinity is no value an evaluation can take.
    {"evaluator_failure_value", &settings::evaluator_failure_value,
     [](settings& s) {
         s.use_failure_value = !std::isnan(s.evaluator_failure_value) && s.evaluator_failure_value != -HUGE_VAL;
     },
     "nan", "problem 21: the value of an evaluation still failing after its retries (1e30, say); nan: it stops the run"},
    // A journal of problem 21's evaluations, from which a run started again resumes.
    {"evaluation_journal", &settings::evaluation_journal, nullptr, "\"\"",
     "problem 21: a file that records every evaluation, so that a run started again replays them; empty: none"},
    // 0: the bench's catalogue; 1: the BBOB functions, in the script's
    // dimension and in this instance.
    {"problem_suite", &settings::problem_suite, nullptr, "0",
     "0 the catalogue's problems; 1 the 24 BBOB functions (problem numbers are function ids, any problem_dimensions from 2); "
     "other values stop the run"},
    {"problem_instance", &settings::problem_instance, nullptr, "1",
     "problem_suite 1: the BBOB instance (1 and up), which fixes each function's optimum and rotations"},
    // 0 global best, 1 ring, 2 von Neumann, 3 adaptive random.
    {"topology", &settings::topology, nullptr, "0",
     "who steers whom: 0 the global best, 1 ring, 2 von Neumann, 3 adaptive random, 4 adaptive random links of the 2011 standard; "
     "other values stop the run"},
    // The ring's reach (default 1) or the adaptive informant draws (default 3).
    {"neighbourhood_size", &settings::neighbourhood_size, [](settings& s) { s.neighbourhood_size_given = true; }, "1",
     "topology 1: the ring's reach k; topologies 3 and 4: the informant draws K per particle (4: each link has probability 1 - (1 - 1/P)^K); left out, k is 1 and K is 3 (this line sets both); below 0 or above 500 stops the run"},
    // 1: PREFIX.diversity, the swarm's spread after every iteration or sweep.
    {"diversity_output", &settings::diversity_output, nullptr, "0",
     "1: PREFIX.diversity, the swarm's spread after every iteration (sweep in freerun_pso)"},
    // The run's data for the field's tools, written as the run goes.
    {"coco_output", &settings::coco_output, nullptr, "0",
     "1: PREFIX-coco/NAME/, the run in COCO's bbob format for cocopp (each repeat a run)"},
    {"ioh_output", &settings::ioh_output, nullptr, "0",
     "1: PREFIX-ioh/NAME/, the run in IOHprofiler's format for IOHanalyzer and iohinspector"},
    {"algorithm_name", &settings::algorithm_name, nullptr, "\"\"",
     "the algorithm's name NAME in those data sets; empty: the output prefix's file name"},
    // nan stands for an optimum nobody knows.
    {"problem_21_optimum", &settings::problem_21_optimum, nullptr, "nan",
     "problem 21's optimum, so that its logs hold f - optimum; nan: the values as they are"},
    // 1: every record synced as it is written, not only after each batch.
    {"evaluation_journal_sync", &settings::evaluation_journal_sync, nullptr, "0",
     "problem 21: 1 syncs the evaluation journal to the disk after every evaluation; otherwise after every batch"},
    // 0 the classic update; 1 to 4 the rules of velocity_rules.cpp.
    {"velocity_rule", &settings::velocity_rule, nullptr, "0",
     "0 classic (modification picks its form), 1 SPSO 2011, 2 fully informed (FIPS), 3 bare bones, 4 bare bones keeping p half the time; other values stop the run"},
    {"spso_w", &settings::spso_w, nullptr, "0.721347520444482",
     "velocity_rule 1: the inertia weight w; left out, 1 / (2 ln 2); not a finite number stops the run"},
    {"spso_c", &settings::spso_c, nullptr, "1.193147180559945",
     "velocity_rule 1: the pull c towards the personal and the informants' best; left out, 1/2 + ln 2; not a finite number "
     "stops the run"},
    {"spso_radius", &settings::spso_radius, nullptr, "0",
     "velocity_rule 1: 0 draws the distance from the centre as U(0,1) R (the standard), 1 as U(0,1)^(1/D) R, uniform in the ball; other values stop the run"},
    {"fips_phi", &settings::fips_phi, nullptr, "4.1",
     "velocity_rule 2: phi, above 4; the pulls are U(0, phi / K) and the constriction coefficient is that of phi"},
    // 1: PREFIX.repeats, what each repeat achieved and which rule ended it.
    {"repeats_output", &settings::repeats_output, nullptr, "0",
     "1: PREFIX.repeats, a line per repeat: program, version, problem, repeat, evaluations, best value, converged, "
     "the stopping rule that ended it"},
};

// Stores `value` into the member of `values` that `member` names; false,
// leaving it as it was, for a string longer than its member holds.
bool store(settings& values, const keyword_member& member, std::string_view value) {
    return std::visit(overloaded{
                          [&](int settings::*m) { return (values.*m = integer_value(value), true); },
                          [&](double settings::*m) { return (values.*m = real_value(value), true); },
                          [&](name_string settings::*m) {
                              const std::string_view text = string_value(value);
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
    const auto stop = [&](reading_stop why, const char* keyword) {
        reading.stop = why;
        reading.keyword = keyword;
        return reading;
    };
    for (const script_keyword& entry : script_keywords) {
        const std::string_view* value = entries.find(entry.keyword);
        if (value == nullptr) return stop(reading_stop::missing, entry.keyword);
        if (!store(reading.values, entry.member, *value)) return stop(reading_stop::too_long, entry.keyword);
        ++reading.keywords_read;
    }
    for (const optional_keyword& entry : optional_keywords) {
        if (const std::string_view* value = entries.find(entry.keyword)) {
            if (!store(reading.values, entry.member, *value)) return stop(reading_stop::too_long, entry.keyword);
            if (entry.settle != nullptr) entry.settle(reading.values);
        }
        ++reading.keywords_read;
    }
    return reading;
}

settings read_inputfile(std::FILE* script) {
    settings_reading reading;
    {
        // Gone before a refusal ends the process by exit().
        const std::string text = read_script_text(script);
        reading = read_settings(text);
    }
    const settings& values = reading.values;
    // Printed once the reading came to it, with the value it then held.
    if (reading.keywords_read >= find_keyword("tolerance_method").first)
        std::printf("\ntolerance_method = %i.\n", values.tolerance_method);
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
    if (!running_program().evaluates_side_by_side && values.parallel_evaluations > 1)
        std::fprintf(stderr, "\n%s evaluates one particle at a time: 'parallel_evaluations' = %i has no effect\n",
                     running_program().name, values.parallel_evaluations);
    return values;
}

std::vector<keyword_description> known_keywords() {
    std::vector<keyword_description> known;
    for (const script_keyword& entry : script_keywords)
        known.push_back({entry.keyword, type_letter(entry.member), true, entry.example, entry.meaning});
    for (const optional_keyword& entry : optional_keywords)
        known.push_back({entry.keyword, type_letter(entry.member), false, entry.example, entry.meaning});
    return known;
}

const int* int_setting(const settings& values, std::string_view keyword) {
    const keyword_member* member = find_keyword(keyword).second;
    const auto* m = member != nullptr ? std::get_if<int settings::*>(member) : nullptr;
    return m != nullptr ? &(values.**m) : nullptr;
}

namespace {

template <typename... Args>
[[noreturn]] void reject_script(const char* format, Args... args) {
    std::printf(format, args...);
    std::exit(1);
}

template <typename... Args>
[[noreturn]] void reject_on_stderr(const char* format, Args... args) {
    std::fflush(stdout);
    std::fprintf(stderr, format, args...);
    std::exit(1);
}

// The codes of the suite table, as "0 (the catalogue) or 1 (BBOB)"; a suite
// built for the script's dimensions and instance judges them itself. The
// messages are copied out of their strings before the exit, so that no
// allocation is live when the process ends.
void check_suite_settings(const settings& values) {
    char message[512];
    const suite* chosen = find_suite(values.problem_suite);
    if (chosen == nullptr) {
        {
            std::string codes;
            const std::span<const suite_row> table = suite_table();
            for (std::size_t i = 0; i < table.size(); ++i) {
                if (i > 0) codes += i + 1 == table.size() ? " or " : ", ";
                codes += std::to_string(table[i].code) + " (" + table[i].problems.label() + ")";
            }
            std::snprintf(message, sizeof message, "%s", codes.c_str());
        }
        reject_on_stderr("\n'problem_suite' = %i is not %s, aborting program.\n", values.problem_suite, message);
    }
    {
        const std::string fault = chosen->settings_fault(values.problem_dimensions, values.problem_instance);
        if (fault.empty()) return;
        std::snprintf(message, sizeof message, "%s", fault.c_str());
    }
    reject_on_stderr("%s", message);
}

// The rule's parameters are checked only under the rule that reads them.
void check_velocity_rule_settings(const settings& values) {
    const int velocity_rule = values.velocity_rule;
    const int last = static_cast<int>(velocity_rules().size()) - 1;
    if (find_velocity_rule(velocity_rule) == nullptr)
        reject_on_stderr("\n'velocity_rule' = %i is not one of 0 to %i, aborting program.\n", velocity_rule, last);
    if (velocity_rule == 1) {
        if (!std::isfinite(values.spso_w))
            reject_on_stderr("\n'spso_w' = %g is not a finite number, aborting program.\n", values.spso_w);
        if (!std::isfinite(values.spso_c))
            reject_on_stderr("\n'spso_c' = %g is not a finite number, aborting program.\n", values.spso_c);
        if (values.spso_radius != 0 && values.spso_radius != 1)
            reject_on_stderr("\n'spso_radius' = %i is not 0 or 1, aborting program.\n", values.spso_radius);
    }
    // At phi 4 or below the constriction coefficient is 1 or not a number.
    if (velocity_rule == 2 && !(values.fips_phi > 4 && std::isfinite(values.fips_phi)))
        reject_on_stderr("\n'fips_phi' = %g is not above 4, aborting program.\n", values.fips_phi);
}

}  // namespace

void check_script_limits(const settings& values) {
    const settings& p = values;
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
    check_suite_settings(values);
    if (values.topology < 0 || values.topology > 4)
        reject_on_stderr("\n'topology' = %i is not one of 0 to 4, aborting program.\n", values.topology);
    if (values.neighbourhood_size < 0)
        reject_on_stderr("\n'neighbourhood_size' = %i is below 0, aborting program.\n", values.neighbourhood_size);
    // A ring's reach past P / 2 already takes in the whole swarm, and draws
    // past P only repeat informants: the particle limit bounds both.
    if (values.neighbourhood_size > MAX_PARTICLES)
        reject_on_stderr("\n'neighbourhood_size' = %i exceeds the build limit of %i, aborting program.\n",
                         values.neighbourhood_size, MAX_PARTICLES);
    check_velocity_rule_settings(values);
}

void print_problemdata_screen() {
    if (verbose_level < 1) return;
    const problem_record& p = problem_data;
    std::printf("\nProblem number                     = %i", p.problem_number);
    std::printf("\nProblem dimensions                 = %i", p.problem_dimensions);
    std::printf("\nProblem_repeats                    = %i", p.problem_repeats);
    std::printf("\nHistory_output                     = %i", history_output);
    std::printf("\nAmount_of_particles                = %i", p.amount_of_particles);
    std::printf("\nStopping_method                    = %i", p.stopping_method);
    std::printf("\nBounds_method                      = %i", p.bounds_method);
    std::printf("\nModification                       = %i", p.modification);
    std::printf("\nLimit_max_velocity                 = %i", p.limit_max_velocity);
    for (int d = 0; d < p.problem_dimensions; ++d) {
        std::printf("\nDimension %i upperbound \t\t= %f", d + 1, p.upperbound[d]);
        std::printf("\nDimension %i lowerbound \t\t= %f", d + 1, p.lowerbound[d]);
    }
    std::printf("\n\nInitial velocity upperbound   = %f", p.initial_velocity);
    std::printf("\nFinal velocity lowerbound     = %f", p.final_velocity);
    std::printf("\nVelocity fraction             = %f", velocity_fraction);
    std::printf("\nProblem velocity change end   = %i", p.velocity_change_end);
    std::printf("\n\nInitial inertia upperbound    = %f", p.initial_inertia);
    std::printf("\nFinal inertia lowerbound      = %f", p.final_inertia);
    std::printf("\nInertia change end            = %i", p.inertia_change_end);
    std::printf("\n\nInitial lambda                = %f", p.initial_lambda);
    std::printf("\nFinal lambda                  = %f", p.final_lambda);
    std::printf("\nLambda change end             = %i", p.lambda_change_end);
    std::printf("\n\nProblem personal scaler       = %f", p.personal_scaler);
    std::printf("\nProblem group scaler          = %f", p.group_scaler);
    std::printf("\nProblem convergence tolerance = %f", p.tolerance);
    std::printf("\nMaximum function evaluations  = %i", p.max_function_evaluations);
    std::printf("\n\nFor information purposes only");
    std::printf("\nProblem solution              = %f", p.solution_value);
    std::printf("\n");
}

}  // namespace pso
