#pragma once
// COCO's bbob data of a run, as cocopp reads it: per function an index
// "bbobexp_fF.info" and, per dimension, the run blocks of
// "data_fF/bbobexp_fF_DIMD.dat" (a line at each improvement that reaches a
// new target of the logger's grid) and ".tdat" (a line at each evaluation
// count of its grid), each run closed by a line at its last evaluation.
#include <cstdio>
#include <string>
#include <vector>

#include "run/field_formats.h"

namespace pso {

// What cocopp's header calls the format that these files follow.
inline constexpr const char* coco_format_version = "2.8.2";

struct coco_run_state {
    field_run run{};
    long long evaluations = 0;
    double best_f = 0;  // the best value so far, raised to f_opt when below it
    std::vector<double> best_x;
    long long last_dat = 0;   // the evaluation of the last .dat line
    long long last_tdat = 0;  // of the last .tdat line
    // The target grids: the lowest log target and linear target hit so far.
    bool targets_started = false;
    int log_target = 0;
    double linear_target = 0;
    // The evaluation grid: the steps of its powers of 10^(1/20) and of its
    // counts D*{1,2,5}*10^i, and the next count on it.
    int power_step = 0;
    int linear_step = 0;
    long long next_grid_count = 1;
    // Where the run's text begins in each file, to drop an unfinished run.
    long info_start = 0, dat_start = 0, tdat_start = 0;
};

struct coco_log {
    std::string folder;  // the algorithm's folder
    field_algorithm algorithm;
    field_problem problem{};
    std::FILE* info = nullptr;
    std::FILE* dat = nullptr;
    std::FILE* tdat = nullptr;
    std::string info_name, dat_name, tdat_name;
    bool run_open = false;
    coco_run_state state;
};

// The problem whose runs follow; its files are made at its first evaluation.
void coco_start_problem(coco_log& log, const field_problem& problem);
// Evaluation `evaluation` (1, 2, ... within the run) of the point x to f.
// The run begins at evaluation 1. Returns false when a file cannot be made
// (errno says why); write errors stay in the streams for the run's checks.
bool coco_evaluation(coco_log& log, const field_run& run, long long evaluation, const double* x, double f);
// Closes the run: its last line in both data files and its index entry.
void coco_end_run(coco_log& log);
// Drops the run in progress, so that the files hold whole runs only.
void coco_drop_run(coco_log& log);
// Closes the problem's files; returns 0 or the errno of a failed close.
int coco_end_problem(coco_log& log);

}  // namespace pso
