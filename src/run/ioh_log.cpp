/*
 * Logs runs to two files through one ioh_log that every call shares. A problem is set first,
 * evaluations then stream in, and each run is ended or dropped before the problem itself is ended.
 * Rows go to the data file as evaluations improve, while a summary of the open run builds up in
 * memory and joins the finished ones only when the run ends; the meta file is then made anew from
 * all of them. The offset of the open run's header is kept, so that a run without a result can be
 * cut out of the data file again.
 */
#include "run/ioh_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace pso {
namespace {

// The shortest text that reads back as the same double, as IOHexperimenter
// writes them; JSON has no NaN or infinity, so those are null.
std::string json_number(double v) {
    // Tries one significant digit more each time until the text reads back equal: 0.1 stops at one
    // digit, and 100 becomes 1e+02, which is valid JSON too. Seventeen digits are enough for any
    // double, so the loop always leaves a text that reads back.
    if (!std::isfinite(v)) return "null";
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The precision of f: f - f_opt, never below 0 where the optimum is known.
double raw_y(const ioh_log& log, const field_run& run, double f) {
    // With f_opt 100, an f of 99.5 gives 0 when the optimum is known and -0.5 when it is not.
    const double y = f - run.f_opt;
    return log.problem.optimum_known && y < 0 ? 0.0 : y;
}

// A folder that already exists counts as made, so a later problem or run can share it. Only the
// last level is created: the parent must be there.
bool make_folder(const std::string& name) { return mkdir(name.c_str(), 0777) == 0 || errno == EEXIST; }

// Function 3 named "My f" in 10 dimensions gives data_f3_My_f/IOHprofiler_f3_DIM10.dat. That
// relative path goes into the meta file, and the one with the folder in front is opened. On
// failure log.dat stays null, so the next evaluation tries again.
bool open_problem_files(ioh_log& log) {
    const field_problem& p = log.problem;
    const std::string number = std::to_string(p.function);
    std::string stem = "f";
    stem.append(number).append("_").append(field_file_name(p.function_name));
    const std::string data_folder = "data_" + stem;
    log.dat_path = data_folder;
    log.dat_path.append("/IOHprofiler_f").append(number).append("_DIM").append(std::to_string(p.dimensions));
    log.dat_path.append(".dat");
    log.dat_name = log.folder + "/" + log.dat_path;
    log.json_name = log.folder + "/IOHprofiler_" + stem + ".json";
    if (!make_folder(log.folder + "/" + data_folder)) return false;
    // Append mode keeps the rows an existing file already holds.
    log.dat = std::fopen(log.dat_name.c_str(), "a");
    return log.dat != nullptr;
}

void write_row(ioh_log& log, long long evaluation, double y) {
    std::fprintf(log.dat, "%lld %.10f\n", evaluation, y);
    // Remembered so that ioh_end_run does not write the same evaluation twice.
    log.last_logged = evaluation;
}

// The flush comes first: rows still in the buffer would otherwise be written after the cut. The
// seek moves the stream back to the new end, so that the next run's ftell gives the right offset.
void cut_to(std::FILE* file, long offset) {
    std::fflush(file);
    if (ftruncate(fileno(file), offset) == 0) std::fseek(file, 0, SEEK_END);
}

}  // namespace

// Each stretch of other characters between kept ones becomes one underscore, and underscores at
// either end are dropped: "_a (b)" gives a_b. A text with nothing to keep gives "unnamed".
std::string field_file_name(const std::string& text) {
    std::string out;
    bool gap = false;
    for (const char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!kept) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += '_';
        gap = false;
        out += c;
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    while (!out.empty() && out.front() == '_') out.erase(out.begin());
    return out.empty() ? "unnamed" : out;
}

// ioh_end_problem must have closed the previous problem's data file: while log.dat is set, no new
// file is opened and rows go on into the old one.
void ioh_start_problem(ioh_log& log, const field_problem& problem) {
    log.problem = problem;
    log.runs.clear();
    log.run_open = false;
}

bool ioh_evaluation(ioh_log& log, const field_run& run, long long evaluation, const double* x, double f) {
    if (log.dat == nullptr && !open_problem_files(log)) return false;
    const int dims = log.problem.dimensions;
    if (evaluation == 1 || !log.run_open) {
        std::fflush(log.dat);
        // Taken before the header is written, so that cutting back to it removes the header as
        // well.
        log.dat_start = std::ftell(log.dat);
        // A best_evaluation of 0 marks a run without an improvement so far; ioh_end_run tests it.
        log.current = {run, 0, 0, 0, {}};
        log.best_f = std::numeric_limits<double>::infinity();
        log.last_logged = 0;
        log.run_open = true;
        std::fputs("evaluations raw_y\n", log.dat);
    }
    const double y = raw_y(log, run, f);
    log.current.evaluations = evaluation;
    log.last_y = y;
    // Strictly better, in the measured value the swarm compares.
    if (f < log.best_f) {
        log.best_f = f;
        log.current.best_evaluation = evaluation;
        log.current.best_y = y;
        log.current.best_x.assign(x, x + dims);
        // For f values 5, 7, 5, 3 rows are written at evaluations 1 and 4; the equal 5 gets none.
        write_row(log, evaluation, y);
    }
    return true;
}

std::string ioh_meta_text(const ioh_log& log) {
    const field_problem& p = log.problem;
    std::string t;
    auto add = [&t](std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts) t.append(part);
    };
    // The strings made for an add call live until its statement ends, which is long enough because
    // add copies them at once.
    add({"{\n\t\"version\": ", json_string(ioh_format_version), ", \n"});
    add({"\t\"suite\": ", json_string(p.ioh_suite), ", \n"});
    add({"\t\"function_id\": ", std::to_string(p.function), ", \n"});
    add({"\t\"function_name\": ", json_string(p.function_name), ", \n"});
    add({"\t\"maximization\": false, \n"});
    add({"\t\"algorithm\": {\"name\": ", json_string(log.algorithm.name), ", \"info\": ",
         json_string(log.algorithm.info), "},\n"});
    // Each run's optimum, so that f = raw_y + f_opt can be had back.
    add({"\t\"run_attributes\": [\"f_opt\"],\n"});
    add({"\t\"attributes\": [\"evaluations\", \"raw_y\"],\n"});
    add({"\t\"scenarios\": [\n\t\t{\"dimension\": ", std::to_string(p.dimensions), ",\n"});
    add({"\t\t\"path\": ", json_string(log.dat_path), ",\n\t\t\"runs\": [\n"});
    for (std::size_t k = 0; k < log.runs.size(); ++k) {
        const ioh_finished_run& r = log.runs[k];
        add({"\t\t\t{\"instance\": ", std::to_string(r.run.instance), ", \"evals\": ", std::to_string(r.evaluations),
             ", \"f_opt\": ", json_number(r.run.f_opt), ", \"best\": {\"evals\": ", std::to_string(r.best_evaluation),
             ", \"y\": ", json_number(r.best_y), ", \"x\": ["});
        for (std::size_t j = 0; j < r.best_x.size(); ++j) add({j == 0 ? "" : ", ", json_number(r.best_x[j])});
        // A comma follows every run but the last, since JSON allows none before the closing
        // bracket.
        add({"]}}", k + 1 < log.runs.size() ? ",\n" : "\n"});
    }
    add({"\t\t]}\n\t]\n}\n"});
    return t;
}

int ioh_end_run(ioh_log& log) {
    if (!log.run_open) return 0;
    // Cleared first, so that a second call, such as the one from ioh_end_problem, does nothing.
    log.run_open = false;
    // A run that never improved (no evaluation had a value) is no run.
    if (log.current.best_evaluation == 0) {
        cut_to(log.dat, log.dat_start);
        return 0;
    }
    // Shows how long the run went on after its last improvement. The row holds the last
    // evaluation's value, which may be worse than the best.
    if (log.last_logged != log.current.evaluations) write_row(log, log.current.evaluations, log.last_y);
    // Kept even if the meta file then fails: the next run's end writes it again from the whole
    // list.
    log.runs.push_back(log.current);
    // The meta file is replaced whole, so that a reader never meets half of it.
    const std::string text = ioh_meta_text(log);
    const std::string fresh = log.json_name + ".part";
    std::FILE* file = std::fopen(fresh.c_str(), "w");
    if (file == nullptr) return errno != 0 ? errno : EIO;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // An old errno must not pass for the reason fclose failed. Where none is set, EIO stands in,
    // because 0 would mean success.
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const int error = errno != 0 ? errno : EIO;
        std::remove(fresh.c_str());
        return error;
    }
    // Until this rename the previous meta file stays as it was.
    if (std::rename(fresh.c_str(), log.json_name.c_str()) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

// Takes the run's rows out of the data file; finished runs and the meta file are untouched.
void ioh_drop_run(ioh_log& log) {
    if (!log.run_open) return;
    cut_to(log.dat, log.dat_start);
    log.run_open = false;
}

int ioh_end_problem(ioh_log& log) {
    int error = ioh_end_run(log);
    if (log.dat != nullptr) {
        errno = 0;
        // Read before fclose, after which the stream may no longer be used. An error from ending
        // the run takes precedence over one from here.
        const bool failed = std::ferror(log.dat) != 0;
        if ((std::fclose(log.dat) != 0 || failed) && error == 0) error = errno != 0 ? errno : EIO;
        log.dat = nullptr;
    }
    return error;
}

}  // namespace pso
