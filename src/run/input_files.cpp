#include "run/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pso {
namespace {

const char* kind_name(mode_t kind) {
    switch (kind) {
        case S_IFDIR: return "a directory";
        case S_IFIFO: return "a FIFO";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        default: return "not a file";
    }
}

input_file failed_open(int fd) {
    const int error = errno != 0 ? errno : EIO;
    if (fd >= 0) close(fd);
    return {nullptr, error, 0};
}

}  // namespace

input_file open_regular_input(const char* name) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
    // O_NOCTTY: a terminal named here must not become the program's.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed_open(fd);
    struct stat info;
    if (fstat(fd, &info) != 0) return failed_open(fd);
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return {nullptr, 0, static_cast<mode_t>(info.st_mode & S_IFMT)};
    }
    // Reads of a regular file never wait: the stream is an ordinary one.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed_open(fd);
    std::FILE* file = fdopen(fd, "r");
    if (file == nullptr) return failed_open(fd);
    return {file, 0, 0};
}

void report_input_refusal(const char* name, const input_file& attempt) {
    if (attempt.kind == 0) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s, not a regular file\n", name, kind_name(attempt.kind));
}

std::string read_to_end(std::FILE* file) {
    std::string text;
    char chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    return text;
}

}  // namespace pso
