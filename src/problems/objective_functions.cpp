#include "problems/objective_functions.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "problems/suite.h"
#include "problems/test_functions.h"

namespace pso {

namespace {

// Hartman weights, shared by the 3- and 6-dimensional forms.
constexpr double hartman_c[4] = {1, 1.2, 3, 3.2};

// Row i belongs with row i of hartman3_p and with hartman_c[i], so a row cannot move in one table
// alone.
constexpr double hartman3_a[4][3] = {
    {3, 10, 30},
    {0.1, 10, 35},
    {3, 10, 30},
    {0.1, 10, 35},
};
constexpr double hartman3_p[4][3] = {
    {0.3689, 0.117, 0.2673},
    {0.4699, 0.4387, 0.747},
    {0.1091, 0.8732, 0.5547},
    {0.03815, 0.5743, 0.8828},
};

constexpr double hartman6_a[4][6] = {
    {10, 3, 17, 3.5, 1.7, 8},
    {0.05, 10, 17, 0.1, 8, 14},
    {3, 3.5, 1.7, 10, 17, 8},
    {17, 8, 0.05, 10, 0.1, 14},
};
constexpr double hartman6_p[4][6] = {
    {0.1312, 0.1696, 0.5569, 0.0124, 0.8283, 0.5886},
    {0.2329, 0.4135, 0.8307, 0.3736, 0.1004, 0.9991},
    {0.2348, 0.1451, 0.3522, 0.2883, 0.3047, 0.665},
    {0.4047, 0.8828, 0.8732, 0.5743, 0.1091, 0.0381},
};

// Shekel centres and widths; the 5-, 7- and 10-term forms use the first rows.
constexpr double shekel_a[10][4] = {
    {4, 4, 4, 4}, {1, 1, 1, 1}, {8, 8, 8, 8}, {6, 6, 6, 6}, {3, 7, 3, 7},
    {2, 9, 2, 9}, {5, 5, 3, 3}, {8, 1, 8, 1}, {6, 2, 6, 2}, {7, 3.6, 7, 3.6},
};
// No width is zero, so the denominators in shekel stay positive even exactly at a centre.
constexpr double shekel_c[10] = {0.1, 0.2, 0.2, 0.4, 0.4, 0.6, 0.3, 0.7, 0.5, 0.5};

// Corana: cell width, flat-zone half width, flat-zone factor. The rounding
// offset is just below one half so that a fraction of exactly .5 rounds down.
constexpr double corana_s = 0.2;
constexpr double corana_t = 0.05;
constexpr double corana_c = 0.15;
constexpr double corana_rounding = 0.49999;

// Square roots of 1 .. MAX_DIMENSIONS; the square root is correctly rounded,
// so the table holds exactly the values computed in the loop.
struct root_table {
    // Indexed by the number itself: root[4] is 2. griewank reads root[1] to root[n], hence the
    // extra element and the clamp of n in evaluate_problem.
    double root[MAX_DIMENSIONS + 1];
    root_table() {
        for (int i = 0; i <= MAX_DIMENSIONS; ++i) root[i] = std::sqrt(static_cast<double>(i));
    }
};
const root_table roots;

double shubert_factor(double z) {
    double sum = 0;
    for (int i = 1; i <= 5; ++i) sum += i * std::cos((i + 1) * z + i);
    return sum;
}

// N is deduced from the tables, and x must hold that many coordinates. Row i adds a bump of height
// hartman_c[i] centred at p[i], where the exponent is 0 and exp gives 1. The final negation turns
// the peaks into minima.
template <int N>
double hartman(const double* x, const double (&a)[4][N], const double (&p)[4][N]) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        double exponent = 0;
        for (int j = 0; j < N; ++j) {
            const double d = x[j] - p[i][j];
            exponent += a[i][j] * (d * d);
        }
        sum += hartman_c[i] * std::exp(-exponent);
    }
    return -sum;
}

// a when `take_a`, else b, without a branch.
double select(bool take_a, double a, double b) {
    // Negating an unsigned 1 wraps to all ones and negating 0 leaves 0, so the bits of exactly one
    // operand pass. Multiplying by 0 or 1 instead would let an infinity or NaN in the rejected
    // value spoil the result.
    const std::uint64_t mask = -static_cast<std::uint64_t>(take_a);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                                 (std::bit_cast<std::uint64_t>(b) & ~mask));
}

}  // namespace

namespace forms {

double griewank_2d(const double* x) {
    return (x[0] * x[0] + x[1] * x[1]) / 200 + 1 - std::cos(x[0]) * std::cos(x[1] / std::sqrt(2.0));
}

// At the origin the sum is 0 and the product 1, which gives the minimum 0.
double griewank(int n, const double* x) {
    double sum = 0;
    double product = 1;
    for (int i = 0; i < n; ++i) {
        sum += x[i] * x[i] / 4000;
        product *= std::cos(x[i] / roots.root[i + 1]);
    }
    return sum - product + 1;
}

// At (0, -1) s is 0, so a is 1; d is 3, so b is 30 + 9 * (18 - 48 + 27) = 3, and the result is 3.
double goldstein_price(const double* x) {
    const double x1 = x[0];
    const double x2 = x[1];
    const double s = x1 + x2 + 1;
    const double d = 2 * x1 - 3 * x2;
    const double a = 1 + s * s *
                             (19 - 14 * x1 + 3 * (x1 * x1) - 14 * x2 + 6 * x1 * x2 + 3 * (x2 * x2));
    const double b = 30 + d * d *
                              (18 - 32 * x1 + 12 * (x1 * x1) + 48 * x2 - 36 * x1 * x2 +
                               27 * (x2 * x2));
    return a * b;
}

double six_hump_camel_back(const double* x) {
    const double x1 = x[0];
    const double x2 = x[1];
    return (4 - 2.1 * (x1 * x1) + std::pow(x1, 4) / 3) * (x1 * x1) + x1 * x2 +
           (-4 + 4 * (x2 * x2)) * (x2 * x2);
}

double shubert(const double* x) { return shubert_factor(x[0]) * shubert_factor(x[1]); }

double rastrigin_2d(const double* x) {
    return x[0] * x[0] + x[1] * x[1] - std::cos(18 * x[0]) - std::cos(18 * x[1]);
}

double branin(const double* x) {
    const double x1 = x[0];
    const double x2 = x[1];
    // At (3.142, 2.275) t is nearly 0 and the cosine nearly -1, which leaves about 10 - 9.6021 =
    // 0.3979.
    const double t = x2 - 0.1291845091 * (x1 * x1) + 1.5915494307 * x1 - 6;
    return t * t + 9.6021126423 * std::cos(x1) + 10;
}

double hartman3(const double* x) { return hartman(x, hartman3_a, hartman3_p); }

double hartman6(const double* x) { return hartman(x, hartman6_a, hartman6_p); }

// The tables have ten rows, so terms must not exceed 10. At (4, 4, 4, 4) the first term alone
// contributes -1 / 0.1 = -10.
double shekel(int terms, const double* x) {
    double value = 0;
    for (int i = 0; i < terms; ++i) {
        double distance = 0;
        for (int j = 0; j < 4; ++j) {
            const double d = x[j] - shekel_a[i][j];
            distance += d * d;
        }
        value -= 1 / (distance + shekel_c[i]);
    }
    return value;
}

double offset_sine_ripple(const double* x) {
    const double x1 = x[0];
    const double x2 = x[1];
    const double s1 = std::sin(x1 - x2 / 8);
    const double s2 = std::sin(x2 + x1 / 8);
    const double d1 = x1 - 8.6998;
    const double d2 = x2 - 6.7665;
    // Adding 1 keeps the division defined where the distance is 0. Two squared sines over at least
    // 1 cannot bring the value below -2.
    return -(s1 * s1 + s2 * s2) / (std::sqrt(d1 * d1 + d2 * d2) + 1);
}

double schaffer_f6_negated(const double* x) {
    const double r = x[0] * x[0] + x[1] * x[1];
    const double s = std::sin(std::sqrt(r));
    // At the origin s is 0 and d is 1, so the result is -(0.5 + 0.5) = -1.
    const double d = 1 + 0.001 * r;
    return -(0.5 - (s * s - 0.5) / (d * d));
}

double corana(int n, const double* x) {
    // Whether a coordinate lies in a flat zone changes unpredictably across
    // the swarm, so both terms are computed and one is selected.
    double sum = 0;
    for (int i = 1; i <= n; ++i) {
        const double xi = x[i - 1];
        const int weight = di(i);
        // zi is the centre of the nearest cell. For xi = 0.23, 1.15 + 0.49999 floors to 1 and zi
        // is 0.2; the distance 0.03 is under 0.05, so the flat value 0.15 * 0.25 * 0.25 * weight
        // is taken. For xi = 0.3 the distance is 0.1 and the plain square counts. Around 0 both zi
        // and w are 0, so the flat value is 0.
        const double zi = sgn(xi) * std::floor(std::fabs(xi / corana_s) + corana_rounding) * corana_s;
        const double w = zi + corana_t * sgn(zi);
        const double flat = corana_c * (w * w) * weight;
        const double plain = weight * (xi * xi);
        sum += select(corana_t > std::fabs(xi - zi), flat, plain);
    }
    return sum;
}

}  // namespace forms

int sgn(double x) {
    // -1 below zero, 0 at either zero, +1 otherwise (NaN included).
    return 1 - 2 * static_cast<int>(x < 0) - static_cast<int>(x == 0);
}

int di(int i) {
    constexpr int weights[4] = {1, 1000, 10, 100};
    // Weight 0 drops a coordinate outside the range from the Corana sum. Inside it, coordinate 5
    // starts the cycle again with 1 and coordinate 516 ends it with 100.
    if (i <= 0 || i > 516) return 0;
    return weights[(i - 1) % 4];
}

evaluation_record evaluate_problem(const suite& problems, int problem, int dimensions, const double* position,
                                   int particle_index, const char* command, int /*verbose*/) {
    evaluation_record evaluation{1000, 0};
    if (!problems.evaluate(problem, dimensions, position, particle_index, command, evaluation.value))
        std::printf("\nInvalid problem selection (evaluation subroutine) !");
    return evaluation;
}

}  // namespace pso
