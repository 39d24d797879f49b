#include "run/script_check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "problems/catalogue.h"
#include "run/driver.h"
#include "run/records.h"

namespace pso {

namespace {

// The run's own start-up messages go to standard error during a check, so
// that standard output holds only the list of problems.
class stdout_to_stderr {
public:
    stdout_to_stderr() : saved_(dup(1)) {
        std::fflush(stdout);
        dup2(2, 1);
    }
    ~stdout_to_stderr() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    stdout_to_stderr(const stdout_to_stderr&) = delete;
    stdout_to_stderr& operator=(const stdout_to_stderr&) = delete;

private:
    int saved_;
};

void list_problems() {
    if (first_problem > last_problem) {
        std::printf("No problem runs.\n");
        return;
    }
    std::printf("Problems %i to %i, %i repeat%s each:\n", first_problem, last_problem, problem_data.problem_repeats,
                problem_data.problem_repeats == 1 ? "" : "s");
    // Numbers outside the catalogue are listed as ranges: a range can be long.
    const auto list_invalid = [](long from, long to) {
        if (from > to) return;
        if (from == to) std::printf("  %li  not in the catalogue\n", from);
        else std::printf("  %li to %li  not in the catalogue\n", from, to);
    };
    list_invalid(first_problem, std::min<long>(last_problem, first_catalogue_problem - 1));
    for (int n = std::max(first_problem, first_catalogue_problem); n <= std::min(last_problem, last_catalogue_problem);
         ++n)
        std::printf("  %i  %s\n", n, problem_name(n));
    list_invalid(std::max<long>(first_problem, last_catalogue_problem + 1), last_problem);
}

}  // namespace

int check_script() {
    start_up checked{};
    {
        const stdout_to_stderr redirect;
        checked = start_up_checks();
    }
    list_problems();
    std::fclose(checked.script);
    return checked.stops_later ? 1 : 0;
}

}  // namespace pso
