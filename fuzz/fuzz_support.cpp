#include "fuzz_support.h"

#include <cstdlib>

namespace fuzz {

std::jmp_buf* exit_landing = nullptr;
int caught_exit_status = 0;

void quiet_stdout() {
    static const bool done = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)done;
}

std::FILE* stream_over(const std::uint8_t* data, std::size_t size) {
    // Read-only: the bytes are never written through the stream. An empty
    // input still needs a buffer of its own.
    static std::uint8_t no_bytes[1];
    std::FILE* stream = fmemopen(size == 0 ? no_bytes : const_cast<std::uint8_t*>(data), size, "r");
    if (stream == nullptr) broken("fmemopen failed");
    return stream;
}

void broken(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz

// Linked with -Wl,--wrap=exit: every call of exit() in the program's code
// arrives here. Outside a target's guarded call it is the real exit().
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (fuzz::exit_landing == nullptr) __real_exit(status);
    fuzz::caught_exit_status = status;
    std::longjmp(*fuzz::exit_landing, 1);
}
