// Input judgement and speed keys: lane presses and releases graded against the
// nearest note, long-note releases, the speed table with its beep, and the
// mines set off under a held key. Owns judge (hold state and the judgement
// offset) and the judge_io seam.
#pragma once

#include <array>

#include "chart/model.h"
#include "game/clock.h"

inline constexpr int SPEED_DOWN = 72, SPEED_UP = 73; // actions beyond the key channels

// The scroll speeds the speed keys step through.
inline constexpr std::array<double, 25> speeds = {
    0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0,
    4.5, 5.0, 5.5, 6.0, 7.0, 8.0, 10.0, 15.0, 25.0, 40.0, 60.0, 99.0,
};
static_assert(speeds.size() == 25);

// Widest scaled timing error a press or a long-note release is judged within.
inline constexpr double JUDGE_WINDOW = 144.0;

// Per-lane hold state and the player's timing correction. Starts with play;
// nothing resets it. Written only by judge.cpp (the offset once, before play).
struct judge_state {
    // keypressed[0][c]: keys and buttons held on channel c; keypressed[1][c]:
    // the direction (-1, 0, 1) of the axis bound to it. A lane shows as held
    // while either is non-zero.
    std::array<std::array<int, KEY_CHANNELS>, 2> keypressed{};
    int offset_ms = 0; // QUORVELLE_OFFSET: presses judged as if offset_ms earlier
    int pmine = 0;     // first object not yet passed by the shifted line, for the mines
};
inline judge_state judge;

// Timing of the presses of this play, for the result screen: fast and slow
// count the judged presses graded below COOL that were early or late; judged,
// sum_ms and sum_sq_ms run over every judged press, in real milliseconds after
// the offset, positive when late. Starts with play; written only by judge.cpp.
struct press_stats { int fast = 0; int slow = 0; int judged = 0; double sum_ms = 0.0; double sum_sq_ms = 0.0; };
inline press_stats presses;

// The key sounds and the beep the judgement plays, and a listener told of
// every lane press and its tick (the calibration run counts them). Defaults
// go to the sound channels and listen to nothing; simulations replace them.
struct judge_seam {
    void (*play_sound)(int key, int group);
    void (*play_beep)();
    void (*lane_pressed)(int c, int tick);
};
judge_seam default_judge_io();
inline judge_seam judge_io = default_judge_io();

// Whether channel c shows as held (a key, a button or its axis).
bool lane_held(int c);

// One translated input event taken at tick: action -1 none, 0..71 a key
// channel, 72/73 the speed keys; state 1/0 for a key or button down/up,
// -1/0/1 for an axis.
void handle_action(int action, int state, bool axis, int tick);

// The steps of handle_action.
void speed_down();
void speed_up();
void press_lane(int c, int tick);
void release_lane(int c, int tick);

// The judgement line for input taken at tick: the line where it stood
// offset_ms earlier.
line_reading judged_line(int tick);

// Scaled timing error of the object at position time against a judgement
// line; positive means early.
double timing_error(double time, const line_reading& line);

// Mines the shifted line has passed by tick under a held key (normal play
// only): a mine goes off when its lane is held offset_ms after the line
// reaches it. True when a deadly mine has ended play.
bool check_mines(int tick);

// Reads QUORVELLE_OFFSET (whole milliseconds, -300..300, default 0); dies on
// anything else.
void read_judge_offset();

// The offset a replay was recorded with, in place of QUORVELLE_OFFSET's.
void use_judge_offset(int offset_ms);
