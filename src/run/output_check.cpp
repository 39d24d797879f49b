#include "run/output_check.h"

#include <cstdlib>
#include <cstring>

#include "run/interrupts.h"
#include "run/progress.h"

namespace pso {
namespace {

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

}  // namespace pso
