#pragma once
// The files a run writes, one row each: opening, the start-up and --check
// test of what exists under their names, the write checks, the end of an
// interrupted run and the closing all walk this table, and its writers hear
// the run's events in its order. A new output file is its writer (a file of
// its own; one under src/run/outputs/ is built without further ado), a row
// here and, when a keyword asks for it, the keyword's member and row in
// script/settings.h: the row reads the keyword from the run's settings.
#include <cstddef>
#include <cstdio>

#include "run/output_writer.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "script/settings.h"

namespace pso {

struct output_file {
    const char* suffix;   // after output_prefix; the whole name when `whole_name`
    const char* keyword;  // the keyword that asks for it; null: none
    int settings::*flag;  // that keyword's member of the run's settings: 1 makes the file
    bool always_made;     // made whatever the flag says, which then says what goes into it
    const char* mode;     // fopen's mode; null: folders its writer makes when the run starts
    output_writer& (*writer)();  // null: a file nobody writes
    std::FILE** stream;   // holds the open stream, null while closed; null: no stream kept for the run
    char* name;           // the name, formed when the run starts; null: no name kept
    // The fatal console message when it cannot be opened; null: a line on
    // standard error naming `kind` and the file.
    const char* open_failure;
    const char* kind;
    std::size_t buffer_size = 0;  // 0: the C library's own
    bool whole_name = false;      // `suffix` is the whole name, in the working folder
    bool per_repeat = false;      // its writer opens and closes it at each repeat
    bool placement_dump = false;  // made only by a program that chooses its placement
};

// The writers of the rows below, and the names and streams of the rows
// that records.h does not hold, process-wide as those are.
output_writer& solution_writer();
output_writer& parameter_writer();
output_writer& history_writer();
output_writer& diversity_writer();
output_writer& field_log_writer();
extern char f_repeats_output[NAME_LENGTH];
extern std::FILE* repeats_file;
output_writer& repeats_writer();
output_writer& start_positions_writer();

// In the order the run opens them; their writers hear each event in this
// order too.
inline constexpr output_file output_files[] = {
    {".solution", nullptr, nullptr, true, "w", solution_writer, &solution_file, f_solution_output,
     "\a\nCould not open solution output file \n", nullptr},
    // Written every iteration: a large buffer keeps the writes few.
    {".parameter", "parameter_output", &settings::parameter_output, true, "w", parameter_writer, &parameter_file,
     f_parameter_output, "\a\nCould not open parameter results output file \n", nullptr, 1 << 20},
    // Read back for the copies at the end of every problem, and each read
    // fills the whole buffer: a smaller one keeps those reads short.
    {".history", "history_output", &settings::history_output, false, "w+", history_writer, &history_file, f_history_output,
     "\a\nCould not open history output file for reading/writing\n", nullptr, 1 << 16},
    {".best_history", "history_output", &settings::history_output, false, "w", history_writer, &best_history_file,
     f_best_history_output, "\a\nCould not open best_history output file for writing\n", nullptr},
    {".converged_history", "history_output", &settings::history_output, false, "w", history_writer, &converged_history_file,
     f_converged_history_output, "\a\nCould not open converged_history output file for writing\n", nullptr},
    {".unconverged_history", "history_output", &settings::history_output, false, "w", history_writer,
     &unconverged_history_file, f_unconverged_history_output,
     "\a\nCould not open unconverged_history output file for writing\n", nullptr},
    {".distance", "distance_output", &settings::distance_output, true, "w", nullptr, &distance_file, f_distance_output,
     "\a\nCould not open parameter results output file \n", nullptr},
    {".diversity", "diversity_output", &settings::diversity_output, false, "w", diversity_writer, &diversity_file,
     f_diversity_output, nullptr, "diversity"},
    {"-coco", "coco_output", &settings::coco_output, false, nullptr, field_log_writer, nullptr, nullptr, nullptr, nullptr},
    {"-ioh", "ioh_output", &settings::ioh_output, false, nullptr, field_log_writer, nullptr, nullptr, nullptr, nullptr},
    {".repeats", "repeats_output", &settings::repeats_output, false, "w", repeats_writer, &repeats_file, f_repeats_output,
     nullptr, "repeats"},
    // The start positions of the last repeat, of a program that chooses its placement.
    {"pso_init_positions", nullptr, nullptr, true, "w", start_positions_writer, nullptr, nullptr,
     "\a\nCould not open data output file for initial particle positions dump\n", nullptr, 0, true, true, true},
};

// Whether a run makes the file of `row` when its keyword has the value
// `flag` (ignored for a row without a keyword).
inline bool made(const output_file& row, int flag) {
    if (row.placement_dump && !running_program().chooses_placement) return false;
    return row.always_made || (row.flag != nullptr && flag == 1);
}

// Whether a run of the settings `values` makes the file of `row`.
inline bool made(const output_file& row, const settings& values) {
    return made(row, row.flag != nullptr ? values.*row.flag : 0);
}

// The row whose writer is `writer`.
constexpr const output_file& row_of(output_writer& (*writer)()) {
    for (const output_file& row : output_files)
        if (row.writer == writer) return row;
    return output_files[0];
}

// Whether the file of `row` is opened as the run starts and stays open,
// with `flag` its keyword's value, or under the settings `values`.
inline bool opened_for_the_run(const output_file& row, int flag) {
    return made(row, flag) && !row.per_repeat && row.mode != nullptr;
}
inline bool opened_for_the_run(const output_file& row, const settings& values) {
    return opened_for_the_run(row, row.flag != nullptr ? values.*row.flag : 0);
}

// The name of the file of `row` under `prefix`.
void form_output_name(char* name, const output_file& row, const char* prefix);

// Opens the file of `row` by its name; ends the process with status 1 and
// the row's message when it cannot.
std::FILE* open_output_file(const output_file& row, const char* name);

// Forms every name and opens every file the run makes for the whole run, in
// table order; the writers then hear that the run has started.
void open_run_outputs(const run_view& run, std::FILE* script);

}  // namespace pso
