#pragma once

// A one-line progress display on standard error while a run goes on, shown
// only when standard error is a terminal. The program's own text keeps every
// byte: while the display is on, the standard streams that reach the
// terminal go through stand-ins that erase the line before each write and
// draw it again after.

#include "run/run_state.h"

namespace pso {

// True while the display is on; the iteration loop tests it once per pass,
// so a run without a terminal pays a single branch. Process-wide: the exit
// handler asks it.
inline bool progress_shown = false;

// Turns the display on when standard error is a terminal that understands
// cursor movement; does nothing otherwise.
void start_progress();

// Redraws the line with the figures of `run`, at most ten times a second.
// Called only while progress_shown.
void refresh_progress(const run_view& run);

// Erases the line and turns the display off; standard output goes straight
// to its stream again.
void end_progress();

// Erases the line if it is drawn, so that a message can follow on the
// terminal; the next refresh draws it again. Safe to call at any time.
void clear_progress();

}  // namespace pso
