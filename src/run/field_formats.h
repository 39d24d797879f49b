#pragma once
// What the COCO and IOHprofiler logs of a run say of a problem, of its runs
// and of the algorithm.
#include <string>
#include <vector>

namespace pso {

struct field_algorithm {
    std::string name;  // as the data set calls it
    std::string info;  // program, version and the script's settings, on one line
};

struct field_problem {
    const char* coco_suite;  // "bbob", or the bench's own suite name
    const char* ioh_suite;   // "BBOB", or the bench's own suite name
    int function;
    std::string function_name;  // IOHprofiler's name of the function
    int dimensions;
    bool optimum_known;  // false: values are logged raw, as if the optimum were 0
};

// The bench's own problems in both formats: catalogue and user's program.
inline constexpr const char* own_suite = "pso_testbench";

// A run of one problem: its instance and optimum (0 where it is unknown).
struct field_run {
    long long instance;
    double f_opt;
};

// Letters, digits, '-' and '_' only, runs of anything else as one '_', none
// at either end ("unnamed" when nothing is left): safe in a path.
std::string field_file_name(const std::string& text);

}  // namespace pso
