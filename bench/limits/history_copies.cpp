// Times the split-history copies, the one step after a problem whose work
// depends on the history of every repeat: a history of R repeats is written
// through the run's own writers, then each repeat is copied out as the
// problem statistics do it. Linear growth shows as a steady time a repeat.
//   history_copies [lines_per_repeat] [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "run/program_profile.h"
#include "run/records.h"
#include "run/traces.h"

namespace {

using namespace pso;

// The history file as the driver opens it: read and write, 1 MiB buffer.
std::FILE* write_history(int repeats, int lines) {
    std::FILE* history = std::tmpfile();
    std::setvbuf(history, nullptr, _IOFBF, 1 << 20);
    history_file = history;
    start_history_index(history);
    trace_line last;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        write_history_start_marker(1, repeat + 1);
        // A new best on every tenth line, as a converging swarm gives.
        for (int line = 0; line < lines; ++line) write_history_value(last, 1.0 / (1 + line / 10) + repeat);
        write_history_end_marker(1, repeat + 1);
    }
    return history;
}

double copy_seconds(std::FILE* history, int repeats) {
    std::FILE* destination = std::tmpfile();
    const auto start = std::chrono::steady_clock::now();
    for (int r = 1; r <= repeats; ++r) copy_fitness_history(history, destination, 1, r);
    std::fflush(destination);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::fclose(destination);
    return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
    run_as(lockstep_pso_profile);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("Split-history copies: %i value lines a repeat, median of %i runs\n", lines, runs);
    std::printf("%8s %11s %10s %13s\n", "repeats", "history MB", "copies ms", "us a repeat");
    for (const int repeats : {125, 250, 500, 1000}) {
        std::FILE* history = write_history(repeats, lines);
        std::fflush(history);
        const double megabytes = std::ftell(history) / 1e6;
        std::vector<double> seconds;
        for (int run = 0; run < runs; ++run) seconds.push_back(copy_seconds(history, repeats));
        std::sort(seconds.begin(), seconds.end());
        const double median = seconds[seconds.size() / 2];
        std::printf("%8i %11.1f %10.2f %13.2f\n", repeats, megabytes, median * 1e3, median * 1e6 / repeats);
        std::fclose(history);
    }
    return 0;
}
