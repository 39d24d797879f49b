#pragma once
// The built-in analytic forms of the catalogue, each reading its own fixed
// number of coordinates unless it takes a count.

namespace pso::forms {

double griewank_2d(const double* x);
double griewank(int n, const double* x);
double goldstein_price(const double* x);
double six_hump_camel_back(const double* x);
double shubert(const double* x);
double rastrigin_2d(const double* x);
double branin(const double* x);
double hartman3(const double* x);
double hartman6(const double* x);
double shekel(int terms, const double* x);
double offset_sine_ripple(const double* x);
double schaffer_f6_negated(const double* x);
double corana(int n, const double* x);

}  // namespace pso::forms
