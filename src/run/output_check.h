#pragma once
// Write checks of the files a run writes: a stream that failed ends the run
// with status 1 instead of letting it report success over lost data.
#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace pso {

// Prints "Could not write NAME, aborting program." as a fatal message on
// standard output and the reason on standard error.
void report_write_failure(const char* name, int error);
[[noreturn]] void fail_output(const char* name, int error);

// 0 when everything written to `file` so far has been handed to the system,
// else the reason it was not.
int flush_error(std::FILE* file);

// A write whose result is at hand (a stream without buffer, or a writer on
// a hot path that already has the count): a short count ends the run.
inline void check_written(std::size_t written, std::size_t expected, const char* name) {
    if (written != expected) [[unlikely]] fail_output(name, errno != 0 ? errno : EIO);
}

// Ends the run when a write of `file` has failed so far; costs a flag test.
void check_output(std::FILE* file, const char* name);
// The same after flushing the stream's buffer.
void flush_output(std::FILE* file, const char* name);
// The same after closing the stream.
void close_output(std::FILE* file, const char* name);

// The same three over every file of the table of output files that is open
// (output_files.h).
void check_run_outputs();
void flush_run_outputs();
void close_run_outputs();

// Flushes every open output file of the run and asks the system to put it
// on the disk; a failure is reported but does not end the run.
void sync_run_outputs();

}  // namespace pso
