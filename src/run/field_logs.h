#pragma once
// The run's data in the formats of the field's tools, written as the run
// goes: COCO's (PREFIX-coco/NAME/, for cocopp) and IOHprofiler's
// (PREFIX-ioh/NAME/, for IOHanalyzer and iohinspector). Each repeat is one
// run; each evaluation is numbered as the repeat counts it and logged with
// the best value so far after it.
#include <cstdio>

#include "run/output_files.h"
#include "run/records.h"
#include "script/settings.h"

namespace pso {

// Optional keywords, read from the run's settings: coco_output and
// ioh_output (1 writing the COCO or the IOHprofiler data; the table's rows:
// output_files.h), the algorithm's name in them (empty: the output
// prefix's file name) and problem 21's optimum (NaN: unknown, its values
// are logged raw).

// Whether a log is being written: set by open_field_logs. Process-wide with
// the logs themselves: the end of an interrupted run drops their open repeat.
extern bool field_logs_on;

// Replaces the folders of an earlier run of the prefix and makes the new
// ones; ends the process with status 1 when that fails. `script` is the
// open script, whose settings the algorithm's description records.
void open_field_logs(const settings& values, std::FILE* script);
// After the problem is loaded, before its first repeat: problem number
// `number`, whose record `record` outlives its repeats.
void start_field_problem(const settings& values, int number, const problem_record& record);
// The evaluation just counted, the repeat's `evaluation`th: at `x` to
// `value`, with `infeasibility`.
void log_field_evaluation(const double* x, double value, double infeasibility, int evaluation);
// After a repeat's last iteration: its closing lines; a write that failed
// ends the run.
void end_field_repeat();
// After a problem's last repeat: its files are closed.
void end_field_problem();
// An interrupted run: the repeat in progress is taken out of the logs, so
// that they hold whole runs, and what they hold is put on the disk.
void end_interrupted_field_logs();

}  // namespace pso
