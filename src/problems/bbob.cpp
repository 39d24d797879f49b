/*
 * Builds seeded instances of the 24 BBOB functions and evaluates them. make_bbob_problem draws the
 * optimum value, the rotations and the shift from one seed, then runs the function's builder from
 * a table, which turns them into matrices and factors. bbob_value filters out non-finite points,
 * lends the thread's scratch vectors and calls the value function from the same table row. Value
 * functions only read the problem, so threads can share one instance; what a builder stores and
 * what its value function reads must change together.
 */
#include "problems/bbob.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace pso {

// Every expression below is evaluated in the order written, operation by
// operation, as the published instances were computed: the values match
// them bit for bit only so (no fused multiply-add, no reassociation).

namespace {

// Slot 0 is empty so that a function id is its own index.
constexpr const char* names[bbob_function_count + 1] = {
    nullptr,
    "bbob f1 Sphere",
    "bbob f2 Ellipsoidal (separable)",
    "bbob f3 Rastrigin (separable)",
    "bbob f4 Bueche-Rastrigin",
    "bbob f5 Linear slope",
    "bbob f6 Attractive sector",
    "bbob f7 Step ellipsoidal",
    "bbob f8 Rosenbrock (original)",
    "bbob f9 Rosenbrock (rotated)",
    "bbob f10 Ellipsoidal (rotated)",
    "bbob f11 Discus",
    "bbob f12 Bent cigar",
    "bbob f13 Sharp ridge",
    "bbob f14 Different powers",
    "bbob f15 Rastrigin (rotated)",
    "bbob f16 Weierstrass",
    "bbob f17 Schaffers F7",
    "bbob f18 Schaffers F7 (ill-conditioned)",
    "bbob f19 Composite Griewank-Rosenbrock F8F2",
    "bbob f20 Schwefel x*sin(x)",
    "bbob f21 Gallagher 101 peaks",
    "bbob f22 Gallagher 21 peaks",
    "bbob f23 Katsuura",
    "bbob f24 Lunacek bi-Rastrigin",
};

const double pi = 3.14159265358979323846;
const double two_pi = 2 * pi;

// Seeds: f4 and f18 share f3's and f17's.
long long seed_base(int function) {
    // A shared seed means the same rotations, raw shift and optimum value; the builders of f4 and
    // f18 then make them differ from f3 and f17.
    if (function == 4) return 3;
    if (function == 18) return 17;
    return function;
}

// Schrage's step of the minimal standard generator.
void lehmer_step(long long& s) {
    constexpr long long a = 16807, q = 127773, p = 2836, m = 2147483647;
    // Because m = a q + p, the product a s mod m is found without forming a s. For s = 127773, t
    // is 1 and the difference is -2836; adding m gives 2147480811, which is 16807 * 127773.
    const auto t = static_cast<long long>(std::floor(static_cast<double>(s) / static_cast<double>(q)));
    s = a * (s - t * q) - p * t;
    if (s < 0) s += m;
}

// Runs from 0 for the first coordinate to 1 for the last, and serves as the exponent of the
// scalings. One dimension would give 0/0, so at least two are needed.
double ratio(int i, int dimensions) { return static_cast<double>(i) / static_cast<double>(dimensions - 1); }

// (A v)_i = sum over j of v_j A_ij, j ascending from `start`.
void multiply(const std::vector<double>& a, const double* v, double* out, int n, double start = 0) {
    for (int i = 0; i < n; ++i) {
        // The start value goes in before the products, since adding it afterwards could round
        // differently.
        double sum = start;
        const double* row = &a[static_cast<std::size_t>(i) * n];
        for (int j = 0; j < n; ++j) sum += v[j] * row[j];
        // The output must not be the input vector: later rows still read all of v.
        out[i] = sum;
    }
}

// Bends a value in logarithmic scale while keeping its sign: 0, 1 and -1 map to themselves.
// Dividing the logarithm by 0.1 is undone by the final power 0.1, and the two signs use different
// sine frequencies, so the curve is not symmetric.
double oscillate(double v) {
    if (v > 0) {
        const double t = std::log(v) / 0.1;
        return std::pow(std::exp(t + 0.49 * (std::sin(t) + std::sin(0.79 * t))), 0.1);
    }
    if (v < 0) {
        const double t = std::log(-v) / 0.1;
        return -std::pow(std::exp(t + 0.49 * (std::sin(0.55 * t) + std::sin(0.31 * t))), 0.1);
    }
    return 0;
}

void oscillate_all(double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = oscillate(v[i]);
}

// Raises positive coordinates to a power that grows with their index and size; the first keeps
// exponent 1. With beta 0.5, a last coordinate of 4 gets exponent 1 + 0.5 * 2 = 2 and becomes 16.
// Zero and negative values stay as they are, which also keeps the square root real.
void asymmetry(double* v, int n, double beta) {
    for (int i = 0; i < n; ++i)
        if (v[i] > 0) v[i] = std::pow(v[i], 1 + ((beta * i) / static_cast<double>(n - 1)) * std::sqrt(v[i]));
}

// Squared distance outside the box [-5, 5], zero on its edges and inside. The point (6, -7) costs
// 1 + 4 = 5. Callers pass the original x, not the shifted or rotated one.
double penalty(const double* x, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double above = x[i] - 5;
        const double below = -5 - x[i];
        if (above > 0) sum += above * above;
        else if (below > 0) sum += below * below;
    }
    return sum;
}

// 10 (D - sum cos(2 pi z)) + sum z^2, both sums in one loop.
double rastrigin_core(const double* z, int n, bool infinite_guard) {
    double c = 0, s = 0;
    for (int i = 0; i < n; ++i) {
        c += std::cos(two_pi * z[i]);
        s += z[i] * z[i];
    }
    // An infinite z makes its cosine a NaN, which would spoil the result; the guard returns the
    // infinite square sum before the cosines are used.
    if (infinite_guard && std::isinf(s)) return s;
    return 10 * (static_cast<double>(n) - c) + s;
}

// Zero when all z are 1, which is why the callers add an offset that moves their optimum there.
// For z = (0, 0) the first sum is 0 and the second 1, so the value is 1.
double rosenbrock_core(const double* z, int n) {
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n - 1; ++i) {
        const double t = z[i] * z[i] - z[i + 1];
        s1 += t * t;
        const double u = z[i] - 1;
        s2 += u * u;
    }
    return 100 * s1 + s2;
}

// The permutation that sorts v ascending.
std::vector<int> sort_order(const std::vector<double>& v) {
    // The result holds positions, not ranks: (0.3, 0.1, 0.2) gives (1, 2, 0). The stable sort
    // leaves equal draws in index order, so ties cannot change an instance.
    std::vector<int> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return v[a] < v[b]; });
    return order;
}

// The standard optimum of a seed: four decimals of a uniform draw on a
// grid in [-4, 4); an exact 0 moves off the origin.
std::vector<double> standard_optimum(int n, long long seed) {
    std::vector<double> x = bbob_uniform(n, seed);
    for (double& v : x) {
        // A draw of 0.75 gives k = 7500 and the coordinate 2; a draw of 0.5 gives 5000 and exactly
        // 0, which becomes -0.00001.
        const double k = std::floor(1e4 * v);
        v = (8 * k) / 10000 - 4;
        if (v == 0) v = -1e-5;
    }
    return x;
}

}  // namespace

// The optimum value is a ratio of two normal draws, rounded to two decimals and clipped to [-1000,
// 1000]. Draws 1 and 3 give floor(3333.83) / 100 = 33.33. The divisor cannot be zero because
// bbob_gaussian replaces zeros.
double bbob_optimal_value(int function, long long instance) {
    const long long rho = seed_base(function) + 10000 * instance;
    const double g1 = bbob_gaussian(1, rho)[0];
    const double g2 = bbob_gaussian(1, rho + 1)[0];
    const double v = std::floor((10000 * g1) / g2 + 0.5) / 100;
    return std::min(1000.0, std::max(-1000.0, v));
}

namespace {

std::vector<double> rotation(int n, long long seed) {
    // Column j of the matrix is the run g[j n] .. g[j n + n - 1]: held by
    // columns while its columns are orthonormalised (modified Gram-Schmidt).
    std::vector<double> columns = bbob_gaussian(n * n, seed);
    const auto column = [&](int j) { return &columns[static_cast<std::size_t>(j) * n]; };
    for (int i = 0; i < n; ++i) {
        double* ci = column(i);
        // Earlier columns already have unit length, so the projection needs no division. It is
        // taken from the partly reduced column, not from the original one, and changing that would
        // change the rounded matrix.
        for (int j = 0; j < i; ++j) {
            const double* cj = column(j);
            double p = 0;
            for (int k = 0; k < n; ++k) p += ci[k] * cj[k];
            for (int k = 0; k < n; ++k) ci[k] = ci[k] - p * cj[k];
        }
        double norm = 0;
        for (int k = 0; k < n; ++k) norm += ci[k] * ci[k];
        const double root = std::sqrt(norm);
        for (int k = 0; k < n; ++k) ci[k] = ci[k] / root;
    }
    // Transposed at the end, because multiply and the builders expect row i at offset i n.
    std::vector<double> rows(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) rows[static_cast<std::size_t>(i) * n + j] = column(j)[i];
    return rows;
}

// R diag(beta^(i/(D-1))) Q.
std::vector<double> conditioned_product(const std::vector<double>& r, const std::vector<double>& q, int n,
                                        double beta) {
    // The scales run from 1 to beta, so a beta below 1 shrinks the later directions instead of
    // stretching them.
    std::vector<double> lambda(n);
    for (int k = 0; k < n; ++k) lambda[k] = std::pow(beta, ratio(k, n));
    // Each M_ij still sums over k ascending from 0; k runs outside j so
    // that the rows of Q are read in order.
    std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        double* row = &m[static_cast<std::size_t>(i) * n];
        for (int k = 0; k < n; ++k) {
            // The scale is multiplied into R before Q comes in; another grouping could alter the
            // last bits.
            const double scaled = r[static_cast<std::size_t>(i) * n + k] * lambda[k];
            const double* q_row = &q[static_cast<std::size_t>(k) * n];
            for (int j = 0; j < n; ++j) row[j] += scaled * q_row[j];
        }
    }
    return m;
}

// Functions left out of this list get an empty r. A value function or builder that starts to read
// it must be added here, and likewise for q below.
bool uses_r(int f) {
    return f == 6 || f == 7 || (f >= 10 && f <= 18) || f == 23 || f == 24;
}

bool uses_q(int f) {
    return f == 6 || f == 7 || f == 9 || f == 13 || (f >= 15 && f <= 19) || f == 21 || f == 22 || f == 23 || f == 24;
}

// Places the Gaussian peaks of f21 and f22: a height, a condition per axis and a centre for each.
// Peak 0 is the global optimum with height 10, and the others rise evenly from 1.1 to 9.1, so none
// of them reaches it.
void build_gallagher(bbob_problem& p, long long seed) {
    const int n = p.dimensions;
    const bool many = p.function == 21;
    const int peaks = many ? 101 : 21;
    const double b = many ? 10 : 9.8;
    const double c = many ? 5 : 4.9;
    p.peaks = peaks;
    // A permutation of 0 to peaks - 2, so the other peaks take each condition step between 1 and
    // 1000 exactly once, in shuffled order.
    const std::vector<int> order = sort_order(bbob_uniform(peaks - 1, seed));
    std::vector<double> alpha(peaks);
    alpha[0] = many ? std::sqrt(1000.0) : 1000;
    p.peak_heights.assign(peaks, 0);
    p.peak_heights[0] = 10;
    for (int k = 1; k < peaks; ++k) {
        alpha[k] = std::pow(1000.0, static_cast<double>(order[k - 1]) / static_cast<double>(peaks - 2));
        p.peak_heights[k] = (static_cast<double>(k - 1) / static_cast<double>(peaks - 2)) * 8 + 1.1;
    }
    p.peak_conditions.assign(static_cast<std::size_t>(peaks) * n, 0);
    for (int k = 0; k < peaks; ++k) {
        // A separate seed per peak shuffles which axis is narrow. The exponents spread from -0.5
        // to 0.5: a condition of 100 gives factors from 0.1 to 10, whose ratio is that condition.
        const std::vector<int> sigma = sort_order(bbob_uniform(n, seed + 1000LL * k));
        for (int j = 0; j < n; ++j)
            p.peak_conditions[static_cast<std::size_t>(k) * n + j] =
                std::pow(alpha[k], static_cast<double>(sigma[j]) / static_cast<double>(n - 1) - 0.5);
    }
    // Starts again from the seed used for the order above, so the draws overlap with it. Entries
    // are grouped by peak: the first n belong to peak 0.
    const std::vector<double> u = bbob_uniform(n * peaks, seed);
    p.peak_places.assign(static_cast<std::size_t>(n) * peaks, 0);
    for (int k = 0; k < n; ++k)
        for (int peak = 0; peak < peaks; ++peak) {
            double sum = 0;
            for (int m = 0; m < n; ++m)
                sum += p.q[static_cast<std::size_t>(k) * n + m] * (b * u[static_cast<std::size_t>(peak) * n + m] - c);
            // Only the global peak is pulled towards the origin, which for f21 keeps its unrotated
            // coordinates within [-4, 4].
            if (peak == 0) sum = sum * 0.8;
            // Centres are stored by coordinate and then peak, whereas the conditions are stored by
            // peak and then coordinate; gallagher indexes them the same way.
            p.peak_places[static_cast<std::size_t>(k) * peaks + peak] = sum;
        }
    // The unrotated centre of peak 0 is the optimum in x. It is set here because make_bbob_problem
    // leaves x_opt alone for these two functions.
    p.x_opt.resize(n);
    for (int k = 0; k < n; ++k) p.x_opt[k] = 0.8 * (b * u[k] - c);
}

// Scratch vectors of the evaluations: one set per thread.
struct scratch {
    std::vector<double> a, b, c;
    // Grows but does not shrink, so a thread that alternates between 40 and 10 dimensions
    // allocates once. Old contents remain, so evaluations must write an entry before they read it.
    // The three vectors share one size, hence the single test.
    void fit(int n) {
        if (static_cast<int>(a.size()) < n) {
            a.resize(n);
            b.resize(n);
            c.resize(n);
        }
    }
};
thread_local scratch work;

}  // namespace

// Returns null for an id outside the table, so callers must test before printing.
const char* bbob_name(int function) {
    if (function < 1 || function > bbob_function_count) return nullptr;
    return names[function];
}

// The minimal standard generator with a shuffle table of 32 entries, all state local: the same
// seed always gives the same draws, and a shorter request is a prefix of a longer one.
std::vector<double> bbob_uniform(int n, long long seed) {
    constexpr long long m = 2147483647;
    // A seed and its negative give the same sequence. Zero becomes 1, since a zero state would
    // stay zero for good.
    long long s = seed < 0 ? -seed : seed;
    if (s < 1) s = 1;
    long long table[32];
    // The first 8 of the 40 states are discarded; the ninth fills entry 31 and the last fills
    // entry 0.
    for (int k = 1; k <= 40; ++k) {
        lehmer_step(s);
        if (40 - k <= 31) table[40 - k] = s;
    }
    long long y = table[0];
    std::vector<double> u(n);
    for (int i = 0; i < n; ++i) {
        lehmer_step(s);
        // The previous output picks the next entry. As 32 * 67108865 exceeds m, the index stays
        // within 0 to 31.
        const auto j = static_cast<long long>(std::floor(static_cast<double>(y) / 67108865.0));
        y = table[j];
        // The entry just taken is refilled with the new state, so outputs leave in a different
        // order from the one they were generated in.
        table[j] = s;
        u[i] = static_cast<double>(y) / static_cast<double>(m);
        // bbob_gaussian takes the logarithm of these draws, and a zero would make it infinite.
        if (u[i] == 0) u[i] = 1e-99;
    }
    return u;
}

// Box-Muller: the first n uniforms give the radii and the next n the angles. Since the angle index
// depends on n, asking for more numbers changes the earlier ones too, unlike bbob_uniform.
std::vector<double> bbob_gaussian(int n, long long seed) {
    const std::vector<double> u = bbob_uniform(2 * n, seed);
    std::vector<double> g(n);
    for (int i = 0; i < n; ++i) {
        g[i] = std::sqrt(-2 * std::log(u[i])) * std::cos(two_pi * u[n + i]);
        // bbob_optimal_value divides by such a draw, so zero is not allowed through.
        if (g[i] == 0) g[i] = 1e-99;
    }
    return g;
}

// A relative work estimate, not a time: n plus an eighth of n squared per matrix product, plus the
// inner loops of the costly functions. For f16 in 40 dimensions that is 40 + 400 + 480 = 920. An
// unknown id costs 2.
int bbob_cost(int function, int dimensions) {
    // Matrix products per evaluation.
    constexpr int products[bbob_function_count + 1] = {0, 0, 0, 0, 0, 0, 1, 2, 0, 1, 1, 1, 2, 1, 1, 2,
                                                       2, 2, 2, 1, 0, 1, 1, 1, 2};
    if (function < 1 || function > bbob_function_count) return 2;
    const long n = dimensions;
    long cost = n + products[function] * n * n / 8;
    // The extra terms follow the loops: 12 waves, 32 powers, and 101 or 21 peaks per coordinate.
    if (function == 16) cost += 12 * n;
    if (function == 23) cost += 32 * n;
    if (function == 21) cost += 101 * n;
    if (function == 22) cost += 21 * n;
    return cost > 1 << 30 ? 1 << 30 : static_cast<int>(cost);
}

namespace {

// What an evaluation works in: three vectors of D numbers.
struct work_vectors {
    // These point into the calling thread's scratch and are overwritten by its next evaluation.
    double* y;
    double* z;
    double* t;
};

void shift(const bbob_problem& p, const double* x, double* y, int n) {
    for (int i = 0; i < n; ++i) y[i] = x[i] - p.shift[i];
}

// Each function's own objects, built once per problem after the rotations,
// the shift and the optimum value that most of them share.
void build_ellipsoid(bbob_problem& p, long long) {
    const int n = p.dimensions;
    p.factors.resize(n);
    // Factors from 1 to a million; three dimensions give 1, 1000 and 1000000. f2 and f10 share
    // them.
    for (int i = 0; i < n; ++i) p.factors[i] = std::pow(1e6, ratio(i, n));
}

void build_rastrigin(bbob_problem& p, long long) {
    const int n = p.dimensions;
    p.factors.resize(n);
    // Equal in mathematics to the power of sqrt(10) used for f4, but the two can round
    // differently, so they are not interchangeable.
    for (int i = 0; i < n; ++i) p.factors[i] = std::pow(10.0, (0.5 * i) / static_cast<double>(n - 1));
}

void build_bueche_rastrigin(bbob_problem& p, long long) {
    const int n = p.dimensions;
    // Even indices get a non-negative optimum; these are the coordinates that bueche_rastrigin
    // stretches further on the positive side.
    for (int i = 0; i < n; i += 2) p.shift[i] = std::fabs(p.shift[i]);
    p.factors.resize(n);
    for (int i = 0; i < n; ++i) p.factors[i] = std::pow(std::sqrt(10.0), ratio(i, n));
}

void build_linear_slope(bbob_problem& p, long long) {
    const int n = p.dimensions;
    p.factors.resize(n);
    for (int i = 0; i < n; ++i) {
        // The optimum moves to a corner of the box, so only the sign of the drawn shift survives.
        // The slope factor takes the same sign, with a size from 1 to 10.
        p.shift[i] = p.shift[i] < 0 ? -5 : 5;
        const double lambda = std::pow(std::sqrt(100.0), ratio(i, n));
        p.factors[i] = p.shift[i] > 0 ? lambda : -lambda;
    }
}

void build_conditioned(bbob_problem& p, long long) {
    const int n = p.dimensions;
    p.m = conditioned_product(p.r, p.q, n, std::sqrt(10.0));
}

void build_weierstrass(bbob_problem& p, long long) {
    const int n = p.dimensions;
    // Here the scales fall from 1 to 0.1.
    p.m = conditioned_product(p.r, p.q, n, 1 / std::sqrt(100.0));
    for (int k = 0; k < 12; ++k) {
        p.wave_amplitudes[k] = std::pow(0.5, k);
        p.wave_frequencies[k] = std::pow(3.0, k);
    }
    // The value that the inner sum of weierstrass takes at t = 0. The frequencies are odd, so each
    // cosine is about -1 and the offset about -1.9995; subtracting it makes the optimum zero.
    for (int k = 0; k < 12; ++k)
        p.wave_offset += p.wave_amplitudes[k] * std::cos((two_pi * p.wave_frequencies[k]) * 0.5);
}

void build_katsuura(bbob_problem& p, long long) {
    const int n = p.dimensions;
    p.m = conditioned_product(p.r, p.q, n, std::sqrt(100.0));
    // Powers of two from 2 to 2^32, tabulated once because katsuura needs all of them for each
    // coordinate.
    for (int j = 1; j <= 32; ++j) p.digit_scales[j - 1] = std::pow(2.0, j);
    p.product_exponent = 10 / std::pow(static_cast<double>(n), 1.2);
}

void build_step_ellipsoid(bbob_problem& p, long long) {
    const int n = p.dimensions;
    p.m.resize(static_cast<std::size_t>(n) * n);
    p.factors.resize(n);
    for (int i = 0; i < n; ++i) {
        // Scales row i of Q by 1 up to sqrt(10) for the step that is rounded; the separate factors
        // from 1 to 100 weigh the result after the second rotation.
        const double c = std::sqrt(std::pow(10.0, ratio(i, n)));
        for (int j = 0; j < n; ++j)
            p.m[static_cast<std::size_t>(i) * n + j] = c * p.q[static_cast<std::size_t>(i) * n + j];
        p.factors[i] = std::pow(100.0, ratio(i, n));
    }
}

void build_rosenbrock(bbob_problem& p, long long) {
    // Brings the optimum from [-4, 4] to [-3, 3].
    for (double& v : p.shift) v = 0.75 * v;
}

void build_rosenbrock_rotated(bbob_problem& p, long long) {
    const int n = p.dimensions;
    // Stays 1 up to 64 dimensions; 256 dimensions give 2. rosenbrock and make_bbob_problem compute
    // the same factor, so a change must reach them as well.
    const double rosenbrock_factor = std::max(1.0, std::sqrt(static_cast<double>(n)) / 8);
    p.m.resize(static_cast<std::size_t>(n) * n);
    for (std::size_t k = 0; k < p.m.size(); ++k) p.m[k] = rosenbrock_factor * p.q[k];
}

void build_schaffers(bbob_problem& p, long long) {
    const int n = p.dimensions;
    // The only difference between f17 and f18: the last row is scaled by sqrt(10) or by
    // sqrt(1000). Rows are scaled because the factor acts after Q.
    const double root = std::sqrt(p.function == 17 ? 10.0 : 1000.0);
    p.m.resize(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        const double scale = std::pow(root, ratio(i, n));
        for (int j = 0; j < n; ++j)
            p.m[static_cast<std::size_t>(i) * n + j] = p.q[static_cast<std::size_t>(i) * n + j] * scale;
    }
}

void build_schwefel(bbob_problem& p, long long seed) {
    const int n = p.dimensions;
    const std::vector<double> u = bbob_uniform(n, seed);
    p.signs.resize(n);
    // Each coordinate's sign comes from the problem seed. schwefel multiplies x by it, and the
    // optimum carries the same sign.
    for (int i = 0; i < n; ++i) p.signs[i] = u[i] < 0.5 ? -1 : 1;
    p.factors.resize(n);
    for (int i = 0; i < n; ++i) p.factors[i] = std::pow(10.0, (0.5 * i) / static_cast<double>(n - 1));
}

void build_gallagher_entry(bbob_problem& p, long long seed) {

    build_gallagher(p, seed);
}

void build_lunacek(bbob_problem& p, long long seed) {
    const int n = p.dimensions;
    const std::vector<double> g = bbob_gaussian(n, seed);
    p.factors.resize(n);
    p.m.resize(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        // Replaces the standard shift. Doubled and with its sign removed, 1.25 becomes the 2.5 at
        // which lunacek has its lower basin.
        p.shift[i] = g[i] < 0 ? -1.25 : 1.25;
        const double lambda = std::pow(std::sqrt(100.0), ratio(i, n));
        for (int j = 0; j < n; ++j)
            p.m[static_cast<std::size_t>(i) * n + j] = lambda * p.q[static_cast<std::size_t>(i) * n + j];
    }
}

double sphere(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    shift(p, x, y, n);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += y[i] * y[i];
    return sum + f_opt;
}

// The ellipsoid's sum over z, separable (f2) or rotated (f10).
double ellipsoid_sum(const bbob_problem& p, const double* z, int n) {
    // The first factor is 1, so the first term needs no multiplication.
    double sum = z[0] * z[0];
    for (int i = 1; i < n; ++i) sum += (p.factors[i] * z[i]) * z[i];
    return sum + p.f_opt;
}

double ellipsoid(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    double* y = w.y;
    double* z = w.z;
    shift(p, x, y, n);
    for (int i = 0; i < n; ++i) z[i] = oscillate(y[i]);
    return ellipsoid_sum(p, z, n);
}

double ellipsoid_rotated(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    double* y = w.y;
    double* z = w.z;
    shift(p, x, y, n);
    multiply(p.r, y, z, n);
    oscillate_all(z, n);
    return ellipsoid_sum(p, z, n);
}

double rastrigin(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    shift(p, x, y, n);
    oscillate_all(y, n);
    // Oscillation must come before the asymmetry, and the scaling last; neither transform is
    // linear, so another order gives a different function.
    asymmetry(y, n, 0.2);
    for (int i = 0; i < n; ++i) z[i] = p.factors[i] * y[i];
    return rastrigin_core(z, n, true) + f_opt;
}

double bueche_rastrigin(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    shift(p, x, y, n);
    for (int i = 0; i < n; ++i) {
        const double v = oscillate(y[i]);
        double s = p.factors[i];
        // Positive values at even indices, counted from 0, are stretched ten times more, so the
        // two sides of the optimum differ.
        if (v > 0 && i % 2 == 0) s = s * 10;
        z[i] = s * v;
    }
    return (rastrigin_core(z, n, false) + f_opt) + 100 * penalty(x, n);
}

double linear_slope(const bbob_problem& p, const double* x, const work_vectors&) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double s = p.factors[i];
        // Past the optimum's edge of the box, x counts as if it were on the edge, so the function
        // stays flat there. With shift 5 and s = 10, x = 0 adds 50, x = 5 adds 0 and x = 7 adds 0
        // too.
        if (x[i] * p.shift[i] < 25) sum += 5 * std::fabs(s) - s * x[i];
        else sum += 5 * std::fabs(s) - s * p.shift[i];
    }
    return sum + f_opt;
}

double attractive_sector(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    shift(p, x, y, n);
    multiply(p.m, y, z, n);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        // A coordinate whose sign agrees with the optimum's costs 10000 times more, so only one
        // sector around the optimum is cheap.
        if (p.shift[i] * z[i] > 0) sum += (10000 * z[i]) * z[i];
        else sum += z[i] * z[i];
    }
    return std::pow(oscillate(sum), 0.9) + f_opt;
}

double step_ellipsoid(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    double* t = w.t;
    const double pen = penalty(x, n) * 1.0;
    shift(p, x, y, n);
    multiply(p.m, y, z, n);
    // Kept before the rounding below overwrites z.
    const double head = z[0];
    for (int i = 0; i < n; ++i) {
        // Large values round to whole numbers and small ones to tenths: 0.7 becomes 1 and 0.26
        // becomes 0.3. This makes the plateaus.
        if (std::fabs(z[i]) > 0.5) z[i] = std::floor(z[i] + 0.5);
        else z[i] = std::floor(10 * z[i] + 0.5) / 10;
    }
    multiply(p.r, z, t, n);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += (p.factors[i] * t[i]) * t[i];
    // On the central plateau all rounded values are 0 and so is the sum; this small term from the
    // unrounded first coordinate still gives a slope towards the optimum.
    const double a = std::fabs(head) * 1.0e-4;
    const double m = a >= sum ? a : sum;
    return (0.1 * m + pen) + f_opt;
}

double rosenbrock(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* z = w.z;
    const double c = std::max(1.0, std::sqrt(static_cast<double>(n)) / 8);
    // Adds 1, so that x at the shift gives z = 1, the minimum of rosenbrock_core.
    for (int i = 0; i < n; ++i) z[i] = (c * (x[i] - p.shift[i])) - (-1.0);
    return rosenbrock_core(z, n) + f_opt;
}

double rosenbrock_rotated(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* z = w.z;
    // No shift is subtracted: the optimum lies where M x is 0.5 in all coordinates, and the start
    // value 0.5 lifts that to 1.
    multiply(p.m, x, z, n, 0.5);
    return rosenbrock_core(z, n) + f_opt;
}

double discus(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    double* y = w.y;
    double* z = w.z;
    shift(p, x, y, n);
    multiply(p.r, y, z, n);
    oscillate_all(z, n);
    double sum = (1e6 * z[0]) * z[0];
    for (int i = 1; i < n; ++i) sum += z[i] * z[i];
    return sum + p.f_opt;
}

double bent_cigar(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    double* t = w.t;
    shift(p, x, y, n);
    multiply(p.r, y, z, n);
    asymmetry(z, n, 0.5);
    // The same matrix is applied again, not its inverse, so the asymmetric step acts between two
    // rotations.
    multiply(p.r, z, t, n);
    double sum = t[0] * t[0];
    for (int i = 1; i < n; ++i) sum += (1e6 * t[i]) * t[i];
    return sum + f_opt;
}

double sharp_ridge(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    shift(p, x, y, n);
    multiply(p.m, y, z, n);
    double sum = 0;
    // The first coordinate runs along the ridge and stays out of the root. The root keeps the
    // slope across the ridge steep right up to it.
    for (int i = 1; i < n; ++i) sum += z[i] * z[i];
    return (100 * std::sqrt(sum) + z[0] * z[0]) + f_opt;
}

double different_powers(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    shift(p, x, y, n);
    multiply(p.r, y, z, n);
    // The exponents grow from 2 for the first coordinate to 6 for the last, so near the optimum
    // the later ones hardly count.
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += std::pow(std::fabs(z[i]), 2 + (4.0 * i) / static_cast<double>(n - 1));
    return std::sqrt(sum) + f_opt;
}

double rastrigin_rotated(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    double* t = w.t;
    shift(p, x, y, n);
    multiply(p.r, y, z, n);
    oscillate_all(z, n);
    asymmetry(z, n, 0.2);
    multiply(p.m, z, t, n);
    return rastrigin_core(t, n, true) + f_opt;
}

double weierstrass(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    double* t = w.t;
    shift(p, x, y, n);
    multiply(p.r, y, z, n);
    oscillate_all(z, n);
    multiply(p.m, z, t, n);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 12; ++k)
            sum += std::cos((two_pi * (t[i] + 0.5)) * p.wave_frequencies[k]) * p.wave_amplitudes[k];
    const double d = static_cast<double>(n);
    // The cube keeps the sign of the difference, and at the optimum the mean equals the offset,
    // which leaves the optimum value alone.
    return (10 * std::pow(sum / d - p.wave_offset, 3) + f_opt) + (10 / d) * penalty(x, n);
}

double schaffers(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    double* t = w.t;
    shift(p, x, y, n);
    multiply(p.r, y, z, n);
    asymmetry(z, n, 0.5);
    multiply(p.m, z, t, n);
    double sum = 0;
    for (int i = 0; i < n - 1; ++i) {
        // The squared length of a neighbouring pair, so power 0.25 is the square root of that
        // length. There are n - 1 pairs, which is also the divisor of the mean.
        const double s = t[i] * t[i] + t[i + 1] * t[i + 1];
        sum += std::pow(s, 0.25) * (1 + std::pow(std::sin(50 * std::pow(s, 0.1)), 2.0));
    }
    return (std::pow(sum / static_cast<double>(n - 1), 2.0) + f_opt) + 10 * penalty(x, n);
}

double griewank_rosenbrock(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* z = w.z;
    multiply(p.m, x, z, n);
    double sum = 0;
    for (int i = 0; i < n - 1; ++i) {
        // Adds 0.5. When all z are 0.5, s is 0 and each pair adds -1; the n - 1 pairs then cancel
        // the 10 in the result.
        const double zi = z[i] - (-0.5);
        const double zj = z[i + 1] - (-0.5);
        const double a = zi * zi - zj;
        const double b = 1 - zi;
        const double s = (100 * a) * a + b * b;
        sum += s / 4000 - std::cos(s);
    }
    return (10 + (10 * sum) / static_cast<double>(n - 1)) + f_opt;
}

double schwefel(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    const double a = 4.2096874637;
    for (int i = 0; i < n; ++i) y[i] = 2 * (p.signs[i] * x[i]);
    z[0] = y[0];
    // Uses the neighbour's y, not its new z, so the coupling reaches back only one coordinate.
    for (int i = 1; i < n; ++i) z[i] = y[i] + 0.25 * (y[i - 1] - a);
    for (int i = 0; i < n; ++i) {
        // Only the deviation from a is scaled: a coordinate at a stays there whatever its factor,
        // and leaves as about 420.97. This local hides the parameter of the same name.
        double w = z[i] - a;
        w = p.factors[i] * w;
        w = w - (-a);
        z[i] = 100 * w;
    }
    double pen = 0, sum = 0;
    for (int i = 0; i < n; ++i) {
        // The penalty works on the transformed z, beyond 500 in size, and not on x as in the other
        // functions.
        const double over = std::fabs(z[i]) - 500;
        if (over > 0) pen += over * over;
    }
    for (int i = 0; i < n; ++i) sum += z[i] * std::sin(std::sqrt(std::fabs(z[i])));
    return 0.01 * ((pen + 418.9828872724339) - sum / static_cast<double>(n)) + f_opt;
}

double gallagher(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* t = w.t;
    const double pen = penalty(x, n) * 1.0;
    // Rotates x once into the frame in which the centres are stored, so the loop over peaks needs
    // no matrix product.
    for (int k = 0; k < n; ++k) {
        double sum = 0;
        for (int j = 0; j < n; ++j) sum += p.q[static_cast<std::size_t>(k) * n + j] * x[j];
        t[k] = sum;
    }
    const double factor = -0.5 / static_cast<double>(n);
    double best = 0;
    for (int peak = 0; peak < p.peaks; ++peak) {
        const double* c = &p.peak_conditions[static_cast<std::size_t>(peak) * n];
        double q = 0;
        for (int j = 0; j < n; ++j) {
            const double d = t[j] - p.peak_places[static_cast<std::size_t>(j) * p.peaks + peak];
            q += (c[j] * d) * d;
        }
        const double h = p.peak_heights[peak] * std::exp(factor * q);
        // The highest peak alone decides the value; peaks are not added up. At the centre of peak
        // 0 the height is 10, so 10 - best is 0 and only the penalty and the optimum value remain.
        if (h > best) best = h;
    }
    const double g = oscillate(10 - best);
    return (g * g + pen) + f_opt;
}

double katsuura(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    shift(p, x, y, n);
    multiply(p.m, y, z, n);
    const double d = static_cast<double>(n);
    double product = 1;
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (const double power : p.digit_scales) {
            const double v = power * z[i];
            // Distance to the nearest whole number, scaled back. For z = 0.3 and power 2, v is
            // 0.6, the nearest is 1, and the term is 0.4 / 2 = 0.2.
            sum += std::fabs(v - std::floor(v + 0.5)) / power;
        }
        // Later coordinates weigh more. At z = 0 every factor is 1, so the product minus 1
        // vanishes.
        const double tau = 1 + (i + 1) * sum;
        product *= std::pow(tau, p.product_exponent);
    }
    return (((10 / d) / d) * (product - 1) + f_opt) + 1 * penalty(x, n);
}

double lunacek(const bbob_problem& p, const double* x, const work_vectors& w) {
    const int n = p.dimensions;
    const double f_opt = p.f_opt;
    double* y = w.y;
    double* z = w.z;
    double* t = w.t;
    const double mu0 = 2.5;
    const double d = 1;
    const double dims = static_cast<double>(n);
    // Sets the width of the second basin and, through mu1, its place. In 5 dimensions s is about
    // 0.444 and mu1 about -3.44.
    const double s = 1 - 0.5 / (std::sqrt(dims + 20) - 4.1);
    const double mu1 = -std::sqrt((mu0 * mu0 - d) / s);
    const double pen = penalty(x, n);
    for (int i = 0; i < n; ++i) {
        y[i] = 2 * x[i];
        // Flips the axes whose optimum is negative, so that the lower basin lies at mu0 in all
        // coordinates.
        if (p.shift[i] < 0) y[i] = -y[i];
    }
    for (int i = 0; i < n; ++i) t[i] = y[i] - mu0;
    // t serves twice: it carries the centred point in and receives the doubly rotated one, with z
    // between them. The basin sums below therefore use y.
    multiply(p.m, t, z, n);
    multiply(p.r, z, t, n);
    double s1 = 0, s2 = 0, c = 0;
    for (int i = 0; i < n; ++i) {
        s1 += (y[i] - mu0) * (y[i] - mu0);
        s2 += (y[i] - mu1) * (y[i] - mu1);
        c += std::cos(two_pi * t[i]);
    }
    // The second basin starts d * dims above the first, and the smaller of the two counts. At mu0
    // the first sum is 0 and the cosines add up to dims, so the ripple term vanishes too.
    const double other = d * dims + s * s2;
    const double m = s1 <= other ? s1 : other;
    return ((m + 10 * (dims - c)) + 1e4 * pen) + f_opt;
}

// Each function as its builder (nullptr: it needs nothing of its own) and
// its value, by function id.
struct bbob_entry {
    void (*build)(bbob_problem& p, long long seed);
    double (*value)(const bbob_problem& p, const double* x, const work_vectors& w);
};

// The row number is the function id, so rows must not be reordered. f17 and f18 share a row's
// functions, as do f21 and f22; their builders tell them apart by p.function.
constexpr bbob_entry bbob_entries[bbob_function_count + 1] = {
    {nullptr, nullptr},
    {nullptr, sphere},  // f1
    {build_ellipsoid, ellipsoid},  // f2
    {build_rastrigin, rastrigin},  // f3
    {build_bueche_rastrigin, bueche_rastrigin},  // f4
    {build_linear_slope, linear_slope},  // f5
    {build_conditioned, attractive_sector},  // f6
    {build_step_ellipsoid, step_ellipsoid},  // f7
    {build_rosenbrock, rosenbrock},  // f8
    {build_rosenbrock_rotated, rosenbrock_rotated},  // f9
    {build_ellipsoid, ellipsoid_rotated},  // f10
    {nullptr, discus},  // f11
    {nullptr, bent_cigar},  // f12
    {build_conditioned, sharp_ridge},  // f13
    {nullptr, different_powers},  // f14
    {build_conditioned, rastrigin_rotated},  // f15
    {build_weierstrass, weierstrass},  // f16
    {build_schaffers, schaffers},  // f17
    {build_schaffers, schaffers},  // f18
    {build_rosenbrock_rotated, griewank_rosenbrock},  // f19
    {build_schwefel, schwefel},  // f20
    {build_gallagher_entry, gallagher},  // f21
    {build_gallagher_entry, gallagher},  // f22
    {build_katsuura, katsuura},  // f23
    {build_lunacek, lunacek},  // f24
};

}  // namespace

bbob_problem make_bbob_problem(int function, int dimensions, long long instance) {
    bbob_problem p;
    p.function = function;
    p.dimensions = dimensions;
    p.instance = instance;
    const int n = dimensions;
    // Instance 1 of f4 gives 3 + 10000 = 10003. The rotation R draws from this seed plus a
    // million, so it differs from Q.
    const long long seed = seed_base(function) + 10000 * instance;
    p.f_opt = bbob_optimal_value(function, instance);
    if (uses_r(function)) p.r = rotation(n, seed + 1000000);
    if (uses_q(function)) p.q = rotation(n, seed);
    p.shift = standard_optimum(n, function == 12 ? seed + 1000000 : seed);
    const double rosenbrock_factor = std::max(1.0, std::sqrt(static_cast<double>(n)) / 8);
    // The builder needs r, q and the shift ready, and may rewrite the shift; the range test keeps
    // the table index valid.
    if (function >= 1 && function <= bbob_function_count && bbob_entries[function].build != nullptr)
        bbob_entries[function].build(p, seed);

    // Where the minimum lies, as the transforms define it.
    switch (function) {
        case 9:
        case 19:
            p.x_opt.assign(n, 0);
            for (int j = 0; j < n; ++j) {
                double sum = 0;
                for (int i = 0; i < n; ++i)
                    sum += function == 9 ? p.q[static_cast<std::size_t>(i) * n + j]
                                         : rosenbrock_factor * p.q[static_cast<std::size_t>(i) * n + j];
                // For f9 this solves M x = 0.5: the inverse of a rotation is its transpose, so the
                // column sums of Q are enough.
                p.x_opt[j] = sum / (2 * rosenbrock_factor);
            }
            break;
        case 20: {
            const double a = 4.2096874637;
            const double raw_optimum = 420.96874633 / 100;
            p.x_opt.resize(n);
            // Subtracts and adds a as the transform does, to follow its rounding, then halves
            // because schwefel doubles x.
            for (int i = 0; i < n; ++i) p.x_opt[i] = p.signs[i] * (((raw_optimum + (-a)) + a) / 2);
            break;
        }
        case 21:
        case 22:
            break;
        default:
            // Taken after the builder, so it includes the changes made to the shift for f4, f5, f8
            // and f24.
            p.x_opt = p.shift;
            break;
    }
    return p;
}

double bbob_value(const bbob_problem& p, const double* x) {
    const int n = p.dimensions;
    // An infinite coordinate gives +infinity, else a NaN gives NaN.
    bool nan = false;
    for (int i = 0; i < n; ++i) {
        // Returns at once, so infinity wins even when a NaN came before it; a NaN is only noted
        // until the whole point has been seen.
        if (std::isinf(x[i])) return std::fabs(x[i]);
        nan = nan || std::isnan(x[i]);
    }
    if (nan) return std::numeric_limits<double>::quiet_NaN();

    // Must come before the pointers are taken, since growing a vector can move its storage.
    work.fit(n);
    double* y = work.a.data();
    double* z = work.b.data();
    double* t = work.c.data();
    // An unknown id yields NaN instead of an index outside the table.
    if (p.function < 1 || p.function > bbob_function_count) return std::numeric_limits<double>::quiet_NaN();
    return bbob_entries[p.function].value(p, x, {y, z, t});
}

}  // namespace pso
