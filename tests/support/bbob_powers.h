/*
 * Computes two benchmark functions straight from their definitions, for a bit-exact comparison
 * with the problem's own evaluation. Both shift the point, pass it through the problem's matrices,
 * build their sums and add f_opt and a penalty for leaving the box. The grouping and order of
 * operations belong to the result, since regrouping can change the rounding.
 */
#pragma once
// Weierstrass (f16) and Katsuura (f23) as their formulas read, every power
// raised where it appears on every call: what the problem's tables of powers
// must reproduce bit for bit, and the cost they save. The steps before the
// sums are the evaluation's own, operation by operation.
#include <cmath>
#include <vector>

#include "problems/bbob.h"

namespace test_support {

// Reads a as an n by n matrix stored row by row. out must not overlap v, which is read again for
// each row.
inline void bbob_multiply(const std::vector<double>& a, const double* v, double* out, int n) {
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        const double* row = &a[static_cast<std::size_t>(i) * n];
        for (int j = 0; j < n; ++j) sum += v[j] * row[j];
        out[i] = sum;
    }
}

// Dividing the log by 0.1 and raising to 0.1 at the end cancel, which leaves v times an
// oscillating factor; 1 and -1 map to themselves, as t is 0. Zero takes neither branch, so log
// never sees it.
inline double bbob_oscillate(double v) {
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

inline double bbob_penalty(const double* x, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double above = x[i] - 5;
        const double below = -5 - x[i];
        if (above > 0) sum += above * above;
        else if (below > 0) sum += below * below;
    }
    return sum;
}

inline double weierstrass_direct(const pso::bbob_problem& p, const double* x) {
    const double two_pi = 2 * 3.14159265358979323846;
    const int n = p.dimensions;
    std::vector<double> y(n), z(n), t(n);
    for (int i = 0; i < n; ++i) y[i] = x[i] - p.shift[i];
    bbob_multiply(p.r, y.data(), z.data(), n);
    for (double& v : z) v = bbob_oscillate(v);
    bbob_multiply(p.m, z.data(), t.data(), n);
    double f0 = 0;
    // f0 is the inner sum at t = 0. Each cosine there is about -1, since 3^k is odd, so f0 is
    // about -1.9995 and the cubed term vanishes at that point.
    for (int k = 0; k < 12; ++k) f0 += std::pow(0.5, k) * std::cos((two_pi * std::pow(3.0, k)) * 0.5);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 12; ++k) sum += std::cos((two_pi * (t[i] + 0.5)) * std::pow(3.0, k)) * std::pow(0.5, k);
    const double d = static_cast<double>(n);
    return (10 * std::pow(sum / d - f0, 3) + p.f_opt) + (10 / d) * bbob_penalty(x, n);
}

inline double katsuura_direct(const pso::bbob_problem& p, const double* x) {
    const int n = p.dimensions;
    std::vector<double> y(n), z(n);
    for (int i = 0; i < n; ++i) y[i] = x[i] - p.shift[i];
    bbob_multiply(p.m, y.data(), z.data(), n);
    const double d = static_cast<double>(n);
    const double exponent = 10 / std::pow(d, 1.2);
    double product = 1;
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int j = 1; j <= 32; ++j) {
            const double power = std::pow(2.0, j);
            const double v = power * z[i];
            // The distance from v to the nearest integer, scaled back: z = 0.3 at j = 1 gives v =
            // 0.6 and 0.4 / 2 = 0.2.
            sum += std::fabs(v - std::floor(v + 0.5)) / power;
        }
        const double tau = 1 + (i + 1) * sum;
        product *= std::pow(tau, exponent);
    }
    return (((10 / d) / d) * (product - 1) + p.f_opt) + 1 * bbob_penalty(x, n);
}

}  // namespace test_support
