#pragma once
// The files a run reads (the script, the bounds and position files, the
// evaluator's results) are opened without waiting and taken only when they
// are regular files: opening a FIFO waits for a writer that may never come,
// and a device or a directory holds no text to read.
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace pso {

struct input_file {
    std::FILE* file;  // open for reading; nullptr when it could not be opened or was refused
    int error;        // why the open failed (errno); 0 when opened or refused for its kind
    mode_t kind;      // the file type of a refused file (S_IFIFO, S_IFDIR, ...); 0 otherwise
};

// Opens `name` for reading, as fopen(name, "r") would, when it is a regular
// file or a link to one.
input_file open_regular_input(const char* name);

// One line on standard error for a file refused for its kind, after the
// console's text: "NAME: a FIFO, not a regular file". Nothing otherwise.
void report_input_refusal(const char* name, const input_file& attempt);

// What `file` holds from its current position to its end.
std::string read_to_end(std::FILE* file);

}  // namespace pso
