#include "run/coco_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <limits>

namespace pso {
namespace {

// cocopp's targets: 20 per decade down to 1e-8, and steps of 1e5 above.
constexpr int targets_per_decade = 20;
constexpr double log_target_precision = 1e-8;
constexpr double zero_scored_as = 1e-9;
constexpr double linear_target_step = 1e5;
constexpr double precision = 1e-8;
// The evaluation grid: 20 counts per decade and D times these bases.
constexpr int evaluations_per_decade = 20;
constexpr int evaluation_bases[] = {1, 2, 5};
// What the files show for values that are no numbers.
constexpr double nan_for_logging = 2e21;
constexpr double infinity_for_logging = 3e21;

double for_logging(double v) {
    if (std::isnan(v)) return nan_for_logging;
    if (std::isinf(v)) return infinity_for_logging;
    return v;
}

long long power_count(int step) {
    return static_cast<long long>(std::floor(std::pow(10.0, static_cast<double>(step) / evaluations_per_decade)));
}

long long linear_count(int step, int dimensions) {
    constexpr int bases = sizeof evaluation_bases / sizeof evaluation_bases[0];
    return static_cast<long long>(dimensions) * evaluation_bases[step % bases] *
           static_cast<long long>(std::llround(std::pow(10.0, step / bases)));
}

// Whether count t lies on the evaluation grid; t grows by one per call, so
// the grid is worked out only where it is met.
bool on_evaluation_grid(coco_run_state& s, long long t, int dimensions) {
    if (t < s.next_grid_count) return false;
    while (power_count(s.power_step) <= t) ++s.power_step;
    while (linear_count(s.linear_step, dimensions) <= t) ++s.linear_step;
    const bool on_grid = t == s.next_grid_count;
    s.next_grid_count = std::min(power_count(s.power_step), linear_count(s.linear_step, dimensions));
    return on_grid;
}

// Whether an improvement to dF reaches a target not reached before: a log
// target first, the linear one only when that fails (as cocopp's logger
// tests them).
bool reaches_new_target(coco_run_state& s, double df) {
    const double scored = df == 0 ? zero_scored_as : std::fmax(df, log_target_precision);
    const int log_target = static_cast<int>(std::ceil(targets_per_decade * std::log10(scored)));
    const double linear_target = std::ceil(df / linear_target_step) * linear_target_step;
    if (!s.targets_started) {
        s.targets_started = true;
        s.log_target = log_target;
        s.linear_target = linear_target;
        return true;
    }
    if (log_target < s.log_target) {
        s.log_target = log_target;
        return true;
    }
    if (linear_target < s.linear_target) {
        s.linear_target = linear_target;
        return true;
    }
    return false;
}

void write_run_header(std::FILE* file, const coco_log& log) {
    std::fprintf(file,
                 "%% f evaluations | g evaluations | best noise-free fitness - %s (%13.12e) + sum g_i+ | measured "
                 "fitness | best measured fitness or single-digit g-values | x1 | x2...\n",
                 log.problem.optimum_known ? "Fopt" : "Fref", log.state.run.f_opt);
}

void write_line(std::FILE* file, const coco_log& log, long long evaluations, double f, const double* x) {
    const coco_run_state& s = log.state;
    std::fprintf(file, "%lld 0 %+10.9e %+10.9e %+10.9e", evaluations, for_logging(s.best_f - s.run.f_opt),
                 for_logging(f), for_logging(s.best_f));
    // Points are shown only in small dimensions, as cocopp's logger does.
    if (log.problem.dimensions < 7)
        for (int j = 0; j < log.problem.dimensions; ++j) std::fprintf(file, " %+5.4e", x[j]);
    std::fputc('\n', file);
}

std::string quoted(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::FILE* open_append(const std::string& name) { return std::fopen(name.c_str(), "a"); }

bool make_folder(const std::string& name) { return mkdir(name.c_str(), 0777) == 0 || errno == EEXIST; }

// The index header and the problem's data files, at its first evaluation.
bool open_problem_files(coco_log& log) {
    const field_problem& p = log.problem;
    const std::string data_folder = "data_f" + std::to_string(p.function);
    const std::string base = "bbobexp_f" + std::to_string(p.function);
    const std::string dat = data_folder + "/" + base + "_DIM" + std::to_string(p.dimensions) + ".dat";
    log.info_name = log.folder + "/" + base + ".info";
    log.dat_name = log.folder + "/" + dat;
    log.tdat_name = log.dat_name.substr(0, log.dat_name.size() - 4) + ".tdat";
    if (!make_folder(log.folder + "/" + data_folder)) return false;
    log.info = open_append(log.info_name);
    if (log.info == nullptr) return false;
    log.dat = open_append(log.dat_name);
    if (log.dat == nullptr) return false;
    log.tdat = open_append(log.tdat_name);
    if (log.tdat == nullptr) return false;
    // A block after another one of the same file starts on a line of its own.
    std::fseek(log.info, 0, SEEK_END);
    if (std::ftell(log.info) > 0) std::fputc('\n', log.info);
    std::fprintf(log.info,
                 "suite = '%s', funcId = %i, DIM = %i, Precision = %.3e, algId = '%s', coco_version = '%s', "
                 "logger = 'bbob', data_format = 'bbob-new2'\n%% %s\n%s",
                 p.coco_suite, p.function, p.dimensions, precision, quoted(log.algorithm.name).c_str(),
                 coco_format_version, log.algorithm.info.c_str(), dat.c_str());
    return true;
}

void start_run(coco_log& log, const field_run& run, const double* x, double f) {
    coco_run_state& s = log.state;
    s = coco_run_state{};
    s.run = run;
    s.best_f = std::isnan(f) ? std::numeric_limits<double>::infinity() : f;
    s.best_x.assign(x, x + log.problem.dimensions);
    std::fflush(log.info);
    std::fflush(log.dat);
    std::fflush(log.tdat);
    s.info_start = std::ftell(log.info);
    s.dat_start = std::ftell(log.dat);
    s.tdat_start = std::ftell(log.tdat);
    std::fprintf(log.info, ", %lld", run.instance);
    write_run_header(log.dat, log);
    write_run_header(log.tdat, log);
    log.run_open = true;
}

void cut_to(std::FILE* file, long offset) {
    if (file == nullptr) return;
    std::fflush(file);
    if (ftruncate(fileno(file), offset) == 0) std::fseek(file, 0, SEEK_END);
}

}  // namespace

void coco_start_problem(coco_log& log, const field_problem& problem) {
    log.problem = problem;
    log.run_open = false;
}

bool coco_evaluation(coco_log& log, const field_run& run, long long evaluation, const double* x, double f) {
    if (log.info == nullptr && !open_problem_files(log)) return false;
    // Below the optimum is the optimum: the precision is never negative. The
    // value measured is shown as it came.
    const double measured = f;
    if (log.problem.optimum_known && f < run.f_opt) f = run.f_opt;
    coco_run_state& s = log.state;
    bool improved = false;
    if (evaluation == 1 || !log.run_open) {
        start_run(log, run, x, f);
    } else if (f < s.best_f) {
        s.best_f = f;
        s.best_x.assign(x, x + log.problem.dimensions);
        improved = true;
    }
    s.evaluations = evaluation;
    // The first evaluation always has its line; the grid decides after it.
    if (evaluation == 1 || (improved && reaches_new_target(s, s.best_f - s.run.f_opt))) {
        write_line(log.dat, log, evaluation, measured, x);
        s.last_dat = evaluation;
    }
    if (on_evaluation_grid(s, evaluation, log.problem.dimensions)) {
        write_line(log.tdat, log, evaluation, measured, x);
        s.last_tdat = evaluation;
    }
    return true;
}

void coco_end_run(coco_log& log) {
    if (!log.run_open) return;
    coco_run_state& s = log.state;
    if (s.last_dat != s.evaluations) write_line(log.dat, log, s.evaluations, s.best_f, s.best_x.data());
    if (s.last_tdat != s.evaluations) write_line(log.tdat, log, s.evaluations, s.best_f, s.best_x.data());
    std::fprintf(log.info, ":%lld|%.1e", s.evaluations, for_logging(s.best_f - s.run.f_opt));
    log.run_open = false;
}

void coco_drop_run(coco_log& log) {
    if (!log.run_open) return;
    cut_to(log.info, log.state.info_start);
    cut_to(log.dat, log.state.dat_start);
    cut_to(log.tdat, log.state.tdat_start);
    log.run_open = false;
}

int coco_end_problem(coco_log& log) {
    coco_end_run(log);
    int error = 0;
    for (std::FILE** file : {&log.info, &log.dat, &log.tdat}) {
        if (*file == nullptr) continue;
        errno = 0;
        const bool failed = std::ferror(*file) != 0;
        if (std::fclose(*file) != 0 || failed) error = error != 0 ? error : (errno != 0 ? errno : EIO);
        *file = nullptr;
    }
    return error;
}

}  // namespace pso
