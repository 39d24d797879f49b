#pragma once
// Every value a script gives a run, each under its keyword's name: what the
// reader returns and the start-up checks judge; the problem record takes
// its script fields from here (run/settings_records.h).
//
// A keyword is its member here and its row in the keyword table below, and
// nothing else: the reader, --catalogue, --template and the keyword
// documentation walk the table, and a part of the run that reads a keyword
// of its own (a velocity rule, an output file) reads it from the settings
// it is handed (the swarm's copy, the harness's view of the run).
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include "run/limits.h"

namespace pso {

// A file name or command, terminator included.
using name_string = char[NAME_LENGTH];

struct settings {
    // The keywords every script holds, in reading order.
    int history_output = 0;
    int split_history_output = 0;
    int distance_output = 0;
    int verbose_level = 0;
    int parameter_output = 0;
    int first_problem = 0;
    int last_problem = 0;
    int problem_repeats = 0;
    int problem_dimensions = 0;
    int amount_of_particles = 0;
    int stopping_method = 0;
    int position_initialization_method = 0;
    name_string posinit_filename = "";
    int bounds_method = 0;
    int modification = 0;
    int limit_max_velocity = 0;
    double tolerance = 0;
    int tolerance_method = 0;
    int max_function_evaluations = 0;
    int no_improvement_stop = 0;
    double no_improvement_tolerance = 0;
    double allowable_infeasability = 0;
    double initial_velocity = 0;
    double final_velocity = 0;
    int velocity_change_end = 0;
    double velocity_fraction = 0;
    double initial_inertia = 0;
    double final_inertia = 0;
    int inertia_change_end = 0;
    double inertia_stop = 0;
    int wait_for_improvement = 0;
    double inertia_reduction_fraction = 0;
    double velocity_reduction_fraction = 0;
    double velocity_stop = 0;
    double initial_lambda = 0;
    double final_lambda = 0;
    int lambda_change_end = 0;
    double personal_scaler = 0;
    double group_scaler = 0;
    int use_craziness = 0;
    int craziness_period = 0;
    int random_seed = 0;
    name_string output_prefix = "";
    int use_external_bounds_file = 0;
    name_string bounds_filename = "";
    name_string executable_filename = "";

    // The keywords a script may leave out, at the values it then runs with.
    int parallel_evaluations = 1;
    double evaluator_timeout = 0;
    int evaluator_retries = 0;
    int evaluator_protocol = 0;
    double evaluator_failure_value = 0;
    name_string evaluation_journal = "";
    int problem_suite = 0;
    int problem_instance = 1;
    int topology = 0;
    int neighbourhood_size = 0;
    int diversity_output = 0;
    int coco_output = 0;
    int ioh_output = 0;
    name_string algorithm_name = "";
    double problem_21_optimum = std::numeric_limits<double>::quiet_NaN();
    int evaluation_journal_sync = 0;
    int velocity_rule = 0;
    double spso_w = 0.5 / std::numbers::ln2;
    double spso_c = 0.5 + std::numbers::ln2;
    int spso_radius = 0;
    double fips_phi = 4.1;
    int repeats_output = 0;

    // What the reading settles from those: whether neighbourhood_size was
    // given (its default depends on the topology), and whether
    // evaluator_failure_value names a value (nan and -inf do not).
    bool neighbourhood_size_given = false;
    int use_failure_value = 0;
};

// Where a keyword's value goes: a member of `settings` of the keyword's
// type, which gives its type letter ("i", "f", "s") and its conversion.
using keyword_member = std::variant<int settings::*, double settings::*, name_string settings::*>;

constexpr const char* type_letter(const keyword_member& member) {
    constexpr const char* letters[] = {"i", "f", "s"};
    return letters[member.index()];
}

// `example` is the value --template writes, `meaning` its comment line.
struct script_keyword {
    const char* keyword;
    keyword_member member;
    const char* example;
    const char* meaning;
};

// Reading order: the first keyword missing from the script is the one reported.
inline const script_keyword script_keywords[] = {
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
// as they did then. A new keyword is one of these: its member among the
// optional ones of `settings` and its row at the end of the table, whose
// order is the order --catalogue and --template list them in. `settle` runs after a value was read; `example` and
// `meaning` are as above, the example being the value a script without the
// keyword runs with.
struct optional_keyword {
    const char* keyword;
    keyword_member member;
    void (*settle)(settings&);
    const char* example;
    const char* meaning;
};

inline const optional_keyword optional_keywords[] = {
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

}  // namespace pso
