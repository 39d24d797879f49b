#include "problems/catalogue.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "problems/bounds_file.h"
#include "run/records.h"

namespace pso {

namespace {

// The fields every known problem sets, bounds apart.
void set_problem(int problem, int dimensions, double solution, double tolerance) {
    problem_data.problem_number = problem;
    problem_data.problem_dimensions = dimensions;
    problem_data.solution_value = solution;
    problem_data.tolerance = tolerance;
}

// The same search interval in every dimension of the problem.
void set_bounds(double lower, double upper) {
    for (int d = 0; d < problem_data.problem_dimensions; ++d) {
        problem_data.lowerbound[d] = lower;
        problem_data.upperbound[d] = upper;
    }
}

template <int N>
void set_solution_coordinates(const double (&coordinates)[N]) {
    for (int d = 0; d < N; ++d) problem_data.solution_coordinates[d] = coordinates[d];
}

// Indexed by problem number, as the cases below define them.
constexpr const char* problem_names[] = {
    nullptr,
    "Griewank, two-dimensional form",
    "Griewank, n-dimensional form",
    "Goldstein-Price",
    "six-hump camel back",
    "Shubert",
    "Rastrigin, two-dimensional form",
    "Branin",
    "Hartman 3",
    "Hartman 6",
    "Shekel, 5 terms",
    "Shekel, 7 terms",
    "Shekel, 10 terms",
    "offset sine ripple",
    "Schaffer F6, negated",
    "Corana",
    "Corana",
    "Corana",
    "Corana",
    "Corana",
    "Griewank, n-dimensional form",
    "external evaluator program",
};
static_assert(std::size(problem_names) == last_catalogue_problem + 1);

}  // namespace

const char* problem_name(int problem) {
    if (problem < first_catalogue_problem || problem > last_catalogue_problem) return nullptr;
    return problem_names[problem];
}

void initialize_problem_set_variables(int problem) {
    switch (problem) {
        case 1:  // Griewank, two-dimensional form
            set_problem(1, 2, 0, 0.001);
            set_bounds(-100, 100);
            set_solution_coordinates({0, 0});
            break;
        case 2:  // Griewank, n-dimensional form; the optimum sits on the lower bound
            set_problem(2, 10, 0, 0.1);
            set_bounds(0, 1);
            break;
        case 3:  // Goldstein-Price
            set_problem(3, 2, 3, 0.001);
            set_bounds(-2, 2);
            set_solution_coordinates({0, -1});
            break;
        case 4:  // six-hump camel back
            set_problem(4, 2, -1.0316285, 0.001);
            problem_data.lowerbound[0] = -3;
            problem_data.upperbound[0] = 3;
            problem_data.lowerbound[1] = -2;
            problem_data.upperbound[1] = 2;
            set_solution_coordinates({0.0898, -0.7126});
            break;
        case 5:  // Shubert
            set_problem(5, 2, -186.730909, 0.001);
            set_bounds(-10, 10);
            set_solution_coordinates({5.48289, -1.426531});
            break;
        case 6:  // Rastrigin, two-dimensional form
            set_problem(6, 2, -2, 0.001);
            set_bounds(-1, 1);
            set_solution_coordinates({0, 0});
            break;
        case 7:  // Branin
            set_problem(7, 2, 0.398, 0.001);
            problem_data.lowerbound[0] = -5;
            problem_data.upperbound[0] = 10;
            problem_data.lowerbound[1] = 0;
            problem_data.upperbound[1] = 15;
            set_solution_coordinates({3.142, 2.275});
            break;
        case 8:  // Hartman 3
            set_problem(8, 3, -3.8627821, 0.001);
            set_bounds(0, 1);
            set_solution_coordinates({0.11461478, 0.55564892, 0.85254688});
            break;
        case 9:  // Hartman 6
            set_problem(9, 6, -3.322368, 0.001);
            set_bounds(0, 1);
            set_solution_coordinates(
                {0.20168955, 0.15000963, 0.47687211, 0.27533377, 0.31165102, 0.65730111});
            break;
        case 10:  // Shekel, 5 terms
            set_problem(10, 4, -10.1532, 0.001);
            set_bounds(0, 10);
            set_solution_coordinates({4.00003727, 4.00013375, 4.0000373, 4.00013346});
            break;
        case 11:  // Shekel, 7 terms
            set_problem(11, 4, -10.402941, 0.001);
            set_bounds(0, 10);
            set_solution_coordinates({4.0005728, 4.0006902, 3.99948997, 3.9996062});
            break;
        case 12:  // Shekel, 10 terms
            set_problem(12, 4, -10.53641, 0.001);
            set_bounds(0, 10);
            set_solution_coordinates({4.00074671, 4.00059326, 3.9996629, 3.99950981});
            break;
        case 13:  // offset sine ripple
            set_problem(13, 2, -2, 0.01);
            set_bounds(-100, 100);
            set_solution_coordinates({8.6998, 6.7665});
            break;
        case 14:  // Schaffer F6, negated
            set_problem(14, 2, -1, 0.0001);
            set_bounds(-100, 100);
            set_solution_coordinates({0, 0});
            break;
        case 15:  // Corana
            set_problem(15, 4, 0, 0.0001);
            set_bounds(-1000, 1000);
            break;
        case 16:
            set_problem(16, 8, 0, 0.0001);
            set_bounds(-1000, 1000);
            break;
        case 17:
            set_problem(17, 16, 0, 0.0001);
            set_bounds(-1000, 1000);
            break;
        case 18:
            set_problem(18, 32, 0, 0.0001);
            set_bounds(-1000, 1000);
            break;
        case 19:
            set_problem(19, 128, 0, 0.0001);
            set_bounds(-1000, 1000);
            break;
        case 20:  // Griewank, n-dimensional form, wide bounds; optimum 0 needs an absolute band
            set_problem(20, 128, 0, 0.01);
            set_bounds(-100, 100);
            problem_data.tolerance_method = 1;
            break;
        case 21:  // external evaluator program; optimum 0 needs an absolute band
            if (external_bounds.dimensions > 0) {
                set_problem(21, external_bounds.dimensions, 0, 0.01);
                for (int d = 0; d < external_bounds.dimensions; ++d) {
                    problem_data.lowerbound[d] = external_bounds.lowerbound[d];
                    problem_data.upperbound[d] = external_bounds.upperbound[d];
                }
            } else {
                set_problem(21, 2, 0, 0.01);
                set_bounds(-100, 100);
            }
            problem_data.tolerance_method = 1;
            break;
        default:
            std::printf("\nInvalid problem selection !");
            break;
    }
}

catalogue_entry describe_problem(int problem) {
    static problem_record saved;
    saved = problem_data;
    problem_data = {};
    // The loader leaves the coordinates alone where it knows no optimum.
    for (double& c : problem_data.solution_coordinates) c = std::nan("");
    initialize_problem_set_variables(problem);
    const problem_record& p = problem_data;
    catalogue_entry entry{problem, problem_name(problem), p.problem_dimensions, {}, {}, p.solution_value, {},
                          p.tolerance, p.tolerance_method};
    entry.lower.assign(p.lowerbound, p.lowerbound + p.problem_dimensions);
    entry.upper.assign(p.upperbound, p.upperbound + p.problem_dimensions);
    if (!std::isnan(p.solution_coordinates[0]))
        entry.optimum_position.assign(p.solution_coordinates, p.solution_coordinates + p.problem_dimensions);
    problem_data = saved;
    return entry;
}

}  // namespace pso
