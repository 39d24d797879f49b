#pragma once
// What every fuzz target shares: the readers' fatal paths end in exit(),
// which the targets are linked to catch (-Wl,--wrap=exit), so that one
// input's rejection returns to the target instead of ending the fuzzer.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fuzz {

// Where a caught exit() jumps to, and the status it was given.
extern std::jmp_buf* exit_landing;
extern int caught_exit_status;

inline constexpr int returned_normally = -1;

// Runs `body`; returns returned_normally when it returned, else the status
// that it passed to exit().
template <typename Body>
int run_until_exit(Body body) {
    std::jmp_buf landing;
    exit_landing = &landing;
    if (setjmp(landing) == 0) {
        body();
        exit_landing = nullptr;
        return returned_normally;
    }
    exit_landing = nullptr;
    return caught_exit_status;
}

// The readers' messages are not what is fuzzed: standard output goes to
// /dev/null once, before the first input.
void quiet_stdout();

// A read-only stream over the input bytes, NUL bytes included.
std::FILE* stream_over(const std::uint8_t* data, std::size_t size);

// Ends the process loudly: an input broke a property of a reader.
[[noreturn]] void broken(const char* what);

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
