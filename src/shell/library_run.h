// The shell's ways into the song library: --scan DIR, and the recording of a
// finished normal play of the one chart named on the command line.
#pragma once

#include <cstdint>
#include <string>

// --scan DIR: opens library.db, scans with a progress line on a terminal,
// prints the summary line; returns the exit status.
int run_scan(const std::string& root);

// Before a normal play: opens scores.db (a corrupt or newer one dies before
// anything plays) and hashes the chart file. A data folder that cannot be
// written warns once and the play is not recorded.
void prepare_play_recording();

// After the results of a normal play are printed: records the play from the
// grades, the settings and the key layout. Plays left early and plays of a
// chart without notes are not recorded.
void record_finished_play();

// The record of the play just ended, as record_finished_play keeps it (a
// replay compares itself with the stored one through it).
struct play_record;
play_record finished_play_record();

// Whether this play is being recorded (prepare_play_recording found it so).
bool play_is_recorded();

// The SHA-256 the play is recorded under ("" when it is not recorded), and
// the key layout it is recorded under.
const std::string& recorded_sha256();
std::string recorded_layout();

// The number scores.db gave the play just recorded, 0 when none was.
int64_t recorded_play_id();
