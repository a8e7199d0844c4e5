// The shell's ways to recorded plays: --plays lists a chart's plays, and
// --replay WHICH watches one of them with its own settings and presses,
// then says whether it came out as recorded; a normal play that is
// recorded keeps its replay.
#pragma once

#include <cstdint>
#include <string>

// --plays: one line per recorded play of the chart (number, date, gauge,
// EX score, BP, lamp), oldest first; returns the exit status.
int run_plays_list(const std::string& chart_path);

// Before the chart is read: with --replay, finds the play asked for and its
// replay, checks that the chart file is the one it was played on, and puts
// the play's settings in force (dies with a clear message otherwise).
void prepare_replay();

// The seed of this play's draws: the replay's, else the calendar second.
uint32_t play_seed();

// Once the play clock has started: the replay log's origin, and for a play
// being recorded, the replay's header (layout, gauge, scroll settings,
// offset, the draws made).
void start_replay_log();

// After the results: a watched replay compares its results with the
// recorded play's and prints whether they match (a mismatch is a warning
// naming what differs).
void finish_replay();
