#include "run/output_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "run/interrupts.h"
#include "run/output_check.h"

namespace pso {

static_assert(std::size(output_files) <= frequent_listeners::capacity, "every writer of the table can listen");

frequent_listeners step_listeners;
frequent_listeners evaluation_listeners;

namespace {

// The writers of the files the run makes, each once, in table order: set
// when the files are open, so that an interrupt while they are opened finds
// none.
struct run_writer_list {
    output_writer* writers[std::size(output_files)];
    int count = 0;
};
run_writer_list run_writers;

// The buffers of the rows that ask for one, never freed: a stream uses its
// buffer until it is closed, and the streams left open by exit() are
// flushed after every static object has been destroyed. The next run's
// streams (in the tests) take the same ones again.
char* stream_buffers[std::size(output_files)];

template <typename Event>
void announce(Event event) {
    for (int i = 0; i < run_writers.count; ++i) event(*run_writers.writers[i]);
}

void listen(frequent_listeners& listeners, output_writer& writer) {
    listeners.writers[listeners.count++] = &writer;
}

}  // namespace

void form_output_name(char* name, const output_file& row, const char* prefix) {
    // The prefix was checked against MAX_PREFIX_LENGTH, so every name fits.
    name[0] = '\0';
    if (!row.whole_name) std::strcpy(name, prefix);
    std::strcat(name, row.suffix);
}

std::FILE* open_output_file(const output_file& row, const char* name) {
    std::FILE* file = std::fopen(name, row.mode);
    if (file != nullptr) return file;
    stop_if_interrupted();  // an open that waited (a FIFO) and was cut short
    if (row.open_failure != nullptr) {
        std::printf("%s", row.open_failure);
    } else {
        std::fflush(stdout);
        std::fprintf(stderr, "\nCould not open %s output file %s for writing\n", row.kind, name);
    }
    std::exit(1);
}

void open_run_outputs(const run_view& run, std::FILE* script) {
    for (const output_file& row : output_files)
        if (row.name != nullptr) form_output_name(row.name, row, run.values.output_prefix);
    for (const output_file& row : output_files) {
        if (!opened_for_the_run(row, run.values)) continue;
        std::FILE* file = open_output_file(row, row.name);
        // Given here, since the C library takes the size of a buffer it
        // allocates itself from the file system, not from setvbuf.
        if (row.buffer_size != 0) {
            char*& buffer = stream_buffers[&row - output_files];
            if (buffer == nullptr) buffer = new char[row.buffer_size];
            std::setvbuf(file, buffer, _IOFBF, row.buffer_size);
        }
        *row.stream = file;
    }
    run_writers.count = 0;
    for (const output_file& row : output_files) {
        if (!made(row, run.values) || row.writer == nullptr) continue;
        output_writer* writer = &row.writer();
        const auto end = run_writers.writers + run_writers.count;
        if (std::find(run_writers.writers, end, writer) == end) run_writers.writers[run_writers.count++] = writer;
    }
    announce_run_started(run, script);
}

void announce_run_started(const run_view& run, std::FILE* script) {
    announce([&run, script](output_writer& w) { w.run_started(run, script); });
}

void announce_problem_started(const run_view& run) {
    announce([&run](output_writer& w) { w.problem_started(run); });
}

void announce_repeat_started(const run_view& run) {
    announce([&run](output_writer& w) { w.repeat_started(run); });
    step_listeners.count = 0;
    evaluation_listeners.count = 0;
    announce([](output_writer& w) {
        if (w.hears_steps()) listen(step_listeners, w);
        if (w.hears_evaluations()) listen(evaluation_listeners, w);
    });
}

void announce_particles_placed(const run_view& run) {
    announce([&run](output_writer& w) { w.particles_placed(run); });
}

void announce_start_state_done(const run_view& run) {
    announce([&run](output_writer& w) { w.start_state_done(run); });
}

void announce_repeat_done(const run_view& run) {
    announce([&run](output_writer& w) { w.repeat_done(run); });
}

void announce_repeats_done(const run_view& run) {
    announce([&run](output_writer& w) { w.repeats_done(run); });
}

void announce_problem_done(const run_view& run) {
    announce([&run](output_writer& w) { w.problem_done(run); });
}

void announce_run_done(const run_view& run, std::FILE* script) {
    announce([&run, script](output_writer& w) { w.run_done(run, script); });
}

void announce_interrupt() {
    announce([](output_writer& w) { w.interrupted(); });
}

// The write checks of every file of the table that is open.

void check_run_outputs() {
    for (const output_file& row : output_files)
        if (row.stream != nullptr && *row.stream != nullptr) check_output(*row.stream, row.name);
}

void flush_run_outputs() {
    for (const output_file& row : output_files)
        if (row.stream != nullptr && *row.stream != nullptr) flush_output(*row.stream, row.name);
}

void close_run_outputs() {
    // Closed files have nothing more to hear.
    run_writers.count = 0;
    step_listeners.count = 0;
    evaluation_listeners.count = 0;
    for (const output_file& row : output_files) {
        if (row.stream == nullptr || *row.stream == nullptr) continue;
        std::FILE* file = *row.stream;
        *row.stream = nullptr;
        close_output(file, row.name);
    }
}

void sync_run_outputs() {
    for (const output_file& row : output_files) {
        std::FILE* file = row.stream != nullptr ? *row.stream : nullptr;
        if (file == nullptr) continue;
        int error = flush_error(file);
        // Files that cannot be synced (a pipe, /dev/null) have nothing to lose.
        if (error == 0 && fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) error = errno;
        if (error != 0) report_write_failure(row.name, error);
    }
}

}  // namespace pso
