// The 24 noiseless BBOB functions as a suite: problem numbers are function
// ids, each built for the script's dimension count and instance.
#include <cstdio>
#include <string>

#include "problems/bbob.h"
#include "problems/suite.h"

namespace pso {

namespace {

// IOHexperimenter's names of the 24 functions, by function id.
constexpr const char* ioh_names[bbob_function_count] = {
    "Sphere",           "Ellipsoid",       "Rastrigin",          "BuecheRastrigin", "LinearSlope",
    "AttractiveSector", "StepEllipsoid",   "Rosenbrock",         "RosenbrockRotated", "EllipsoidRotated",
    "Discus",           "BentCigar",       "SharpRidge",         "DifferentPowers", "RastriginRotated",
    "Weierstrass",      "Schaffers10",     "Schaffers1000",      "GriewankRosenBrock", "Schwefel",
    "Gallagher101",     "Gallagher21",     "Katsuura",           "LunacekBiRastrigin"};

class bbob_suite final : public suite {
public:
    const char* name() const override { return "bbob"; }
    const char* title() const override { return "the BBOB suite"; }
    const char* label() const override { return "BBOB"; }
    int first_problem() const override { return 1; }
    int last_problem() const override { return bbob_function_count; }
    const char* problem_name(int problem) const override { return bbob_name(problem); }
    bool instanced() const override { return true; }
    int least_dimensions() const override { return 2; }
    int dimensions(int, int script_dimensions) const override { return script_dimensions; }
    double tolerance(int, double script_tolerance) const override { return script_tolerance; }
    int tolerance_method(int) const override { return 0; }
    double lower_bound(int, int) const override { return bbob_lower_bound; }
    double upper_bound(int, int) const override { return bbob_upper_bound; }
    double optimum(int problem, long long instance) const override { return bbob_optimal_value(problem, instance); }
    bool threads_may_evaluate(int problem) const override { return has(problem); }
    int evaluation_cost(int problem, int dimensions) const override { return bbob_cost(problem, dimensions); }
    bool is_external(int) const override { return false; }

    std::string settings_fault(int dimensions, long long instance) const override {
        char text[160];
        if (instance < 1) {
            std::snprintf(text, sizeof text, "\n'problem_instance' = %lld is below 1, aborting program.\n", instance);
            return text;
        }
        if (dimensions < least_dimensions()) {
            std::snprintf(text, sizeof text,
                          "\n'problem_dimensions' = %i is below 2, the least a BBOB function takes, aborting program.\n",
                          dimensions);
            return text;
        }
        return {};
    }

    // The dimension count and the tolerance stay the script's. The problem
    // is built again only when it differs from the one held: repeats and
    // re-runs of a problem reuse its rotations.
    bool load(int problem, int dimensions, long long instance, problem_record& p) override {
        if (!has(problem)) return false;
        if (built_.function != problem || built_.dimensions != dimensions || built_.instance != instance)
            built_ = make_bbob_problem(problem, dimensions, instance);
        p.problem_number = problem;
        p.problem_dimensions = dimensions;
        p.solution_value = built_.f_opt;
        for (int d = 0; d < p.problem_dimensions; ++d) {
            p.lowerbound[d] = bbob_lower_bound;
            p.upperbound[d] = bbob_upper_bound;
            p.solution_coordinates[d] = built_.x_opt[d];
        }
        return true;
    }

    // Only the function loaded is evaluated, in the dimensions it was built for.
    bool evaluate(int problem, int, const double* x, int, const char*, double& value) const override {
        if (problem < 1 || problem != built_.function) return false;
        value = bbob_value(built_, x);
        return true;
    }

    const char* coco_suite() const override { return "bbob"; }
    const char* ioh_suite() const override { return "BBOB"; }
    const char* ioh_function_name(int problem) const override { return has(problem) ? ioh_names[problem - 1] : nullptr; }
    double logged_optimum(int, const problem_record& loaded) const override { return loaded.solution_value; }

private:
    // The problem the run works on, built once per problem; the swarm's
    // threads only read it. Held by the suite rather than handed to the
    // loader's caller: the swarm is handed the problem's record only, and
    // each evaluation finds the built rotations and tables here.
    bbob_problem built_;
};

bbob_suite bbob_problems_held;

}  // namespace

suite& bbob_problems() { return bbob_problems_held; }

}  // namespace pso
