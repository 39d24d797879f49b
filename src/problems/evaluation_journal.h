#pragma once
// The evaluation journal of problem 21: every finished evaluation appended
// as one line, so that a run started again in the same folder takes the
// recorded answers instead of evaluating again, and ends as the run that was
// stopped would have. Its first line names the program and a digest of the
// script (without the journal's own line) and of the bounds file:
//
//   # pso evaluation journal: lockstep_pso 1.0.0, digest 0123456789abcdef
//   1 21 1 0 | -10.488152503967 -1.476681232452 | 1.122233e+02
//
// Each record: the evaluation's number in the run, the problem loop
// number, the repeat, the particle, " | ", the design vector's text,
// "| ", and the answer's text ("failed" for one that took the failure value).
#include <cstdio>

#include "script/settings.h"

namespace pso {

// At start-up, before any output file is created: reads the journal when
// the script `values` came from names one, their problem range holds
// problem 21 and the file exists; the journal keeps what it needs of them. A header of another script, bounds file or program, or a
// malformed record ends the process with status 1 and a message naming the
// file and line. Nothing is written here.
// A record numbered beyond the evaluations the run can make, or a second
// record of one evaluation, is refused in the same way; so is a journal
// another run holds. From here to the end of the process the journal is
// held with an exclusive lock (flock), so that no two runs append to it.
void load_evaluation_journal(const settings& values, std::FILE* script);

// At the end of the start-up, before any output file: a journal the run
// will create is created now, empty, and held as an existing one is (a run
// that took it in the meantime stops this one, status 1).
void hold_evaluation_journal();

// What the journal holds for evaluation `sequence`.
enum class recorded { none, answer, failure };

// The recorded answer of evaluation `sequence`, whose design vector line
// (newline included) is `design_vector`; `token` receives the answer's text.
// A record of another design vector ends the run (status 1).
recorded replay_evaluation(int sequence, const char* design_vector, char* token, int token_size);

// Appends the record of a finished evaluation (a null `token`: it took the
// failure value); the journal and its header are written on the first one.
// The record names the repeat now running (current_position). Each record
// reaches the file at once, and the disk at once too when the script's
// evaluation_journal_sync is 1.
void record_evaluation(int sequence, int particle_index, const char* design_vector, const char* token);

// The records appended since the last call reach the disk (fsync): after
// each batch of evaluations (a swarm pass; a sweep of P particle steps in
// freerun_pso), at the end of problem 21 and when a run is interrupted.
void sync_evaluation_journal();

// One line on standard error, once, when evaluations were replayed: from
// the first evaluation that is run again live, or at the end of problem 21.
// The journal's records of evaluations first_sequence to last_sequence,
// which are still to come, count as replayed.
void tell_replayed_evaluations(int first_sequence = 1, int last_sequence = 0);

}  // namespace pso
