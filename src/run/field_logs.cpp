#include "run/field_logs.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "problems/suite.h"
#include "program_version.h"
#include "run/arguments.h"
#include "run/coco_log.h"
#include "run/ioh_log.h"
#include "run/output_check.h"
#include "script/diagnostics.h"

namespace pso {

bool field_logs_on = false;

namespace {

// The logs and the problem and run they are at. Process-wide: the end of
// an interrupted run, reached from any evaluation, drops the open run from
// them.
coco_log coco;
ioh_log ioh;
bool problem_logged = false;  // the current problem is one of the suite's
// The problem logged, for the evaluations, which come without a view.
const problem_record* logged_problem = nullptr;
field_run current_run{};
std::string coco_root, ioh_root;
// Which of the two logs the run writes, from its settings.
bool coco_wanted = false;
bool ioh_wanted = false;

bool coco_on() { return coco_wanted; }
bool ioh_on() { return ioh_wanted; }

[[noreturn]] void refuse_folder(const std::string& name, int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nCould not make output folder %s: %s, aborting program.\n", name.c_str(),
                 std::strerror(error));
    std::exit(1);
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// An earlier run's folder goes as a truncated file does; links in it are
// removed, never followed.
void make_fresh_folder(const std::string& name) {
    struct stat existing;
    if (lstat(name.c_str(), &existing) == 0) {
        const bool removed = S_ISDIR(existing.st_mode)
                                 ? nftw(name.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0
                                 : std::remove(name.c_str()) == 0;
        if (!removed) refuse_folder(name, errno != 0 ? errno : EIO);
    }
    if (mkdir(name.c_str(), 0777) != 0) refuse_folder(name, errno);
}

std::string default_algorithm_name(const char* output_prefix) {
    const char* slash = std::strrchr(output_prefix, '/');
    return slash != nullptr ? slash + 1 : output_prefix;
}

// "lockstep_pso 1.0.0 (revision R); keyword = value, ..." with the script's
// entries as they stand, in the script's order.
std::string algorithm_info(std::FILE* script) {
    std::string info = std::string(program_name()) + " " + project_version + " (revision " + source_revision + ");";
    const script_scan scan = scan_script(read_script_text(script));
    const char* separator = " ";
    for (const script_entry& entry : scan.entries) {
        if (scan.last_entry(entry.keyword) != &entry) continue;
        info += separator + entry.keyword + " = " + entry.value;
        separator = ", ";
    }
    for (char& c : info)
        if (c == '\n' || c == '\r') c = ' ';
    return info;
}

void fail_log(const std::string& name, int error) { fail_output(name.c_str(), error != 0 ? error : EIO); }

void check_stream(std::FILE* file, const std::string& name) {
    if (file != nullptr) check_output(file, name.c_str());
}

void check_streams() {
    check_stream(coco.info, coco.info_name);
    check_stream(coco.dat, coco.dat_name);
    check_stream(coco.tdat, coco.tdat_name);
    check_stream(ioh.dat, ioh.dat_name);
}

}  // namespace

void open_field_logs(const settings& values, std::FILE* script) {
    coco_wanted = values.coco_output == 1;
    ioh_wanted = values.ioh_output == 1;
    field_logs_on = coco_on() || ioh_on();
    if (!field_logs_on) return;
    const char* output_prefix = values.output_prefix;
    field_algorithm algorithm{
        values.algorithm_name[0] != '\0' ? values.algorithm_name : default_algorithm_name(output_prefix),
        algorithm_info(script)};
    if (algorithm.name.empty()) algorithm.name = "unnamed";
    const std::string folder = field_file_name(algorithm.name);
    if (coco_on()) {
        coco_root = std::string(output_prefix) + "-coco";
        make_fresh_folder(coco_root);
        coco.folder = coco_root + "/" + folder;
        if (mkdir(coco.folder.c_str(), 0777) != 0) refuse_folder(coco.folder, errno);
        coco.algorithm = algorithm;
    }
    if (ioh_on()) {
        ioh_root = std::string(output_prefix) + "-ioh";
        make_fresh_folder(ioh_root);
        ioh.folder = ioh_root + "/" + folder;
        if (mkdir(ioh.folder.c_str(), 0777) != 0) refuse_folder(ioh.folder, errno);
        ioh.algorithm = algorithm;
    }
}

void start_field_problem(const settings& values, int number, const problem_record& record) {
    if (!field_logs_on) return;
    logged_problem = &record;
    const suite& s = run_suite(values);
    problem_logged = s.problem_name(number) != nullptr;
    if (!problem_logged) return;
    // A suite of the field's keeps its own names; the bench's own problems
    // are logged under the bench's.
    const char* ioh_name = s.ioh_function_name(number);
    field_problem problem{s.coco_suite() != nullptr ? s.coco_suite() : own_suite,
                          s.ioh_suite() != nullptr ? s.ioh_suite() : own_suite, number,
                          ioh_name != nullptr ? ioh_name : s.problem_name(number),
                          record.problem_dimensions, true};
    current_run = {s.instanced() ? values.problem_instance : 1, 0.0};
    if (s.is_external(number)) {
        problem.optimum_known = !std::isnan(values.problem_21_optimum);
        if (problem.optimum_known) current_run.f_opt = values.problem_21_optimum;
    } else {
        current_run.f_opt = s.logged_optimum(number, record);
    }
    if (coco_on()) coco_start_problem(coco, problem);
    if (ioh_on()) ioh_start_problem(ioh, problem);
}

void log_field_evaluation(const double* x, double value, double infeasibility, int evaluation_number) {
    if (!problem_logged) return;
    const long long evaluation = evaluation_number;
    // Only a feasible evaluation can be the best so far, as in the swarm.
    if (infeasibility > logged_problem->allowable_infeasability) value = std::numeric_limits<double>::infinity();
    if (coco_on() && !coco_evaluation(coco, current_run, evaluation, x, value)) fail_log(coco.folder, errno);
    if (ioh_on() && !ioh_evaluation(ioh, current_run, evaluation, x, value)) fail_log(ioh.folder, errno);
}

void end_field_repeat() {
    if (!field_logs_on || !problem_logged) return;
    if (coco_on()) coco_end_run(coco);
    if (ioh_on())
        if (const int error = ioh_end_run(ioh); error != 0) fail_log(ioh.json_name, error);
    check_streams();
}

void end_field_problem() {
    if (!field_logs_on || !problem_logged) return;
    check_streams();
    if (coco_on())
        if (const int error = coco_end_problem(coco); error != 0) fail_log(coco.dat_name, error);
    if (ioh_on())
        if (const int error = ioh_end_problem(ioh); error != 0) fail_log(ioh.dat_name, error);
    problem_logged = false;
}

void end_interrupted_field_logs() {
    if (!field_logs_on) return;
    coco_drop_run(coco);
    ioh_drop_run(ioh);
    for (std::FILE* file : {coco.info, coco.dat, coco.tdat, ioh.dat})
        if (file != nullptr && std::fflush(file) == 0) fsync(fileno(file));
}

namespace {

// The COCO and the IOHprofiler data: one writer for both, which share the
// problem and the run they describe.
class field_logs_writer final : public output_writer {
public:
    void run_started(const run_view& run, std::FILE* script) override { open_field_logs(run.values, script); }
    void problem_started(const run_view& run) override {
        start_field_problem(run.values, run.state.test_problem, run.problem);
    }
    bool hears_evaluations() const override { return problem_logged; }
    void evaluation_done(const double* x, double value, double infeasibility, int evaluation) override {
        log_field_evaluation(x, value, infeasibility, evaluation);
    }
    void repeat_done(const run_view&) override { end_field_repeat(); }
    void repeats_done(const run_view&) override { end_field_problem(); }
    void interrupted() override { end_interrupted_field_logs(); }
};

field_logs_writer the_field_log_writer;

}  // namespace

output_writer& field_log_writer() { return the_field_log_writer; }

}  // namespace pso
