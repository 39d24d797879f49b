#pragma once
// What the run harness holds of the run in hand, and the view of it that
// stopping, the reports, the traces, the progress line and the writers are
// handed: where the loop stands, each repeat's record, the run's swarm
// record, the clock and the problem's statistics.
#include <ctime>
#include <vector>

#include "run/optimizer.h"
#include "run/records.h"
#include "script/settings.h"

namespace pso {

// The statistics over a problem's converged repeats. A problem without a
// converged repeat computes none, and the last ones stand.
struct problem_statistics {
    double average_swarm_best = 0;
    double average_evals = 0;
    double standard_deviation = 0;
    double best_result = 0;
    int best_result_number = 0;  // from 1
    int best_iterations = 0;
    double best_NI = 0;
    double best_coordinates[MAX_DIMENSIONS] = {};
};

struct run_state {
    int test_problem = 0;         // the problem number the loop stands at
    int problem_iteration = 0;    // the repeat, from 0
    int found_solution_flag = 0;  // 1 once a stopping rule has ended the repeat
    // The last repeat was ended by the budget rather than its own rule.
    bool repeat_stopped_on_budget = false;
    // One record per repeat of the problem, sized by the harness.
    std::vector<run_record> result;
    // The run's swarm record: the repeat's best and its count of
    // evaluations, which the search keeps, the band and the count of
    // converged repeats, which stopping keeps. On a cache line's start, as
    // static storage put it: the velocity rules read its limits beside the
    // particles they write, and an unaligned block costs the 2011 rule some
    // 3 % of its time.
    alignas(64) swarm_record comm_data{};
    std::time_t start_time = 0;  // the program's start
    int wall_clock_time = 0;     // whole seconds from start_time to the end of the problem
    problem_statistics statistics;
};

// The run as the parts that report on it see it.
struct run_view {
    const settings& values;          // the script's, read and checked
    const problem_record& problem;   // the problem being searched
    const run_state& state;
    const optimizer& search;
    // Where the search's points stand now.
    population_view population() const { return search.population(); }
};

}  // namespace pso
