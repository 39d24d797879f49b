#include "script/script_keywords.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "problems/suite.h"
#include "run/field_logs.h"
#include "run/method_codes.h"
#include "run/output_files.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "run/repeats_log.h"
#include "script/diagnostics.h"
#include "script/keyword_reader.h"
#include "swarm/velocity_rule.h"

namespace pso {

namespace {

// `example` is the value --template writes, `meaning` its comment line.
struct script_keyword {
    const char* keyword;
    const char* type;
    void* destination;
    const char* example;
    const char* meaning;
};

// Reading order: the first keyword missing from the script is the one reported.
const script_keyword script_keywords[] = {
    {"history_output", "i", &history_output, "1",
     "1 writes the history file and the best, converged and unconverged history copies"},
    {"split_history_output", "i", &split_history_output, "0",
     "1 also copies each repeat's history into the converged or unconverged history file (needs history_output 1)"},
    {"distance_output", "i", &distance_output, "0",
     "kept for older scripts: the distance file is always created and stays empty"},
    {"verbose_level", "i", &verbose_level, "1",
     "1 or more echoes each problem's parameters on the console, 0 none"},
    {"parameter_output", "i", &parameter_output, "0",
     "1 writes the parameter trace: start positions and the swarm best position per iteration"},
    {"first_problem", "i", &first_problem, "1",
     "first problem of the run: 1 to 20 built in, 21 your evaluator (--check lists them)"},
    {"last_problem", "i", &last_problem, "1",
     "last problem of the run, inclusive (14 runs the classic problems 1 to 14)"},
    {"problem_repeats", "i", &problem_data.problem_repeats, "10",
     "independent repeats of each problem, at most 1000"},
    {"problem_dimensions", "i", &problem_data.problem_dimensions, "2",
     "number of design variables, at most 200 in lockstep_pso and 1000 in freerun_pso; every catalogue problem sets its own"},
    {"amount_of_particles", "i", &problem_data.amount_of_particles, "20",
     "swarm size, 1 to 500"},
    {"stopping_method", "i", &problem_data.stopping_method, "1",
     "1 absolute tolerance, 2 inertia at or below inertia_stop, 3 no improvement for no_improvement_stop iterations, 4 evaluation budget; "
     "under 1 to 3 the budget still ends a repeat, as not converged"},
    {"position_initialization_method", "i", &problem_data.position_initialization_method, "1",
     "1 uniform random, 2 Latin hypercube, 3 from posinit_filename (freerun_pso always places uniformly)"},
    {"posinit_filename", "s", posinit_filename, "positions.txt",
     "start positions for method 3: one line per particle, coordinates separated by commas, each a finite number"},
    {"bounds_method", "i", &problem_data.bounds_method, "3",
     "1 no bounds, 2 respawn a coordinate that leaves its bounds, 3 bounce back, 5 confinement (the bound, and the velocity times "
     "-0.5); other values: the particles never move"},
    {"modification", "i", &problem_data.modification, "1",
     "0 standard (inertia 1 after the first iteration), 1 linear inertia reduction, 2 constriction factor, 3 reduce inertia and "
     "velocity limit by a factor after a wait without improvement, 4 by a step"},
    {"limit_max_velocity", "i", &problem_data.limit_max_velocity, "1",
     "1 clamps every velocity component to the swarm's velocity limit"},
    {"tolerance", "f", &problem_data.tolerance, "0.001",
     "convergence tolerance; every catalogue problem sets its own"},
    {"tolerance_method", "i", &problem_data.tolerance_method, "1",
     "1 absolute tolerance, 2 percent of the optimum value (problems 20 and 21 always use 1); other values stop the run"},
    {"max_function_evaluations", "i", &problem_data.max_function_evaluations, "20000",
     "evaluation budget of a repeat, tested after every iteration (lockstep_pso) or particle step (freerun_pso)"},
    {"no_improvement_stop", "i", &problem_data.no_improvement_stop, "200",
     "iterations without improvement that end a repeat under stopping method 3"},
    {"no_improvement_tolerance", "f", &problem_data.no_improvement_tolerance, "0.000001",
     "margin by which the swarm best must improve to count as an improvement"},
    {"allowable_infeasability", "f", &problem_data.allowable_infeasability, "0.1",
     "normalized infeasibility a particle may have before it counts as violating the constraints"},
    {"initial_velocity", "f", &problem_data.initial_velocity, "1.0",
     "with final_velocity, the span whose fraction is modification 4's velocity-limit step"},
    {"final_velocity", "f", &problem_data.final_velocity, "0.0",
     "second term of that span"},
    {"velocity_change_end", "i", &problem_data.velocity_change_end, "100",
     "read and echoed only"},
    {"velocity_fraction", "f", &velocity_fraction, "0.5",
     "fraction of each dimension's range used for start velocities and the velocity limit"},
    {"initial_inertia", "f", &problem_data.initial_inertia, "0.9",
     "inertia of every particle at the start of a repeat"},
    {"final_inertia", "f", &problem_data.final_inertia, "0.4",
     "end value of the linear inertia schedule (modification 1)"},
    {"inertia_change_end", "i", &problem_data.inertia_change_end, "20000",
     "evaluation count at which the linear schedule reaches final_inertia"},
    {"inertia_stop", "f", &problem_data.inertia_stop, "0.5",
     "inertia of particle 0 at or below which stopping method 2 ends a repeat"},
    {"wait_for_improvement", "i", &problem_data.wait_for_improvement, "10",
     "iterations without improvement before modifications 3 and 4 reduce"},
    {"inertia_reduction_fraction", "f", &problem_data.inertia_reduction_fraction, "0.1",
     "size of an inertia reduction"},
    {"velocity_reduction_fraction", "f", &problem_data.velocity_reduction_fraction, "0.1",
     "size of a velocity-limit reduction"},
    {"velocity_stop", "f", &problem_data.velocity_stop, "0.001",
     "read only"},
    {"initial_lambda", "f", &problem_data.initial_lambda, "1.0",
     "read and echoed only"},
    {"final_lambda", "f", &problem_data.final_lambda, "0.5",
     "read and echoed only"},
    {"lambda_change_end", "i", &problem_data.lambda_change_end, "100",
     "read and echoed only"},
    {"personal_scaler", "f", &problem_data.personal_scaler, "2.0",
     "weight of the pull towards the particle's own best position"},
    {"group_scaler", "f", &problem_data.group_scaler, "2.0",
     "weight of the pull towards the swarm best position"},
    {"use_craziness", "i", &use_craziness, "0",
     "1 draws all velocities afresh every craziness_period + 1 iterations"},
    {"craziness_period", "i", &craziness_period, "10",
     "period of those restarts"},
    {"random_seed", "i", &random_seed, "1234",
     "seed of the run's one random sequence"},
    {"output_prefix", "s", output_prefix, "run",
     "prefix of every output file name, at most 59 characters"},
    {"use_external_bounds_file", "i", &use_external_bounds_file, "0",
     "1: problem 21 takes its dimensions and bounds from bounds_filename"},
    {"bounds_filename", "s", bounds_filename, "bounds.txt",
     "problem 21's bounds: one 'lower upper' line per dimension"},
    {"executable_filename", "s", executable_filename, "sh evaluator.sh",
     "problem 21: the command that scores design_vectorN.txt into result_fitnessN.txt, run through /bin/sh"},
};

// Keywords a script may leave out: scripts written before they existed run
// as they did then. `settle` runs after a value was read; `example` and
// `meaning` are as above, the example being the value a script without the
// keyword runs with.
struct optional_keyword {
    const char* keyword;
    const char* type;
    void* destination;
    void (*settle)();
    const char* example;
    const char* meaning;
};

const optional_keyword optional_keywords[] = {
    // Fewer than one evaluator at a time means one.
    {"parallel_evaluations", "i", &parallel_evaluations,
     [] { parallel_evaluations = parallel_evaluations < 1 ? 1 : parallel_evaluations; }, "1",
     "lockstep_pso: threads for the swarm's evaluations, or evaluator commands at once for problem 21 (below 1 counts as 1, "
     "at most 500); the output is the same for every value, and freerun_pso evaluates one particle at a time"},
    // Seconds an evaluator may run; at most 0 means no limit.
    {"evaluator_timeout", "f", &evaluator_timeout, nullptr, "0",
     "problem 21: seconds an evaluator command may run before it counts as failed; at most 0: no limit"},
    // Fewer than none means none.
    {"evaluator_retries", "i", &evaluator_retries,
     [] { evaluator_retries = evaluator_retries < 0 ? 0 : evaluator_retries; }, "0",
     "problem 21: times a failed evaluation is run again before the run stops; below 0 counts as 0"},
    // 1: persistent workers; anything else: the exchange files.
    {"evaluator_protocol", "i", &evaluator_protocol, [] { evaluator_protocol = evaluator_protocol == 1 ? 1 : 0; }, "0",
     "problem 21: 1 keeps parallel_evaluations workers that answer a design vector line with a value line over pipes; "
     "other values: the exchange files"},
    // nan stands for none; minus infinity is no value an evaluation can take.
    {"evaluator_failure_value", "f", &evaluator_failure_value,
     [] {
         use_failure_value = !std::isnan(evaluator_failure_value) && evaluator_failure_value != -HUGE_VAL;
         if (evaluator_failure_value == -HUGE_VAL)
             std::fprintf(stderr, "\n'evaluator_failure_value' = -inf is not a value: a failed evaluation ends the run\n");
     },
     "nan", "problem 21: the value of an evaluation still failing after its retries (1e30, say); nan: it stops the run"},
    // A journal of problem 21's evaluations, from which a run started again resumes.
    {"evaluation_journal", "s", evaluation_journal, nullptr, "\"\"",
     "problem 21: a file that records every evaluation, so that a run started again replays them; empty: none"},
    // 0: the bench's catalogue; 1: the BBOB functions, in the script's
    // dimension and in this instance.
    {"problem_suite", "i", &problem_suite, nullptr, "0",
     "0 the catalogue's problems; 1 the 24 BBOB functions (problem numbers are function ids, any problem_dimensions from 2); "
     "other values stop the run"},
    {"problem_instance", "i", &problem_instance, nullptr, "1",
     "problem_suite 1: the BBOB instance (1 and up), which fixes each function's optimum and rotations"},
    // 0 global best, 1 ring, 2 von Neumann, 3 adaptive random.
    {"topology", "i", &topology, nullptr, "0",
     "who steers whom: 0 the global best, 1 ring, 2 von Neumann, 3 adaptive random, 4 adaptive random links of the 2011 standard; "
     "other values stop the run"},
    // The ring's reach (default 1) or the adaptive informant draws (default 3).
    {"neighbourhood_size", "i", &neighbourhood_size, [] { neighbourhood_size_given = true; }, "1",
     "topology 1: the ring's reach k; topologies 3 and 4: the informant draws K per particle (4: each link has probability 1 - (1 - 1/P)^K); left out, k is 1 and K is 3 (this line sets both); below 0 or above 500 stops the run"},
    // 1: PREFIX.diversity, the swarm's spread after every iteration or sweep.
    {"diversity_output", "i", &diversity_output, nullptr, "0",
     "1: PREFIX.diversity, the swarm's spread after every iteration (sweep in freerun_pso)"},
    // The run's data for the field's tools, written as the run goes.
    {"coco_output", "i", &coco_output, nullptr, "0",
     "1: PREFIX-coco/NAME/, the run in COCO's bbob format for cocopp (each repeat a run)"},
    {"ioh_output", "i", &ioh_output, nullptr, "0",
     "1: PREFIX-ioh/NAME/, the run in IOHprofiler's format for IOHanalyzer and iohinspector"},
    {"algorithm_name", "s", algorithm_name, nullptr, "\"\"",
     "the algorithm's name NAME in those data sets; empty: the output prefix's file name"},
    // nan stands for an optimum nobody knows.
    {"problem_21_optimum", "f", &problem_21_optimum, nullptr, "nan",
     "problem 21's optimum, so that its logs hold f - optimum; nan: the values as they are"},
    // 1: every record synced as it is written, not only after each batch.
    {"evaluation_journal_sync", "i", &evaluation_journal_sync, nullptr, "0",
     "problem 21: 1 syncs the evaluation journal to the disk after every evaluation; otherwise after every batch"},
    // 0 the classic update; 1 to 4 the rules of velocity_rules.cpp.
    {"velocity_rule", "i", &velocity_rule, nullptr, "0",
     "0 classic (modification picks its form), 1 SPSO 2011, 2 fully informed (FIPS), 3 bare bones, 4 bare bones keeping p half the time; other values stop the run"},
    {"spso_w", "f", &spso_w, nullptr, "0.721347520444482",
     "velocity_rule 1: the inertia weight w; left out, 1 / (2 ln 2); not a finite number stops the run"},
    {"spso_c", "f", &spso_c, nullptr, "1.193147180559945",
     "velocity_rule 1: the pull c towards the personal and the informants' best; left out, 1/2 + ln 2; not a finite number "
     "stops the run"},
    {"spso_radius", "i", &spso_radius, nullptr, "0",
     "velocity_rule 1: 0 draws the distance from the centre as U(0,1) R (the standard), 1 as U(0,1)^(1/D) R, uniform in the ball; other values stop the run"},
    {"fips_phi", "f", &fips_phi, nullptr, "4.1",
     "velocity_rule 2: phi, above 4; the pulls are U(0, phi / K) and the constriction coefficient is that of phi"},
    // 1: PREFIX.repeats, what each repeat achieved and which rule ended it.
    {"repeats_output", "i", &repeats_output, nullptr, "0",
     "1: PREFIX.repeats, a line per repeat: program, version, problem, repeat, evaluations, best value, converged, "
     "the stopping rule that ended it"},
};

// A string value can be as long as the reader's longest line; it lands here
// first so that an overlong one is reported instead of overflowing its name.
char string_scratch[MAX_LINE_LENGTH + 2];

// Each keyword is searched for over the whole script, so the text is read
// once for all of them. It is held here, not on the stack, because a missing
// keyword ends the reading by exit() from inside the loop.
std::string script_text;

}  // namespace

void read_inputfile(std::FILE* script) {
    script_text = read_script_text(script);
    const std::string& text = script_text;
    for (const script_keyword& entry : script_keywords) {
        const bool is_string = std::strcmp(entry.type, "s") == 0;
        const int found =
            read_script(text, entry.keyword, entry.type, {is_string ? string_scratch : entry.destination});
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
        const bool is_string = std::strcmp(entry.type, "s") == 0;
        if (read_script(text, entry.keyword, entry.type, {is_string ? string_scratch : entry.destination}) != 1)
            continue;
        if (is_string) {
            if (std::strlen(string_scratch) > NAME_LENGTH - 1) {
                std::printf("\a\n'%s' entry is longer than %i characters, aborting program.\n", entry.keyword,
                            NAME_LENGTH - 1);
                std::exit(1);
            }
            std::strcpy(static_cast<char*>(entry.destination), string_scratch);
        }
        if (entry.settle != nullptr) entry.settle();
    }
    if (!running_program().evaluates_side_by_side && parallel_evaluations > 1)
        std::fprintf(stderr, "\n%s evaluates one particle at a time: 'parallel_evaluations' = %i has no effect\n",
                     running_program().name, parallel_evaluations);
}

std::vector<keyword_description> known_keywords() {
    std::vector<keyword_description> known;
    for (const script_keyword& entry : script_keywords)
        known.push_back({entry.keyword, entry.type, true, entry.example, entry.meaning});
    for (const optional_keyword& entry : optional_keywords)
        known.push_back({entry.keyword, entry.type, false, entry.example, entry.meaning});
    return known;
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
// built for the script's dimensions and instance judges them itself.
void check_suite_settings() {
    const suite* chosen = find_suite(problem_suite);
    if (chosen == nullptr) {
        std::string codes;
        const std::span<const suite_row> table = suite_table();
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (i > 0) codes += i + 1 == table.size() ? " or " : ", ";
            codes += std::to_string(table[i].code) + " (" + table[i].problems.label() + ")";
        }
        reject_on_stderr("\n'problem_suite' = %i is not %s, aborting program.\n", problem_suite, codes.c_str());
    }
    const std::string fault = chosen->settings_fault(problem_data.problem_dimensions, problem_instance);
    if (!fault.empty()) reject_on_stderr("%s", fault.c_str());
}

// The rule's parameters are checked only under the rule that reads them.
void check_velocity_rule_settings() {
    const int last = static_cast<int>(velocity_rules().size()) - 1;
    if (find_velocity_rule(velocity_rule) == nullptr)
        reject_on_stderr("\n'velocity_rule' = %i is not one of 0 to %i, aborting program.\n", velocity_rule, last);
    if (velocity_rule == 1) {
        if (!std::isfinite(spso_w)) reject_on_stderr("\n'spso_w' = %g is not a finite number, aborting program.\n", spso_w);
        if (!std::isfinite(spso_c)) reject_on_stderr("\n'spso_c' = %g is not a finite number, aborting program.\n", spso_c);
        if (spso_radius != 0 && spso_radius != 1)
            reject_on_stderr("\n'spso_radius' = %i is not 0 or 1, aborting program.\n", spso_radius);
    }
    // At phi 4 or below the constriction coefficient is 1 or not a number.
    if (velocity_rule == 2 && !(fips_phi > 4 && std::isfinite(fips_phi)))
        reject_on_stderr("\n'fips_phi' = %g is not above 4, aborting program.\n", fips_phi);
}

}  // namespace

void check_script_limits() {
    const problem_record& p = problem_data;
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
    if (std::strlen(output_prefix) > MAX_PREFIX_LENGTH)
        reject_script("\a\n'output_prefix' is longer than %i characters, aborting program.\n", MAX_PREFIX_LENGTH);
    if (find_method(stopping_methods(), p.stopping_method) == nullptr)
        reject_script("\a\n'stopping_method' = %i is not one of %i to %i, aborting program.\n", p.stopping_method,
                      stopping_methods().front().code, stopping_methods().back().code);
    if (parallel_evaluations > MAX_PARTICLES)
        reject_script("\a\n'parallel_evaluations' = %i exceeds the build limit of %i, aborting program.\n",
                      parallel_evaluations, MAX_PARTICLES);
    check_suite_settings();
    if (topology < 0 || topology > 4)
        reject_on_stderr("\n'topology' = %i is not one of 0 to 4, aborting program.\n", topology);
    if (neighbourhood_size < 0)
        reject_on_stderr("\n'neighbourhood_size' = %i is below 0, aborting program.\n", neighbourhood_size);
    // A ring's reach past P / 2 already takes in the whole swarm, and draws
    // past P only repeat informants: the particle limit bounds both.
    if (neighbourhood_size > MAX_PARTICLES)
        reject_on_stderr("\n'neighbourhood_size' = %i exceeds the build limit of %i, aborting program.\n",
                         neighbourhood_size, MAX_PARTICLES);
    check_velocity_rule_settings();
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
