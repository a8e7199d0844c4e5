// The play clock: one base point (a tick and the position reached at it),
// moved by tempo changes, stops and measures of another length.
#include "game/clock.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <SDL.h>

#include "chart/cleanup.h"
#include "shell/options.h"

namespace {

int saturate(int64_t x) {
    return static_cast<int>(std::clamp<int64_t>(x, INT_MIN, INT_MAX));
}

constexpr int LAST_MEASURE = SHORTEN_SIZE - 2; // the last measure with a length entry

}  // namespace

int sdl_ticks() { return static_cast<int>(SDL_GetTicks()); }

int add_ticks(int tick, int64_t ms) {
    // Both fit in 33 bits, so the sum cannot overflow 64 bits.
    ms = std::clamp<int64_t>(ms, INT64_MIN / 2, INT64_MAX / 2);
    return saturate(static_cast<int64_t>(tick) + ms);
}

void start_play_clock() {
    clock_state& c = play_clock;
    c.bpm = chart.initbpm;
    c.starttime = c.origintime = get_ticks();
    c.startoffset = stats.originoffset;
    c.startshorten = shorten(trunc_to_int(stats.originoffset));
    c.playspeed = settings.playspeed;
    c.targetspeed = c.playspeed;
}

void ease_play_speed() {
    clock_state& c = play_clock;
    if (c.targetspeed == c.playspeed) return;
    double d = c.targetspeed - c.playspeed;
    if (-0.001 < d && d < 0.001)
        c.playspeed = c.targetspeed;
    else
        c.playspeed = c.playspeed + 0.1 * d;
}

double position_at(int now) {
    clock_state& c = play_clock;
    if (now < c.stoptime) return c.startoffset; // a STOP holds the scroll
    if (c.stoptime != 0) {                      // the STOP has just ended
        c.starttime = c.stoptime;
        c.stoptime = 0;
    }
    double elapsed = static_cast<double>(static_cast<int64_t>(now) - c.starttime);
    return c.startoffset + c.bpm * elapsed / 240000 / c.startshorten;
}

int current_measure(double bottom) {
    return saturate(static_cast<int64_t>(trunc_to_int(bottom + 1)) - 1);
}

void rebase_measure_length(int m) {
    clock_state& c = play_clock;
    // != is also true when either factor is NaN.
    if (m < -1 || !(shorten(m) != c.startshorten)) return;
    int ms = trunc_to_int((m - c.startoffset) * 240000 / c.bpm * c.startshorten);
    c.starttime = add_ticks(c.starttime, ms);
    c.startoffset = m;
    c.startshorten = shorten(m);
}

double top_of_play_area(double bottom, int m, double playspeed) {
    double span = 1.25 / playspeed;                           // standard measures shown
    double rest = (static_cast<double>(m) + 1 - bottom) * shorten(m); // left in measure m
    if (rest > span) return bottom + span / shorten(m);
    double r = span - rest;
    int64_t k = static_cast<int64_t>(m) + 1;
    // Measures outside the length table are standard ones, so the walk crosses
    // those stretches in one step; it visits at most the table's entries.
    if (k < -1) {
        double below = -1.0 - static_cast<double>(k);
        if (!(r >= below)) return static_cast<double>(k) + r;
        r -= below;
        k = -1;
    }
    while (k <= LAST_MEASURE && r >= shorten(static_cast<int>(k))) {
        r -= shorten(static_cast<int>(k));
        ++k;
    }
    if (k > LAST_MEASURE) return static_cast<double>(k) + r;
    return static_cast<double>(k) + r / shorten(static_cast<int>(k));
}

void advance_clock(int now) {
    clock_state& c = play_clock;
    c.now = now;
    c.bottom = position_at(now);
    c.measure = current_measure(c.bottom);
    // The rebase takes effect from the next frame: this frame's bottom stands.
    rebase_measure_length(c.measure);
    c.top = top_of_play_area(c.bottom, c.measure, c.playspeed);
}

int tick_clock() {
    ease_play_speed();
    int now = get_ticks();
    advance_clock(now);
    return now;
}

void change_bpm(double v, int now, double bottom) {
    // A non-finite tempo would make every later position NaN or infinite, and
    // play would never end: it counts as 0, no change.
    if (v == 0 || !std::isfinite(v)) return;
    clock_state& c = play_clock;
    c.starttime = now;
    c.startoffset = bottom;
    c.bpm = v;
}

void start_stop(double position, int length_ms, int now) {
    clock_state& c = play_clock;
    if (now >= c.stoptime) c.stoptime = now; // else extend the stop in progress
    c.stoptime = add_ticks(c.stoptime, length_ms);
    // The stretch bottom had already passed the STOP is dropped.
    c.startoffset = position;
}

double bpm_value(const obj& o) {
    if (o.type == BPM_DIRECT) return o.index;
    if (o.index < 0 || o.index >= NUM_KEYS) return 0.0;
    return chart.bpmtab[static_cast<size_t>(o.index)];
}

int stop_length_ms(const obj& o) {
    if (o.type == STOP_BY_MSEC) return o.index;
    if (o.index < 0 || o.index >= NUM_KEYS) return 0;
    return trunc_to_int(240000 * chart.stoptab[static_cast<size_t>(o.index)] / play_clock.bpm);
}
