// The replay of the play under way: the main loop's frames and the actions
// it took, logged with their ticks while recording, or handed back in order
// while a recorded play is watched. Owns replay_log. No SDL.
#pragma once

#include <cstddef>

#include "replay/replay_format.h"

enum class replay_mode { off, recording, playing };

struct replay_log_state {
    replay_mode mode = replay_mode::off;
    int origin_tick = 0;    // the tick of the chart's start: steps count from it
    replay_record record;   // being written, or being played
    size_t next = 0;        // while playing: the first step not yet taken
};
inline replay_log_state replay_log;  // written only by replay_log.cpp

// Logs every step from now on into a record with header's other fields,
// ticks counted from origin_tick, the chart's start.
void start_recording_replay(replay_record header, int origin_tick);

// Watches r: its steps are handed back in order.
void start_playing_replay(replay_record r);

// While playing: the chart's start, once the play clock has one.
void set_replay_origin(int origin_tick);

// While recording: a frame began at tick; an action of that kind was taken
// at tick; play was left at tick.
void log_replay_frame(int tick);
void log_replay_action(replay_kind kind, int action, int state, bool axis, int tick);
void log_replay_quit(int tick);

// While playing: the next step, or null at the end; its tick in the play's
// ticks; and on to the one after.
const replay_event* next_replay_step();
int replay_step_tick(const replay_event& e);
void take_replay_step();

inline bool recording_replay() { return replay_log.mode == replay_mode::recording; }
inline bool watching_replay() { return replay_log.mode == replay_mode::playing; }

// The record made (or watched), and the log back to off.
replay_record take_replay_record();
