#include "script/script_keywords.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/records.h"
#include "script/keyword_reader.h"

namespace pso {

namespace {

struct script_keyword {
    const char* keyword;
    const char* type;
    void* destination;
};

// Reading order: the first keyword missing from the script is the one reported.
const script_keyword script_keywords[] = {
    {"history_output", "i", &history_output},
    {"split_history_output", "i", &split_history_output},
    {"distance_output", "i", &distance_output},
    {"verbose_level", "i", &verbose_level},
    {"parameter_output", "i", &parameter_output},
    {"first_problem", "i", &first_problem},
    {"last_problem", "i", &last_problem},
    {"problem_repeats", "i", &problem_data.problem_repeats},
    {"problem_dimensions", "i", &problem_data.problem_dimensions},
    {"amount_of_particles", "i", &problem_data.amount_of_particles},
    {"stopping_method", "i", &problem_data.stopping_method},
    {"position_initialization_method", "i", &problem_data.position_initialization_method},
    {"posinit_filename", "s", posinit_filename},
    {"bounds_method", "i", &problem_data.bounds_method},
    {"modification", "i", &problem_data.modification},
    {"limit_max_velocity", "i", &problem_data.limit_max_velocity},
    {"tolerance", "f", &problem_data.tolerance},
    {"tolerance_method", "i", &problem_data.tolerance_method},
    {"max_function_evaluations", "i", &problem_data.max_function_evaluations},
    {"no_improvement_stop", "i", &problem_data.no_improvement_stop},
    {"no_improvement_tolerance", "f", &problem_data.no_improvement_tolerance},
    {"allowable_infeasability", "f", &problem_data.allowable_infeasability},
    {"initial_velocity", "f", &problem_data.initial_velocity},
    {"final_velocity", "f", &problem_data.final_velocity},
    {"velocity_change_end", "i", &problem_data.velocity_change_end},
    {"velocity_fraction", "f", &velocity_fraction},
    {"initial_inertia", "f", &problem_data.initial_inertia},
    {"final_inertia", "f", &problem_data.final_inertia},
    {"inertia_change_end", "i", &problem_data.inertia_change_end},
    {"inertia_stop", "f", &problem_data.inertia_stop},
    {"wait_for_improvement", "i", &problem_data.wait_for_improvement},
    {"inertia_reduction_fraction", "f", &problem_data.inertia_reduction_fraction},
    {"velocity_reduction_fraction", "f", &problem_data.velocity_reduction_fraction},
    {"velocity_stop", "f", &problem_data.velocity_stop},
    {"initial_lambda", "f", &problem_data.initial_lambda},
    {"final_lambda", "f", &problem_data.final_lambda},
    {"lambda_change_end", "i", &problem_data.lambda_change_end},
    {"personal_scaler", "f", &problem_data.personal_scaler},
    {"group_scaler", "f", &problem_data.group_scaler},
    {"use_craziness", "i", &use_craziness},
    {"craziness_period", "i", &craziness_period},
    {"random_seed", "i", &random_seed},
    {"output_prefix", "s", output_prefix},
    {"use_external_bounds_file", "i", &use_external_bounds_file},
    {"bounds_filename", "s", bounds_filename},
    {"executable_filename", "s", executable_filename},
};

// Keywords a script may leave out: scripts written before they existed run
// as they did then. `settle` runs after a value was read.
struct optional_keyword {
    const char* keyword;
    const char* type;
    void* destination;
    void (*settle)();
};

const optional_keyword optional_keywords[] = {
    // Fewer than one evaluator at a time means one.
    {"parallel_evaluations", "i", &parallel_evaluations,
     [] { parallel_evaluations = parallel_evaluations < 1 ? 1 : parallel_evaluations; }},
    // Seconds an evaluator may run; at most 0 means no limit.
    {"evaluator_timeout", "f", &evaluator_timeout, nullptr},
    // Fewer than none means none.
    {"evaluator_retries", "i", &evaluator_retries,
     [] { evaluator_retries = evaluator_retries < 0 ? 0 : evaluator_retries; }},
    // 1: persistent workers; anything else: the exchange files.
    {"evaluator_protocol", "i", &evaluator_protocol,
     [] { evaluator_protocol = evaluator_protocol == 1 ? 1 : 0; }},
    // NaN and minus infinity are no value an evaluation can take.
    {"evaluator_failure_value", "f", &evaluator_failure_value,
     [] {
         use_failure_value = !std::isnan(evaluator_failure_value) && evaluator_failure_value != -HUGE_VAL;
         if (use_failure_value == 0)
             std::fprintf(stderr, "\n'evaluator_failure_value' = %g is not a value: a failed evaluation ends the run\n",
                          evaluator_failure_value);
     }},
};

// A string value can be as long as the reader's longest line; it lands here
// first so that an overlong one is reported instead of overflowing its name.
char string_scratch[10000];

}  // namespace

void read_inputfile(std::FILE* script) {
    for (const script_keyword& entry : script_keywords) {
        const bool is_string = std::strcmp(entry.type, "s") == 0;
        std::rewind(script);
        const int found =
            read_script(script, entry.keyword, entry.type, {is_string ? string_scratch : entry.destination});
        if (entry.destination == &problem_data.tolerance_method)
            std::printf("\ntolerance_method = %i.\n", problem_data.tolerance_method);
        if (found == -1) {
            std::printf("\n'%s' entry not found in script file, aborting program.\n", entry.keyword);
            std::exit(1);
        }
        if (is_string) {
            if (std::strlen(string_scratch) > NAME_LENGTH - 1) {
                std::printf("\a\n'%s' entry is longer than %i characters, aborting program.\n", entry.keyword,
                            NAME_LENGTH - 1);
                std::exit(1);
            }
            std::strcpy(static_cast<char*>(entry.destination), string_scratch);
        }
    }

    for (const optional_keyword& entry : optional_keywords) {
        std::rewind(script);
        if (read_script(script, entry.keyword, entry.type, {entry.destination}) == 1 && entry.settle != nullptr)
            entry.settle();
    }
    if (!lockstep && parallel_evaluations > 1)
        std::fprintf(stderr, "\nfreerun_pso evaluates one particle at a time: 'parallel_evaluations' = %i has no effect\n",
                     parallel_evaluations);
}

std::vector<keyword_description> known_keywords() {
    std::vector<keyword_description> known;
    for (const script_keyword& entry : script_keywords) known.push_back({entry.keyword, entry.type, true});
    for (const optional_keyword& entry : optional_keywords) known.push_back({entry.keyword, entry.type, false});
    return known;
}

namespace {

template <typename... Args>
[[noreturn]] void reject_script(const char* format, Args... args) {
    std::printf(format, args...);
    std::exit(1);
}

}  // namespace

void check_script_limits() {
    const problem_record& p = problem_data;
    if (p.problem_dimensions > MAX_DIMENSIONS)
        reject_script("\a\n'problem_dimensions' = %i exceeds the build limit of %i, aborting program.\n",
                      p.problem_dimensions, MAX_DIMENSIONS);
    if (p.amount_of_particles > MAX_PARTICLES)
        reject_script("\a\n'amount_of_particles' = %i exceeds the build limit of %i, aborting program.\n",
                      p.amount_of_particles, MAX_PARTICLES);
    if (p.amount_of_particles < 1)
        reject_script("\a\n'amount_of_particles' = %i is below 1, aborting program.\n", p.amount_of_particles);
    if (p.problem_repeats > MAX_RUNS)
        reject_script("\a\n'problem_repeats' = %i exceeds the build limit of %i, aborting program.\n",
                      p.problem_repeats, MAX_RUNS);
    if (std::strlen(output_prefix) > MAX_PREFIX_LENGTH)
        reject_script("\a\n'output_prefix' is longer than %i characters, aborting program.\n", MAX_PREFIX_LENGTH);
    if (p.stopping_method < 1 || p.stopping_method > 4)
        reject_script("\a\n'stopping_method' = %i is not one of 1 to 4, aborting program.\n", p.stopping_method);
    if (parallel_evaluations > MAX_PARTICLES)
        reject_script("\a\n'parallel_evaluations' = %i exceeds the build limit of %i, aborting program.\n",
                      parallel_evaluations, MAX_PARTICLES);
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
