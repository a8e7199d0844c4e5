// The shell's ways into the song library: --scan DIR, and the recording of a
// finished normal play of the one chart named on the command line.
#pragma once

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

// The SHA-256 the play is recorded under ("" when it is not recorded), and
// the key layout it is recorded under.
const std::string& recorded_sha256();
std::string recorded_layout();
