#include "run/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "problems/catalogue.h"
#include "run/interrupts.h"
#include "run/records.h"
#include "run/settings_records.h"

namespace pso {
namespace {

constexpr long long refresh_interval_ns = 100'000'000;
constexpr int line_capacity = 400;

// Where the drawn line stands. Console messages begin with a newline and
// mostly end without one, so the cursor usually sits at the end of a
// partial line: the progress line then goes on the line below and the
// cursor comes back, so that the next message carries on exactly where it
// would have.
enum class placement { none, this_line, line_below };

// A stand-in for one of the two standard streams while the display is on:
// every write reaches the terminal with the line out of its way.
struct relay {
    int fd;
    std::FILE* own = nullptr;    // the stream it stands in for
    std::FILE* stream = nullptr;
};

struct display_state {
    relay output{STDOUT_FILENO};  // only when standard output is the same terminal
    relay errors{STDERR_FILENO};
    bool at_line_start = false;  // the last byte relayed to the terminal was a newline
    placement drawn = placement::none;
    long long started_ns = 0;
    long long last_draw_ns = 0;
    char text[line_capacity] = {};
};

// Process-wide: the exit handler erases the line and the end of an
// interrupted run relays what it still holds.
display_state display;

long long now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // A terminal whose output is stopped (Ctrl-S) must not hold an
            // interrupted run: the text is given up then.
            if (errno == EINTR && pending_interrupt == 0) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void put_sequence(const char* sequence) { write_all(STDERR_FILENO, sequence, std::strlen(sequence)); }

// ESC D moves down a line (scrolling at the bottom) and ESC M back up, both
// keeping the column; ESC 7 and ESC 8 save and restore the cursor.
void draw() {
    char sequence[line_capacity + 32];
    if (!display.at_line_start) {
        std::snprintf(sequence, sizeof sequence, "\x1b" "D" "\x1b" "7\r%s\x1b[K\x1b" "8\x1b" "M", display.text);
        display.drawn = placement::line_below;
    } else {
        std::snprintf(sequence, sizeof sequence, "\r%s\x1b[K", display.text);
        display.drawn = placement::this_line;
    }
    put_sequence(sequence);
}

void erase() {
    if (display.drawn == placement::line_below) {
        put_sequence("\x1b" "7\x1b" "D\r\x1b[2K\x1b" "8");
    } else if (display.drawn == placement::this_line) {
        put_sequence("\r\x1b[K");
    }
    display.drawn = placement::none;
}

ssize_t relay_write(void* cookie, const char* data, std::size_t size) {
    const placement was = display.drawn;
    if (was != placement::none) erase();
    const bool written = write_all(static_cast<relay*>(cookie)->fd, data, size);
    if (size > 0) display.at_line_start = data[size - 1] == '\n';
    if (was != placement::none) draw();
    return written ? static_cast<ssize_t>(size) : -1;
}

void clear_at_exit() {
    if (!progress_shown) return;
    std::fflush(stdout);
    clear_progress();
}

int terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
    return 80;
}

// "m:ss", or "h:mm:ss" from an hour on.
void format_duration(char* out, std::size_t size, long long seconds) {
    if (seconds >= 3600) {
        std::snprintf(out, size, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(out, size, "%lld:%02lld", seconds / 60, seconds % 60);
    }
}

void compose_text(const run_view& run, long long now) {
    const int first_problem = run.values.first_problem;
    const int test_problem = run.state.test_problem;
    const int problem_iteration = run.state.problem_iteration;
    // The range may span the whole int range: counted in long long.
    const long long problems = static_cast<long long>(run.values.last_problem) - first_problem + 1;
    const long long place = static_cast<long long>(test_problem) - first_problem + 1;
    const int repeats = run.problem.problem_repeats;
    const int evaluations = run.state.comm_data.function_evaluations;
    const int budget = run.problem.max_function_evaluations;

    // The share of the run done, counting each repeat as its whole budget;
    // repeats that stop early make the estimate of what is left an upper bound.
    double within = budget > 0 ? static_cast<double>(evaluations) / budget : 0.0;
    if (within > 1.0) within = 1.0;
    const double total = static_cast<double>(problems) * repeats;
    const double done = total > 0 ? ((place - 1.0) * repeats + problem_iteration + within) / total : 0.0;

    const double elapsed = (now - display.started_ns) / 1e9;
    char elapsed_text[24];
    format_duration(elapsed_text, sizeof elapsed_text, static_cast<long long>(elapsed));
    char left_text[40] = "";
    if (done > 0.0 && elapsed >= 1.0) {
        char left[24];
        format_duration(left, sizeof left, static_cast<long long>(elapsed * (1.0 - done) / done + 0.5));
        std::snprintf(left_text, sizeof left_text, ", ~%s left", left);
    }

    // A line wider than the terminal would wrap and push what is below it:
    // the name goes first, then the end of the line.
    const int width = terminal_width() - 1;
    const char* name = problem_name(run.values, test_problem);
    for (int with_name = name != nullptr ? 1 : 0; with_name >= 0; --with_name) {
        const int length = std::snprintf(
            display.text, sizeof display.text, "problem %i%s%s (%lld of %lld)  repeat %i/%i  evals %i/%i  best %g  %s%s",
            test_problem, with_name ? " " : "", with_name ? name : "", place, problems, problem_iteration + 1,
            repeats, evaluations, budget, run.state.comm_data.best_value, elapsed_text, left_text);
        if (length <= width) return;
    }
    display.text[width] = '\0';
}

bool stand_in(relay& r, std::FILE* own, int buffering) {
    r.stream = fopencookie(&r, "w", cookie_io_functions_t{nullptr, relay_write, nullptr, nullptr});
    if (r.stream == nullptr) return false;
    std::setvbuf(r.stream, nullptr, buffering, buffering == _IONBF ? 0 : BUFSIZ);
    std::fflush(own);
    r.own = own;
    return true;
}

// Flushes the stand-in and gives the stream back.
void hand_back(relay& r, std::FILE*& standard) {
    if (r.stream == nullptr) return;
    std::fflush(r.stream);
    standard = r.own;
    std::fclose(r.stream);
    r.stream = nullptr;
}

}  // namespace

void start_progress() {
    if (progress_shown || !isatty(STDERR_FILENO)) return;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return;

    struct stat out{}, err{};
    const bool same_terminal = isatty(STDOUT_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
                               fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
    // Line-buffered standard output and unbuffered standard error, as the
    // terminal's own streams are, so every text appears when it did before.
    if (!stand_in(display.errors, stderr, _IONBF)) return;
    stderr = display.errors.stream;
    if (same_terminal && stand_in(display.output, stdout, _IOLBF)) stdout = display.output.stream;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(clear_at_exit) == 0;

    display.at_line_start = false;
    display.drawn = placement::none;
    display.started_ns = display.last_draw_ns = now_ns();
    progress_shown = true;
}

void refresh_progress(const run_view& run) {
    const long long now = now_ns();
    if (now - display.last_draw_ns < refresh_interval_ns) return;
    display.last_draw_ns = now;
    compose_text(run, now);
    draw();
}

void end_progress() {
    if (!progress_shown) return;
    hand_back(display.output, stdout);
    hand_back(display.errors, stderr);
    clear_progress();
    progress_shown = false;
}

void clear_progress() {
    if (display.drawn != placement::none) erase();
}

}  // namespace pso
