#include "run/output_check.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "run/interrupts.h"
#include "run/progress.h"
#include "run/records.h"
#include "run/repeats_log.h"

namespace pso {
namespace {

struct run_output {
    std::FILE** file;
    const char* name;
};

// In the order the driver opens them.
const run_output run_outputs[] = {
    {&solution_file, f_solution_output},
    {&parameter_file, f_parameter_output},
    {&history_file, f_history_output},
    {&best_history_file, f_best_history_output},
    {&converged_history_file, f_converged_history_output},
    {&unconverged_history_file, f_unconverged_history_output},
    {&distance_file, f_distance_output},
    {&diversity_file, f_diversity_output},
    {&repeats_file, f_repeats_output},
};

// Why a stream whose error flag is set failed. The failed write's errno
// is long gone, but a buffered stream keeps what it could not write, so a
// second try says why; when there is nothing left to try, EIO.
int earlier_failure_reason(std::FILE* file) {
    std::clearerr(file);
    errno = 0;
    if (std::fflush(file) != 0 && errno != 0) return errno;
    return EIO;
}

}  // namespace

void report_write_failure(const char* name, int error) {
    end_progress();
    std::printf("\a\nCould not write %s, aborting program.\n", name);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", name, std::strerror(error));
}

void fail_output(const char* name, int error) {
    // A write that waited and was cut short by an interrupt is the interrupt's.
    stop_if_interrupted();
    report_write_failure(name, error);
    std::exit(1);
}

int flush_error(std::FILE* file) {
    if (std::ferror(file)) return earlier_failure_reason(file);
    errno = 0;
    if (std::fflush(file) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

void check_output(std::FILE* file, const char* name) {
    if (std::ferror(file)) [[unlikely]] fail_output(name, earlier_failure_reason(file));
}

void flush_output(std::FILE* file, const char* name) {
    if (const int error = flush_error(file); error != 0) fail_output(name, error);
}

void close_output(std::FILE* file, const char* name) {
    flush_output(file, name);
    // The buffer is empty now: what fclose can still report comes from the system.
    errno = 0;
    if (std::fclose(file) != 0) fail_output(name, errno != 0 ? errno : EIO);
}

void check_run_outputs() {
    for (const run_output& output : run_outputs)
        if (*output.file != nullptr) check_output(*output.file, output.name);
}

void flush_run_outputs() {
    for (const run_output& output : run_outputs)
        if (*output.file != nullptr) flush_output(*output.file, output.name);
}

void close_run_outputs() {
    for (const run_output& output : run_outputs) {
        if (*output.file == nullptr) continue;
        std::FILE* file = *output.file;
        *output.file = nullptr;
        close_output(file, output.name);
    }
}

void sync_run_outputs() {
    for (const run_output& output : run_outputs) {
        std::FILE* file = *output.file;
        if (file == nullptr) continue;
        int error = flush_error(file);
        // Files that cannot be synced (a pipe, /dev/null) have nothing to lose.
        if (error == 0 && fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) error = errno;
        if (error != 0) report_write_failure(output.name, error);
    }
}

}  // namespace pso
