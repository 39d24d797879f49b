/*
 * Supplies a full set of run settings as text, each key paired with the string a script would
 * hold, numbers included. The map is built anew and returned by value, so a test can overwrite the
 * entries it means to change without affecting what the next caller gets.
 */
#pragma once
// The script the unit and end-to-end tests start from.
#include <map>
#include <string>

namespace test_support {

// A complete, quick script: problem 1, two repeats, budget stop.
inline std::map<std::string, std::string> base_script() {
    // Under modification 0 the schedule sets the inertia to 1, so the inertia figures below shape
    // it only after a test picks another modification. With modification 1 the budget of 200 ends
    // before inertia_change_end: at 200 evaluations the inertia is (0.9 - 0.4) * (100 / 300) +
    // 0.4, about 0.57.
    return {
        {"history_output", "0"},          {"split_history_output", "0"},
        {"distance_output", "0"},         {"verbose_level", "0"},
        {"parameter_output", "0"},        {"first_problem", "1"},
        {"last_problem", "1"},            {"problem_repeats", "2"},
        {"problem_dimensions", "2"},      {"amount_of_particles", "10"},
        {"stopping_method", "4"},         {"position_initialization_method", "1"},
        {"posinit_filename", "pos.txt"},  {"bounds_method", "1"},
        {"modification", "0"},            {"limit_max_velocity", "1"},
        {"tolerance", "0.001"},           {"tolerance_method", "1"},
        {"max_function_evaluations", "200"}, {"no_improvement_stop", "20"},
        {"no_improvement_tolerance", "0.000001"}, {"allowable_infeasability", "0.1"},
        {"initial_velocity", "1.0"},      {"final_velocity", "0.0"},
        {"velocity_change_end", "100"},   {"velocity_fraction", "0.5"},
        {"initial_inertia", "0.9"},       {"final_inertia", "0.4"},
        {"inertia_change_end", "300"},    {"inertia_stop", "0.5"},
        {"wait_for_improvement", "5"},    {"inertia_reduction_fraction", "0.1"},
        {"velocity_reduction_fraction", "0.1"}, {"velocity_stop", "0.001"},
        {"initial_lambda", "1.0"},        {"final_lambda", "0.5"},
        {"lambda_change_end", "100"},     {"personal_scaler", "2.0"},
        {"group_scaler", "2.0"},          {"use_craziness", "0"},
        {"craziness_period", "10"},       {"random_seed", "1234"},
        {"output_prefix", "run"},         {"use_external_bounds_file", "0"},
        {"bounds_filename", "bounds.txt"}, {"executable_filename", "sh eval.sh"},
    };
}

}  // namespace test_support
