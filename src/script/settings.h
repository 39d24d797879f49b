#pragma once
// Every value a script gives a run, each under its keyword's name: what the
// reader returns and the start-up checks judge. The run's records take them
// from here once, after the checks (run/settings_records.h).
#include <limits>
#include <numbers>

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

}  // namespace pso
