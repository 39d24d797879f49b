/*
 * Writes what a run found, to the solution stream and to the console. Each repeat's block comes
 * straight from its record, while the problem's figures are first computed into the run state and
 * then formatted from there. The count of converged repeats steers both steps: at 0 nothing is
 * computed and the file says that no solution was found. So the order is summarize, write, and
 * only then clear the flags and the count.
 */
#include "run/reports.h"

#include <cmath>

#include "run/method_codes.h"
#include "run/output_files.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "run/traces.h"

namespace pso {

void write_outputfile_header(std::FILE* out, const problem_record& pd, const swarm_record& record) {
    std::fprintf(out, "\n\n\nProblem number      \t  = %i", pd.problem_number);
    std::fprintf(out, "\nAmount of problem repeats = %i", pd.problem_repeats);
    write_method_label(out, stopping_methods(), pd.stopping_method, pd, record);
    write_method_label(out, bounds_methods(), pd.bounds_method, pd, record);
    write_method_label(out, modifications(), pd.modification, pd, record);
}

// Prints the index r, which counts from 0, as r + 1, but leaves the coordinates numbered from 0.
// Only the first problem_dimensions entries of the fixed-size position array are printed.
void write_outputfile(std::FILE* out, const problem_record& problem, const run_record& rec, int r) {
    std::fprintf(out, "\n\nProblem iteration      \t       = %i", r + 1);
    std::fprintf(out, "\nAmount of function evaluations = %i", rec.evaluations);
    std::fprintf(out, "\nConverged point coordinates");
    for (int i = 0; i < problem.problem_dimensions; ++i)
        std::fprintf(out, "\nSolution x[%i] coordinate = %f", i, rec.position[i]);
    std::fprintf(out, "\nSwarm best value = %12e", rec.fitness);
    std::fprintf(out, "\nNormalized infeasability  = %12e\n", rec.infeasibility);
}

void display_results(const problem_record& problem, const swarm_record& record) {
    std::printf("\n\nAlgorithm reached solution within %i function evaluations", record.function_evaluations);
    std::printf("\nSolution found\t          \t= %12e", record.best_value);
    for (int i = 0; i < problem.problem_dimensions; ++i)
        std::printf("\nSolution x[%i] coordinate = %12e", i, record.best_position[i]);
}

namespace {

// Needs at least one converged repeat, because the count is a divisor, and that count must equal
// the number of records flagged 1. It takes several passes since the deviations need the finished
// average. Converged fitnesses 1, 2 and 3 give an average of 2, squared deviations adding up to 2
// and a deviation of sqrt(2 / 2) = 1.
void compute_statistics(const problem_record& problem, run_state& state) {
    const int repeats = problem.problem_repeats;
    const int dims = problem.problem_dimensions;
    const std::vector<run_record>& result = state.result;
    problem_statistics& s = state.statistics;
    double fitness_sum = 0;
    // Wider than a repeat's count: 1000 repeats near the int range's top add up past it.
    long long evaluation_sum = 0;
    double squared_deviations = 0;
    const int converged_runs = state.comm_data.converged_runs;
    for (int r = 0; r < repeats; ++r) {
        if (result[r].converged == 1) {
            evaluation_sum += result[r].evaluations;
            fitness_sum += result[r].fitness;
            std::printf("\nRun %3i converged,        fitness value = %f, evaluations = %i", r + 1, result[r].fitness,
                        result[r].evaluations);
        } else {
            std::printf("\nRun %3i did not converge, fitness value = %f, evaluations = %i", r + 1,
                        result[r].fitness, result[r].evaluations);
        }
    }
    s.average_swarm_best = fitness_sum / converged_runs;
    if (running_program().shows_average_fitness) std::printf("\nAverage converged fitness value = %f", s.average_swarm_best);
    // The cast comes before the division to keep the fraction: 7 evaluations over 2 repeats
    // average 3.5, not 3.
    s.average_evals = static_cast<double>(evaluation_sum) / converged_runs;
    for (int r = 0; r < repeats; ++r)
        if (result[r].converged == 1) {
            const double deviation = result[r].fitness - s.average_swarm_best;
            squared_deviations += deviation * deviation;
        }
    // A single converged repeat gives 0/0: the deviation is not a number.
    s.standard_deviation = std::sqrt(squared_deviations / (converged_runs - 1));
    // Starts the search for the minimum from this problem's own results, so that the best left by
    // an earlier problem cannot win. The last converged repeat's fitness is the one that stays.
    for (int r = 0; r < repeats; ++r)
        if (result[r].converged == 1) s.best_result = result[r].fitness;
    for (int r = 0; r < repeats; ++r) {
        // The test must accept equality: when the starting value is itself the minimum, a strict
        // comparison would match no repeat and leave the number, evaluations and coordinates unset
        // for this problem. Ties therefore go to the later repeat: 0.5, 0.2, 0.2, all converged,
        // starts at 0.2, passes over the first, takes the second, then the third, and reports
        // number 3.
        if (result[r].converged == 1 && result[r].fitness <= s.best_result) {
            s.best_result_number = r + 1;
            s.best_result = result[r].fitness;
            s.best_iterations = result[r].evaluations;
            s.best_NI = result[r].infeasibility;
            for (int i = 0; i < dims; ++i) s.best_coordinates[i] = result[r].position[i];
        }
    }
}

// Only formats: the figures must already be in the state from compute_statistics for this same
// problem.
void write_statistics_block(std::FILE* out, const run_view& run) {
    const problem_record& problem = run.problem;
    const problem_statistics& s = run.state.statistics;
    const char* const rule = "\n********************************************************************";
    std::fprintf(out, "%s", rule);
    std::fprintf(out, "\nProblem number                = %3i", problem.problem_number);
    std::fprintf(out, "\nRandom seed                   = %3i", run.values.random_seed);
    std::fprintf(out, "\nAverage converged value       = %+10.10f", s.average_swarm_best);
    std::fprintf(out, "\nStandard Deviation            = %+10.10f", s.standard_deviation);
    std::fprintf(out, "\nAverage function evaluations  = %8.0f", s.average_evals);
    std::fprintf(out, "\nConvergence ratio             = %5i/%2i", run.state.comm_data.converged_runs,
                 problem.problem_repeats);
    std::fprintf(out, "\nBest results");
    std::fprintf(out, "\nBest result found             = %+10.10f", s.best_result);
    // The program's profile supplies this line as a printf format, so it has to take an int and
    // then a double, in that order. The coordinates count from 1 here.
    const char* coordinate_line = running_program().best_coordinate_line;
    for (int i = 0; i < problem.problem_dimensions; ++i) std::fprintf(out, coordinate_line, i + 1, s.best_coordinates[i]);
    std::fprintf(out, "\nBest function evaluations     = %8i", s.best_iterations);
    std::fprintf(out, "\nBest normalized infeasability = %8f", s.best_NI);
    std::fprintf(out, "\nWall clock time                          = %i", run.state.wall_clock_time);
    std::fprintf(out, "%s", rule);
    std::fprintf(out, "\nBest result number            = % i", s.best_result_number);
}

}  // namespace

// The early return keeps compute_statistics from dividing by a count of 0.
void summarize_problem(const problem_record& problem, run_state& state) {
    if (state.comm_data.converged_runs == 0) return;
    compute_statistics(problem, state);
    std::printf("\nConvergence ratio             = %6i/%2i", state.comm_data.converged_runs, problem.problem_repeats);
    std::printf("\nAverage function evaluations  = %9.0f", state.statistics.average_evals);
}

// Tests the count again for itself, because without a converged repeat the state still holds the
// figures of an earlier problem, which must not be printed as this one's.
void write_problem_statistics(std::FILE* out, const run_view& run) {
    if (run.state.comm_data.converged_runs == 0) {
        std::fprintf(out, "\nSolution not found");
        if (running_program().times_unsolved_problem)
            std::fprintf(out, "\nWall clock time                          = %i", run.state.wall_clock_time);
        return;
    }
    write_statistics_block(out, run);
}

void report_problem_statistics(std::FILE* out, const run_view& run, run_state& state) {
    summarize_problem(run.problem, state);
    write_problem_statistics(out, run);
}

// Clearing too early would make write_problem_statistics report the problem as unsolved. Flags and
// count are reset together, since the averages sum over the flags but divide by the count.
void end_problem_results(const problem_record& problem, run_state& state) {
    if (state.comm_data.converged_runs == 0) return;
    for (int r = 0; r < problem.problem_repeats; ++r) state.result[static_cast<std::size_t>(r)].converged = 0;
    state.comm_data.converged_runs = 0;
}

namespace {

// The solution file: a header per problem, a block per repeat, the
// statistics per problem and, at the end, the script.
class solution_file_writer final : public output_writer {
public:
    void problem_started(const run_view& run) override {
        write_outputfile_header(solution_file, run.problem, run.state.comm_data);
    }
    void repeat_done(const run_view& run) override {
        const int repeat = run.state.problem_iteration;
        write_outputfile(solution_file, run.problem, run.state.result[static_cast<std::size_t>(repeat)], repeat);
    }
    // Relies on summarize_problem having run before the writers are told that the problem is done;
    // this call computes nothing.
    void problem_done(const run_view& run) override { write_problem_statistics(solution_file, run); }
    void run_done(const run_view&, std::FILE* script) override { copy_script(script, solution_file); }
};

solution_file_writer the_solution_writer;

}  // namespace

output_writer& solution_writer() { return the_solution_writer; }

}  // namespace pso
