#include "problems/problem_table.h"

#include <iterator>
#include <limits>

#include "problems/catalogue.h"
#include "problems/external_evaluator.h"
#include "problems/test_functions.h"

namespace pso {

namespace {

constexpr interval within_1[] = {{-1, 1}};
constexpr interval within_2[] = {{-2, 2}};
constexpr interval within_10[] = {{-10, 10}};
constexpr interval within_100[] = {{-100, 100}};
constexpr interval within_1000[] = {{-1000, 1000}};
constexpr interval unit[] = {{0, 1}};
constexpr interval zero_to_10[] = {{0, 10}};
constexpr interval camel_bounds[] = {{-3, 3}, {-2, 2}};
constexpr interval branin_bounds[] = {{-5, 10}, {0, 15}};

constexpr double origin[128] = {};
constexpr double goldstein_price_at[] = {0, -1};
constexpr double camel_at[] = {0.0898, -0.7126};
constexpr double shubert_at[] = {5.48289, -1.426531};
constexpr double branin_at[] = {3.142, 2.275};
constexpr double hartman3_at[] = {0.11461478, 0.55564892, 0.85254688};
constexpr double hartman6_at[] = {0.20168955, 0.15000963, 0.47687211, 0.27533377, 0.31165102, 0.65730111};
constexpr double shekel5_at[] = {4.00003727, 4.00013375, 4.0000373, 4.00013346};
constexpr double shekel7_at[] = {4.0005728, 4.0006902, 3.99948997, 3.9996062};
constexpr double shekel10_at[] = {4.00074671, 4.00059326, 3.9996629, 3.99950981};
constexpr double ripple_at[] = {8.6998, 6.7665};

// The true minima of the functions as computed here, each found by a local
// refinement from the catalogue's position (whose figures are rounded; the
// catalogue's Shubert position is not a minimiser). The unit tests refine
// again from these points. The literature's values, for comparison:
// camel -1.0316284535, Shubert -186.7309088, Branin 5/(4 pi) = 0.39788735773
// (its constants here are rounded: 0.3978873577), Hartman 3 -3.86278214782,
// Hartman 6 -3.32236801142, Shekel -10.1531996791, -10.4029405668,
// -10.5364098167. The ripple's minimum is the tip of its cone at the
// catalogue's point, where the sines fall just short of 2.
constexpr double camel_min_at[] = {0.089842018890380862, -0.71265640029907229};
constexpr double shubert_min_at[] = {5.482864207878114, -1.4251284264144899};
constexpr double branin_min_at[] = {3.1415926475524909, 2.2749999999999999};
constexpr double hartman3_min_at[] = {0.11461434130981446, 0.55564885085861215, 0.85254695390975954};
constexpr double hartman6_min_at[] = {0.20168951185302736, 0.1500106885784912,  0.47687397443328861,
                                      0.27533243008758546, 0.3116516160467388,  0.6573005377954102};
constexpr double shekel5_min_at[] = {4.0000371555590819, 4.000133277931214, 4.000037156948852, 4.0001332788018793};
constexpr double shekel7_min_at[] = {4.0005729150358, 4.0006893655349725, 3.999489707739563, 3.9996061618530274};
constexpr double shekel10_min_at[] = {4.0007465276097864, 4.0005929345586395, 3.9996633959106447,
                                      3.9995098004539433};

constexpr std::span<const double> none{};
constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

template <std::size_t N>
constexpr std::span<const double> first(const double (&values)[N], std::size_t count = N) {
    return {values, count};
}

// Forms that take the run's dimension count or a count of their own.
double griewank_n(int n, const double* x, int, const char*) { return forms::griewank(n, x); }
template <int Terms>
double shekel_of(int, const double* x, int, const char*) { return forms::shekel(Terms, x); }
template <int N>
double corana_of(int, const double* x, int, const char*) { return forms::corana(N, x); }
template <double (*Form)(const double*)>
double fixed(int, const double* x, int, const char*) { return Form(x); }
double external(int n, const double* x, int particle_index, const char* command) {
    return evaluate_external(n, x, particle_index, command);
}

const problem_row rows[] = {
    {1, "Griewank, two-dimensional form", 2, within_100, 0, first(origin, 2), 0, first(origin, 2), 0.001, 0, 2, 2,
     true, fixed<forms::griewank_2d>},
    // The optimum, the origin, sits on the lower bound.
    {2, "Griewank, n-dimensional form", 10, unit, 0, none, 0, first(origin, 10), 0.1, 0, 0, 0, true, griewank_n},
    {3, "Goldstein-Price", 2, within_2, 3, goldstein_price_at, 3, goldstein_price_at, 0.001, 0, 2, 2, true,
     fixed<forms::goldstein_price>},
    {4, "six-hump camel back", 2, camel_bounds, -1.0316285, camel_at, -1.0316284534898772, camel_min_at, 0.001, 0, 2, 2,
     true, fixed<forms::six_hump_camel_back>},
    {5, "Shubert", 2, within_10, -186.730909, shubert_at, -186.73090883102387, shubert_min_at, 0.001, 0, 2, 2, true,
     fixed<forms::shubert>},
    {6, "Rastrigin, two-dimensional form", 2, within_1, -2, first(origin, 2), -2, first(origin, 2), 0.001, 0, 2, 2,
     true, fixed<forms::rastrigin_2d>},
    {7, "Branin", 2, branin_bounds, 0.398, branin_at, 0.39788735770000017, branin_min_at, 0.001, 0, 2, 2, true,
     fixed<forms::branin>},
    {8, "Hartman 3", 3, unit, -3.8627821, hartman3_at, -3.8627821478207554, hartman3_min_at, 0.001, 0, 3, 12, true,
     fixed<forms::hartman3>},
    {9, "Hartman 6", 6, unit, -3.322368, hartman6_at, -3.3223680114155152, hartman6_min_at, 0.001, 0, 6, 24, true,
     fixed<forms::hartman6>},
    {10, "Shekel, 5 terms", 4, zero_to_10, -10.1532, shekel5_at, -10.153199679058226, shekel5_min_at, 0.001, 0, 4, 20, true,
     shekel_of<5>},
    {11, "Shekel, 7 terms", 4, zero_to_10, -10.402941, shekel7_at, -10.402940566818664, shekel7_min_at, 0.001, 0, 4, 24,
     true, shekel_of<7>},
    {12, "Shekel, 10 terms", 4, zero_to_10, -10.53641, shekel10_at, -10.536409816692046, shekel10_min_at, 0.001, 0, 4, 28,
     true, shekel_of<10>},
    {13, "offset sine ripple", 2, within_100, -2, ripple_at, -1.9999999999215801, ripple_at, 0.01, 0, 2, 2, true,
     fixed<forms::offset_sine_ripple>},
    {14, "Schaffer F6, negated", 2, within_100, -1, first(origin, 2), -1, first(origin, 2), 0.0001, 0, 2, 2, true,
     fixed<forms::schaffer_f6_negated>},
    {15, "Corana", 4, within_1000, 0, none, 0, first(origin, 4), 0.0001, 0, 4, 4, true, corana_of<4>},
    {16, "Corana", 8, within_1000, 0, none, 0, first(origin, 8), 0.0001, 0, 8, 8, true, corana_of<8>},
    {17, "Corana", 16, within_1000, 0, none, 0, first(origin, 16), 0.0001, 0, 16, 16, true, corana_of<16>},
    {18, "Corana", 32, within_1000, 0, none, 0, first(origin, 32), 0.0001, 0, 32, 32, true, corana_of<32>},
    {19, "Corana", 128, within_1000, 0, none, 0, first(origin, 128), 0.0001, 0, 128, 128, true, corana_of<128>},
    // Wide bounds around an optimum of 0: only an absolute band makes sense.
    {20, "Griewank, n-dimensional form", 128, within_100, 0, none, 0, first(origin, 128), 0.01, 1, 0, 0, true,
     griewank_n},
    // The user's program: its optimum is its own; the bounds file may give
    // the dimensions and bounds. Its evaluations run as processes, not threads.
    {21, "external evaluator program", 2, within_100, 0, none, unknown, none, 0.01, 1, 0, 0, false, external},
};
static_assert(std::size(rows) == last_catalogue_problem - first_catalogue_problem + 1);

}  // namespace

std::span<const problem_row> problem_table() { return rows; }

const problem_row* catalogue_row(int number) {
    if (number < first_catalogue_problem || number > last_catalogue_problem) return nullptr;
    return &rows[number - first_catalogue_problem];
}

}  // namespace pso
