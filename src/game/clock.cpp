// The play clock: one base point (a tick and the position reached at it),
// moved by tempo changes, stops and measures of another length.
#include "game/clock.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "chart/cleanup.h"
#include "config/settings.h"
#include "game/schedule.h"
#include "game/scroll.h"

namespace {

int saturate(int64_t x) {
    return static_cast<int>(std::clamp<int64_t>(x, INT_MIN, INT_MAX));
}

constexpr int LAST_MEASURE = SHORTEN_SIZE - 2; // the last measure with a length entry

double run_position(double startoffset, double bpm, int64_t elapsed, double startshorten) {
    return startoffset + bpm * static_cast<double>(elapsed) / 240000 / startshorten;
}

clock_point base_point(int from) {
    const clock_state& c = play_clock;
    return {from, c.bpm, c.starttime, c.startoffset, c.startshorten, c.stoptime};
}

// Keeps the base point now in force for the ticks after the frame's; a second
// move in the same frame replaces the first.
void keep_base_point() {
    clock_state& c = play_clock;
    if (c.newest >= 0 && c.past[static_cast<size_t>(c.newest)].from == c.now) {
        c.past[static_cast<size_t>(c.newest)] = base_point(c.now);
        return;
    }
    c.newest = (c.newest + 1) % CLOCK_POINTS;
    c.past[static_cast<size_t>(c.newest)] = base_point(c.now);
    c.kept = std::min(c.kept + 1, CLOCK_POINTS);
}

// The base point in force at tick t: the newest one from before t, else the
// oldest kept.
const clock_point& point_in_force(int t) {
    const clock_state& c = play_clock;
    int i = c.newest;
    for (int n = 1; n < c.kept; ++n) {
        if (c.past[static_cast<size_t>(i)].from < t) break;
        i = (i + CLOCK_POINTS - 1) % CLOCK_POINTS;
    }
    return c.past[static_cast<size_t>(i)];
}

bool is_clock_object(const obj& o) { return o.chan == BPM_CHANNEL || o.chan == STOP_CHANNEL; }

// The clock run forward from its base point to tick t, moving exactly where
// each object or measure of another length lies. Ticks are fractional here.
line_reading look_ahead(int t) {
    const clock_state& c = play_clock;
    if (t < c.stoptime) return {c.startoffset, c.bpm};
    double bpm = c.bpm, shortening = c.startshorten, pos = c.startoffset;
    double at = c.stoptime != 0 ? c.stoptime : c.starttime; // tick of pos
    if (c.now > at) { // start from the frame's tick, so the walk only meets what lies ahead
        pos = point_position(base_point(INT_MIN), c.now);
        at = c.now;
    }
    const double target = t;
    int i = std::max(sched.pcur, 0);
    // A tempo that does not run forward meets nothing ahead.
    while (bpm > 0 && std::isfinite(bpm) && std::isfinite(pos) && shortening > 0) {
        while (i < nobjs() && !is_clock_object(chart.objs[static_cast<size_t>(i)])) ++i;
        double next = i < nobjs() ? chart.objs[static_cast<size_t>(i)].time : INFINITY;
        // Measures below -1 have no length entry: the first boundary that counts is -1.
        double boundary = std::max(std::floor(pos) + 1, -1.0);
        bool at_boundary = boundary <= next && boundary <= LAST_MEASURE + 1;
        double q = at_boundary ? boundary : next;
        double reach = at + (q - pos) * 240000 / bpm * shortening; // tick the line reaches q
        if (!(q < INFINITY) || !(reach < target)) break;
        pos = q;
        at = std::max(at, reach);
        if (at_boundary) {
            shortening = shorten(trunc_to_int(q));
            continue;
        }
        const obj& o = chart.objs[static_cast<size_t>(i++)];
        if (o.chan == BPM_CHANNEL) {
            double v = bpm_value(o);
            if (v != 0 && std::isfinite(v)) bpm = v;
        } else {
            double ms = o.type == STOP_BY_MSEC ? o.index : trunc_to_int(240000 * stop_table_value(o) / bpm);
            if (ms > 0) at += ms;
            if (!(at < target)) return {pos, bpm};
        }
    }
    return {pos + bpm * (target - at) / 240000 / shortening, bpm};
}

}  // namespace

void start_play_clock() {
    clock_state& c = play_clock;
    c.bpm = chart.initbpm;
    c.starttime = c.origintime = get_ticks();
    c.startoffset = stats.originoffset;
    c.startshorten = shorten(trunc_to_int(stats.originoffset));
    c.playspeed = scroll_start_speed(settings.playspeed);
    c.targetspeed = c.playspeed;
    c.now = c.starttime;
    c.bottom = c.startoffset;
    c.newest = -1;
    c.kept = 0;
    keep_base_point();
    c.past[static_cast<size_t>(c.newest)].from = INT_MIN;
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
    return run_position(c.startoffset, c.bpm, static_cast<int64_t>(now) - c.starttime, c.startshorten);
}

double point_position(const clock_point& p, int t) {
    if (t < p.stoptime) return p.startoffset;
    int base = p.stoptime != 0 ? p.stoptime : p.starttime;
    return run_position(p.startoffset, p.bpm, static_cast<int64_t>(t) - base, p.startshorten);
}

line_reading line_at(int t) {
    const clock_state& c = play_clock;
    if (c.newest < 0 || t == c.now) return {c.bottom, c.bpm};
    if (t > c.now) return look_ahead(t);
    const clock_point& p = point_in_force(t);
    return {point_position(p, t), p.bpm};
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
    keep_base_point();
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
    keep_base_point();
}

void start_stop(double position, int length_ms, int now) {
    clock_state& c = play_clock;
    if (now >= c.stoptime) c.stoptime = now; // else extend the stop in progress
    c.stoptime = add_ticks(c.stoptime, length_ms);
    // The stretch bottom had already passed the STOP is dropped.
    c.startoffset = position;
    keep_base_point();
}

double bpm_value(const obj& o) {
    if (o.type == BPM_DIRECT) return o.index;
    if (o.index < 0 || o.index >= NUM_KEYS) return 0.0;
    return chart.bpmtab[static_cast<size_t>(o.index)];
}

double stop_table_value(const obj& o) {
    if (o.index < 0 || o.index >= NUM_KEYS) return 0.0;
    return chart.stoptab[static_cast<size_t>(o.index)];
}

int stop_length_ms(const obj& o) {
    if (o.type == STOP_BY_MSEC) return o.index;
    if (o.index < 0 || o.index >= NUM_KEYS) return 0;
    return trunc_to_int(240000 * stop_table_value(o) / play_clock.bpm);
}
