#pragma once
// IOHprofiler's data of a run, as IOHanalyzer and iohinspector read it: per
// function a meta file "IOHprofiler_fF_NAME.json", rewritten whole after
// every finished run, and per dimension "data_fF_NAME/IOHprofiler_fF_DIMD.dat"
// with a header line "evaluations raw_y" at the start of every run and a
// line at each improvement, the first at evaluation 1.
#include <cstdio>
#include <string>
#include <vector>

#include "run/field_formats.h"

namespace pso {

// A version IOHanalyzer takes as its JSON format (it wants 0.3.3 or later).
inline constexpr const char* ioh_format_version = "0.3.23";

struct ioh_finished_run {
    field_run run;
    long long evaluations;
    long long best_evaluation;
    double best_y;
    std::vector<double> best_x;
};

struct ioh_log {
    std::string folder;  // the algorithm's folder
    field_algorithm algorithm;
    field_problem problem{};
    std::FILE* dat = nullptr;
    std::string dat_name, json_name, dat_path;  // dat_path: relative to the JSON
    std::vector<ioh_finished_run> runs;
    // The run in progress.
    bool run_open = false;
    ioh_finished_run current{};
    double best_f = 0;
    double last_y = 0;  // raw_y of the last evaluation
    long long last_logged = 0;
    long dat_start = 0;
};

// The problem whose runs follow; its files are made at its first evaluation.
void ioh_start_problem(ioh_log& log, const field_problem& problem);
// As coco_evaluation: false when the data file cannot be made.
bool ioh_evaluation(ioh_log& log, const field_run& run, long long evaluation, const double* x, double f);
// Closes the run: the line of its last evaluation, and the meta file
// written again with it. Returns 0 or the errno of a failed meta file.
int ioh_end_run(ioh_log& log);
void ioh_drop_run(ioh_log& log);
// Closes the problem's data file; 0 or the errno of a failed close.
int ioh_end_problem(ioh_log& log);

// The meta file's text for the runs finished so far.
std::string ioh_meta_text(const ioh_log& log);

}  // namespace pso
