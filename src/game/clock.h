// The play clock: turns each frame's tick into the chart position on the
// judgement line through tempo changes, stops and measure lengths, eases the
// scroll speed and finds the position at the top of the play area. It keeps
// its recent base points, so the line can be read at any recent tick, and
// looks ahead through the objects not yet due for a tick after the frame's.
// Owns play_clock; its ticks come from the tick source (platform/ticks).
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <ctime>

#include "chart/model.h"
#include "platform/ticks.h"

// The base point in force for every tick after from, until the next one.
struct clock_point {
    int from = INT_MIN;
    double bpm = 0.0;
    int starttime = 0;
    double startoffset = 0.0;
    double startshorten = 0.0;
    int stoptime = 0;
};

// Base points kept: at most one a tick, so they reach back well past the
// widest judgement offset.
inline constexpr int CLOCK_POINTS = 1024;

// The clock's base point and speeds, and this frame's positions. Starts with
// play; nothing resets it. Written only by clock.cpp (the speed keys write
// targetspeed).
struct clock_state {
    double bpm = 0.0;          // current tempo
    int starttime = 0;         // tick of the base point
    double startoffset = 0.0;  // position at the base point
    double startshorten = 0.0; // measure length factor in force from the base point
    int stoptime = 0;          // tick at which the STOP in progress ends; 0 when none
    int origintime = 0;        // tick at which play started; never moves
    int now = 0;               // this frame's tick
    double playspeed = 0.0;    // scroll speed in use
    double targetspeed = 0.0;  // scroll speed chosen with the speed keys

    // This frame's values, recomputed by advance_clock.
    double bottom = 0.0;       // position on the judgement line
    int measure = 0;           // the measure holding bottom: trunc(bottom + 1) - 1
    double top = 0.0;          // position at the top edge of the play area

    // The base points of the recent past, a ring: newest is the one in force now.
    std::array<clock_point, CLOCK_POINTS> past{};
    int newest = -1;           // index of the newest point in past; -1 before play
    int kept = 0;              // points kept
};
inline clock_state play_clock;

// The judgement line at some tick: its position and the tempo in force there.
struct line_reading {
    double position = 0.0;
    double bpm = 0.0;
};

// The line at tick t. At the frame's tick it is the frame's bottom and tempo;
// before it, what the clock gave then, from the kept base points; after it,
// where the clock will be, through the tempo changes, stops and measure
// lengths of the objects not yet due, each taken at its own position.
line_reading line_at(int t);

// Starts the clock at the current tick (tempo, base point, speeds).
void start_play_clock();

// The clock's part of a frame: eases the speed, reads the tick and computes
// bottom, the current measure and top. Returns the frame's tick.
int tick_clock();

// The steps of tick_clock, one by one.
void ease_play_speed();
double position_at(int now);            // ends a finished STOP, gives bottom
double point_position(const clock_point& p, int t); // what base point p gives at tick t
int current_measure(double bottom);          // trunc(bottom + 1) - 1, saturated
void rebase_measure_length(int m);      // moves the base point into measure m
double top_of_play_area(double bottom, int m, double playspeed);
void advance_clock(int now);            // all but the easing and the tick read

// Base moves requested by objects as they come due (now and bottom are the
// frame's).
void change_bpm(double v, int now, double bottom);
void start_stop(double position, int length_ms, int now);

// The tempo value of a BPM object, the length of a STOP object in milliseconds
// at the current tempo.
double bpm_value(const obj& o);
int stop_length_ms(const obj& o);
double stop_table_value(const obj& o); // the #STOP table entry, 0 for a key out of range
