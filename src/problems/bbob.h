#pragma once
// The 24 noiseless BBOB functions in any dimension from 2, with their
// numbered instances: each instance's optimum, rotations and other random
// objects come from its seed, built once per problem.
#include <array>
#include <vector>

namespace pso {

inline constexpr int bbob_function_count = 24;
inline constexpr double bbob_lower_bound = -5;
inline constexpr double bbob_upper_bound = 5;

struct bbob_problem {
    int function = 0;
    int dimensions = 0;
    long long instance = 0;
    double f_opt = 0;
    std::vector<double> x_opt;  // where the minimum f_opt lies
    // What the evaluation works with; which of them a function fills is its own.
    std::vector<double> shift;      // the optimum the transforms move to the origin
    std::vector<double> r;          // D x D, row-major
    std::vector<double> q;          // D x D, row-major
    std::vector<double> m;          // a product of rotations and scalings, D x D
    std::vector<double> factors;    // per-coordinate scalings
    std::vector<double> signs;      // per-coordinate signs
    int peaks = 0;                  // Gallagher: peaks, their places, conditions and heights
    std::vector<double> peak_places;      // D x peaks, rotated
    std::vector<double> peak_conditions;  // peaks x D
    std::vector<double> peak_heights;
    // Weierstrass: the 12 terms' amplitudes 0.5^k and frequencies 3^k, and
    // the sum's value at the optimum, built with the problem rather than
    // raised to their powers on every evaluation.
    std::array<double, 12> wave_amplitudes{};
    std::array<double, 12> wave_frequencies{};
    double wave_offset = 0;
    // Katsuura: the 32 scales 2^j and the exponent 10 / D^1.2.
    std::array<double, 32> digit_scales{};
    double product_exponent = 0;
};

// "bbob f15 Rastrigin (rotated)"; nullptr for a number outside 1 to 24.
const char* bbob_name(int function);

// Rough cost of one evaluation, in coordinates worked through (a rotation
// counts an eighth of a coordinate per entry).
int bbob_cost(int function, int dimensions);

bbob_problem make_bbob_problem(int function, int dimensions, long long instance);

// An instance's optimum value, which has two decimals and no dependence on
// the dimension.
double bbob_optimal_value(int function, long long instance);

double bbob_value(const bbob_problem& problem, const double* x);

// The instance generator's draws, exposed for checks against published
// sequences: n uniform numbers in (0, 1) and n Gaussian numbers from a seed.
std::vector<double> bbob_uniform(int n, long long seed);
std::vector<double> bbob_gaussian(int n, long long seed);

}  // namespace pso
