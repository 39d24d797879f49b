#include "run/traces.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "run/fixed_format.h"
#include "run/output_check.h"
#include "run/output_files.h"
#include "run/program_profile.h"
#include "run/records.h"

namespace pso {
namespace {
// Reads of the history and the script take at most this many characters.
constexpr int chunk_length = 80;
// The widest "%f" text of a double, and a field's space.
constexpr int max_field_text = 352;

// Where each repeat's value lines stand in the history file, so a copy
// reads just its block instead of the whole file. Valid only while every
// byte of the file was written by the writers below.
struct history_block {
    int problem;
    int repeat;
    long begin;
    long end;
};
std::vector<history_block> history_blocks;
std::FILE* indexed_history = nullptr;
long history_bytes = 0;
long open_block_begin = 0;
// A repeat's block is open from its start marker to its end marker.
// Process-wide with the index: the end of an interrupted run, reached from
// any evaluation, ends the open block's line.
bool history_block_open = false;

void count_history_bytes(int written) {
    if (written > 0) history_bytes += written;
}

// The copy through the index: the same bytes as the scan, when the index
// accounts for the whole file.
bool copy_indexed_blocks(std::FILE* history, std::FILE* destination, int problem, int repeat) {
    if (history != indexed_history || std::fseek(history, 0, SEEK_END) != 0 || std::ftell(history) != history_bytes)
        return false;
    std::vector<char> text;
    for (const history_block& block : history_blocks) {
        if (block.problem != problem || block.repeat != repeat) continue;
        const auto length = static_cast<std::size_t>(block.end - block.begin);
        const std::size_t at = text.size();
        text.resize(at + length);
        if (std::fseek(history, block.begin, SEEK_SET) != 0 || std::fread(text.data() + at, 1, length, history) != length)
            return false;
    }
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), destination);
    return true;
}

bool same_values(const trace_line& cached, const double* values, int count) {
    if (!cached.formed || static_cast<int>(cached.values.size()) != count) return false;
    // An empty vector's data() may be null, which memcmp must not be given.
    return count == 0 ||
           std::memcmp(cached.values.data(), values, sizeof(double) * static_cast<std::size_t>(count)) == 0;
}

}  // namespace

void start_history_index(std::FILE* history) {
    indexed_history = history;
    history_blocks.clear();
    history_bytes = 0;
}

void write_history_start_marker(int problem_number, int repeat_number) {
    const int written = std::fprintf(history_file, "#start#%i&%i", problem_number, repeat_number);
    count_history_bytes(written);
    // The block begins after the newline that opens the next write.
    open_block_begin = history_bytes + 1;
    history_block_open = true;
}

void write_history_value(trace_line& line, double value) {
    if (!same_values(line, &value, 1)) {
        char text[max_field_text + 1];
        text[0] = '\n';
        const std::size_t n = 1 + format_fixed(text + 1, value, 12, 24);
        line.text.assign(text, text + n);
        line.values.assign(1, value);
        line.formed = true;
    }
    const std::size_t written = std::fwrite(line.text.data(), 1, line.text.size(), history_file);
    check_written(written, line.text.size(), f_history_output);
    count_history_bytes(static_cast<int>(written));
}

void write_history_end_marker(int problem_number, int repeat_number) {
    // The block ends with the newline that closes its last value line.
    const long end = history_bytes + 1;
    const int written = std::fprintf(history_file, "\n#end#%i&%i\n", problem_number, repeat_number);
    if (history_file == indexed_history)
        history_blocks.push_back({problem_number, repeat_number, open_block_begin, end});
    count_history_bytes(written);
    history_block_open = false;
}

void end_open_history_line() {
    if (!history_block_open) return;
    // Lines are ended by the next write; no end marker, as the repeat did not end.
    count_history_bytes(std::fputc('\n', history_file) == '\n' ? 1 : 0);
    history_block_open = false;
}

void copy_fitness_history(std::FILE* history, std::FILE* destination, int problem, int repeat) {
    std::fprintf(destination, "#--------- Start problem %3i, iteration %4i -------------\n", problem, repeat);
    if (!copy_indexed_blocks(history, destination, problem, repeat)) scan_fitness_history(history, destination, problem, repeat);
    std::fprintf(destination, "#--------- End   problem %3i, iteration %4i -------------\n", problem, repeat);
    std::fseek(history, 0, SEEK_END);
}

void scan_fitness_history(std::FILE* history, std::FILE* destination, int problem, int repeat) {
    bool copying = false;
    std::rewind(history);
    char start_pattern[64];
    char end_pattern[64];
    std::snprintf(start_pattern, sizeof start_pattern, "#start#%i&%i\n", problem, repeat);
    std::snprintf(end_pattern, sizeof end_pattern, "#end#%i&%i\n", problem, repeat);
    char chunk[chunk_length + 1];
    while (std::fgets(chunk, sizeof chunk, history) != nullptr) {
        if (std::strcmp(chunk, start_pattern) == 0) {
            copying = true;
        } else if (std::strcmp(chunk, end_pattern) == 0) {
            copying = false;
        } else if (copying) {
            std::fputs(chunk, destination);
        }
    }
}

void write_initial_positions_dump(population_view points, int dimensions) {
    std::fprintf(parameter_file, "Begin initial particle positions dump\n ");
    for (int k = 0; k < points.count; ++k) {
        std::fprintf(parameter_file, "\nParticle %i\n", k + 1);
        for (int d = 0; d < dimensions; ++d) std::fprintf(parameter_file, "%f ", points.particles[k].position[d]);
    }
    std::fprintf(parameter_file, "\nEnd initial particle positions dump\n");
}

void write_parameter_line(trace_line& line, const double* coordinates, int dims) {
    if (!same_values(line, coordinates, dims)) {
        line.text.resize(static_cast<std::size_t>(dims) * (max_field_text + 1) + 1);
        std::size_t n = 0;
        for (int d = 0; d < dims; ++d) {
            n += format_fixed(line.text.data() + n, coordinates[d], 6);
            line.text[n++] = ' ';
        }
        line.text[n++] = '\n';
        line.text.resize(n);
        line.values.assign(coordinates, coordinates + dims);
        line.formed = true;
    }
    check_written(std::fwrite(line.text.data(), 1, line.text.size(), parameter_file), line.text.size(),
                  f_parameter_output);
}

void copy_script(std::FILE* script, std::FILE* solution) {
    std::rewind(script);
    std::fprintf(solution, "\n\n--------------- Start script file --------------\n");
    char chunk[chunk_length + 1];
    // Raw chunks keep the copy exact, long lines and stray NUL bytes included.
    size_t n;
    while ((n = std::fread(chunk, 1, chunk_length, script)) > 0) std::fwrite(chunk, 1, n, solution);
    std::fprintf(solution, "\n\n---------------- End script file ---------------\n");
}

void copy_problem_histories(const run_view& run) {
    // The copies read the history back and rewind it, which would clear a
    // failed write's error flag: the file is checked first.
    flush_output(history_file, f_history_output);
    const int test_problem = run.state.test_problem;
    copy_fitness_history(history_file, best_history_file, test_problem, run.state.statistics.best_result_number);
    if (run.values.split_history_output != 1) return;
    for (int r = 0; r < run.problem.problem_repeats; ++r) {
        if (run.state.result[static_cast<std::size_t>(r)].converged == 1) {
            std::printf("\ncopying converged history,   run %4i", r + 1);
            copy_fitness_history(history_file, converged_history_file, test_problem, r + 1);
        } else {
            std::printf("\ncopying unconverged history, run %4i", r + 1);
            copy_fitness_history(history_file, unconverged_history_file, test_problem, r + 1);
        }
    }
}

namespace {

// The history file and its three copies.
class history_trace_writer final : public output_writer {
public:
    void run_started(const run_view&, std::FILE*) override { start_history_index(history_file); }
    void repeat_started(const run_view& run) override {
        write_history_start_marker(run.problem.problem_number, run.state.problem_iteration + 1);
    }
    // A program that traces no start state writes no line for it.
    void start_state_done(const run_view& run) override {
        if (running_program().traces_start_state) write_history_value(last_, run.state.comm_data.best_value);
    }
    bool hears_steps() const override { return true; }
    void step_done(const run_view& run) override { write_history_value(last_, run.state.comm_data.best_value); }
    void repeat_done(const run_view& run) override {
        write_history_end_marker(run.problem.problem_number, run.state.problem_iteration + 1);
    }
    void problem_done(const run_view& run) override {
        if (run.state.comm_data.converged_runs != 0) copy_problem_histories(run);
    }
    void interrupted() override { end_open_history_line(); }

private:
    trace_line last_;
};

// The parameter trace: made by every run, written when parameter_output is 1.
class parameter_trace_writer final : public output_writer {
public:
    void start_state_done(const run_view& run) override {
        if (running_program().traces_start_state && run.values.parameter_output == 1)
            write_initial_positions_dump(run.population(), run.problem.problem_dimensions);
    }
    void repeat_started(const run_view& run) override { written_ = run.values.parameter_output == 1; }
    bool hears_steps() const override { return written_; }
    void step_done(const run_view& run) override {
        write_parameter_line(last_, run.state.comm_data.best_position, run.problem.problem_dimensions);
    }

private:
    bool written_ = false;  // this repeat's lines are written
    trace_line last_;
};

history_trace_writer the_history_writer;
parameter_trace_writer the_parameter_writer;

}  // namespace

output_writer& history_writer() { return the_history_writer; }
output_writer& parameter_writer() { return the_parameter_writer; }

}  // namespace pso
