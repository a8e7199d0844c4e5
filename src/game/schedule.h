// Object scheduling: the cursors that walk the sorted objects each frame,
// triggering due objects (sounds, BGA layers, tempo changes, stops and, in
// autoplay, the notes), sweeping unplayed notes as MISS, and the end test.
// Owns sched (the cursors and BGA layers) and the sched_io seam.
#pragma once

#include <array>

#include "chart/model.h"
#include "game/clock.h"
#include "resources/movie.h"

// The mixer and movie calls scheduling and the end test make. Defaults go to
// the sound channels and the movie unit; simulations replace them.
struct schedule_io {
    void (*play_sound)(int key, int group);
    bool (*background_playing)(); // a group-1 channel plays
    bool (*sounds_playing)();     // a channel other than the beep's plays
    void (*movie_stop)(bga_movie* movie);
    void (*movie_rewind)(bga_movie* movie);
    void (*movie_play)(bga_movie* movie);
};
schedule_io default_schedule_io();
inline schedule_io sched_io = default_schedule_io();

// The object cursors and the BGA layers. Start with play and only move
// forward. Written by schedule.cpp; pthru also by the input judgement, pcur
// by a fatal mine and the results.
struct schedule_state {
    int pfront = 0;                   // first object not below the judgement line (drawing starts here)
    int pcur = 0;                     // first object not yet due
    int pcheck = 0;                   // first object not yet swept for MISS; <= pcur
    int first_due = 0;                // pcur at the start of this frame's due objects
    std::array<int, KEY_CHANNELS> pthru{}; // 1 + index of the held LN_START per channel, 0 when none
    std::array<int, 4> bga = {-1, -1, -1, 0}; // image key per layer BGA_BASE..BGA_POOR, -1 for none
    bool failed = false;              // a deadly mine or an emptied survival gauge ended play at once
};
inline schedule_state sched;

// Lateness in scaled milliseconds from which an unplayed note is a MISS.
inline constexpr double MISS_LATENESS = 144.0;

// Scheduling's part of a frame (bottom and now from the clock): the drawing
// cursor, the due objects, and in normal play the MISS sweep.
void schedule_objects(int now);

// The steps of schedule_objects, one by one.
void advance_drawing_cursor(double bottom);
void trigger_due_objects(int now, double bottom);
void apply_due_object(const obj& o, int now, double bottom);
void sweep_missed_notes(const line_reading& line);

// The end of a play that reached the chart's end: every note the sweep has
// not reached yet and nobody judged counts as a MISS now (a note between the
// last judged one and the line, when play ends or is left at once).
void sweep_unjudged_notes();

// Notes to judge that were neither judged nor swept: those a play left early
// or failed never reached.
int notes_never_reached();

// Ends play at once as failed: no note is left to play.
void end_play_failed();

// The LN_END that ends the long note held on channel c: the first end on c
// after the held start; -1 when none is held or it has no end.
int held_long_note_end(int c);

// Whether play is over after this frame's events: past the chart's end with
// the remaining sound run out, or run back before its start.
bool play_is_over(double bottom);
