#pragma once
// A suite is a family of numbered problems that the script's problem_suite
// chooses: the bench's own catalogue, the BBOB functions. The run knows a
// problem only through this interface; a further suite is one file under
// suites/ that implements it (built without further ado) and one row of the
// table in suites.cpp.
#include <span>
#include <string>

#include "run/records.h"
#include "script/settings.h"

namespace pso {

class suite {
public:
    virtual ~suite() = default;

    // The name the study and the listings know the suite by ("catalogue",
    // "bbob"), how messages call it ("the catalogue", "the BBOB suite") and
    // how problem_suite's refusal calls it ("the catalogue", "BBOB").
    virtual const char* name() const = 0;
    virtual const char* title() const = 0;
    virtual const char* label() const = 0;

    virtual int first_problem() const = 0;
    virtual int last_problem() const = 0;
    bool has(int problem) const { return problem >= first_problem() && problem <= last_problem(); }

    // The test function's name, or nullptr for a number outside the suite.
    virtual const char* problem_name(int problem) const = 0;

    // Whether each problem is built for the script's problem_dimensions and
    // problem_instance (BBOB) rather than fixing its own dimensions and
    // tolerance (the catalogue).
    virtual bool instanced() const = 0;
    // The least problem_dimensions the suite's problems take (1: any).
    virtual int least_dimensions() const { return 1; }
    // What loading `problem` (one of the suite's) sets: its dimension count
    // (the script's when the suite takes them), its tolerance and tolerance
    // method (0: the script's stays), its search interval in dimension d and
    // its optimum.
    virtual int dimensions(int problem, int script_dimensions) const = 0;
    virtual double tolerance(int problem, double script_tolerance) const = 0;
    virtual int tolerance_method(int problem) const = 0;
    virtual double lower_bound(int problem, int d) const = 0;
    virtual double upper_bound(int problem, int d) const = 0;
    virtual double optimum(int problem, long long instance) const = 0;

    // Whether a swarm pass may spread evaluations of `problem` over threads.
    virtual bool threads_may_evaluate(int problem) const = 0;
    // Rough cost of one evaluation in `dimensions`, in coordinates worked through.
    virtual int evaluation_cost(int problem, int dimensions) const = 0;
    // Whether `problem` is the user's own program, run for every evaluation.
    virtual bool is_external(int problem) const = 0;

    // What is wrong with the script's dimensions and instance for the suite,
    // as the message that refuses them; empty when nothing is.
    virtual std::string settings_fault(int dimensions, long long instance) const = 0;

    // Loads problem `problem` into `p`, built for `dimensions` and
    // `instance` where the suite is instanced; false, leaving `p` as it was,
    // for a number outside the suite. Fields that the problem does not fix
    // keep their values; `problem_number` is set to `problem`, the number
    // the evaluations then ask `evaluate` for.
    virtual bool load(int problem, int dimensions, long long instance, problem_record& p) = 0;

    // The value of `problem` at `x` (n coordinates); false for a problem the
    // suite cannot evaluate now (outside it, or not the one loaded). Called
    // once per particle, from the swarm pass's threads too.
    virtual bool evaluate(int problem, int n, const double* x, int particle_index, const char* command,
                          double& value) const = 0;

    // The suite's names in the COCO and IOHprofiler logs (nullptr: the
    // bench's own), the function's IOHprofiler name (nullptr: its own), and
    // the optimum the logs measure from, given the loaded problem.
    virtual const char* coco_suite() const { return nullptr; }
    virtual const char* ioh_suite() const { return nullptr; }
    virtual const char* ioh_function_name(int) const { return nullptr; }
    virtual double logged_optimum(int problem, const problem_record& loaded) const = 0;
};

// A row of the suite table: the script's problem_suite code and the suite.
struct suite_row {
    int code;
    suite& problems;
};

std::span<const suite_row> suite_table();

// The suite of problem_suite code `code`, or nullptr for an unknown code.
suite* find_suite(int code);

// The suite of name `name`, or nullptr.
suite* find_suite_named(const char* name);

// The suite of problem_suite code `code`; a code no suite has (refused
// when the script is read) stands for the catalogue, the first row.
suite& suite_of(int code);

// The suite the script's problem_suite names: suite_of(values.problem_suite).
suite& run_suite(const settings& values);

// What the problem loop, the checks and the swarm ask of the script's suite,
// the one `values` name.

// Loads problem `problem` of the script's suite into `p`, built for the
// script's problem_dimensions and problem_instance where the suite is
// instanced; any other number is reported, leaves `p` as it was and gives
// false.
bool load_problem(const settings& values, int problem, problem_record& p);

// The test function's name of a problem of the script's suite, or nullptr
// for a number outside it.
const char* problem_name(const settings& values, int problem);

// Whether `problem` of the script's suite is the user's own program.
bool is_external_problem(const settings& values, int problem);

// Whether the range `first` to `last` holds a problem of `s` that is the
// user's own program; given `values`, the script's range of its suite.
bool range_has_external_problem(const suite& s, int first, int last);
bool range_has_external_problem(const settings& values);

}  // namespace pso
