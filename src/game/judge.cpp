// Input judgement: the hold bookkeeping that turns key, button and axis states
// into lane presses and releases, the grading of a press against the nearest
// note, long-note releases, the speed keys and the mines.
#include "game/judge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "chart/keyspec.h"
#include "config/settings.h"
#include "game/clock.h"
#include "game/grade.h"
#include "game/schedule.h"
#include "game/sound.h"
#include "platform/env_number.h"
#include "platform/errors.h"

namespace {

inline constexpr int MAX_OFFSET_MS = 300;

bool is_key_channel(int c) { return c >= 0 && c < KEY_CHANNELS; }
bool has_lane(int c) { return keyspec.keykind[static_cast<size_t>(c)] != 0; }

bool makes_key_sound(const obj& o) { return o.type < MINE; }
bool is_judged(const obj& o) {
    return o.type == LN_END || o.type == LN_START || o.type == VISIBLE_NOTE;
}

int shifted_tick(int tick) { return add_ticks(tick, -static_cast<int64_t>(judge.offset_ms)); }

// Where the search for the nearest object starts: pcur for the frame's own
// line; for a line at another tick, the pcur a frame then would have had (the
// first object not below the line), so that an offset or a press between
// frames finds the notes around its own line.
int search_start(int shifted, double line) {
    const std::vector<obj>& objs = chart.objs;
    int p = std::min(sched.pcur, nobjs());
    if (shifted == play_clock.now) return p;
    while (p < nobjs() && objs[static_cast<size_t>(p)].time < line) ++p;
    while (p > 0 && objs[static_cast<size_t>(p - 1)].time >= line) --p;
    return p;
}

// The object of channel c nearest to the line among those pred accepts: the
// first one from start on, or the last one before it, whichever is closer in
// position (a tie goes to the earlier). -1 when there is none.
template <typename Pred>
int nearest_object(int c, double line, int start, Pred pred) {
    const std::vector<obj>& objs = chart.objs;
    int forward = -1, backward = -1;
    for (int i = start; i < nobjs(); ++i) {
        const obj& o = objs[static_cast<size_t>(i)];
        if (o.chan == c && pred(o)) { forward = i; break; }
    }
    for (int i = std::min(start, nobjs()) - 1; i >= 0; --i) {
        const obj& o = objs[static_cast<size_t>(i)];
        if (o.chan == c && pred(o)) { backward = i; break; }
    }
    if (forward < 0) return backward;
    if (backward < 0) return forward;
    double ahead = objs[static_cast<size_t>(forward)].time - line;
    double behind = line - objs[static_cast<size_t>(backward)].time;
    return ahead < behind ? forward : backward;
}

// COOL below 14.4, GREAT below 48, GOOD below 84, BAD below 144.
int grade_of(double d) { return 1 + (d < 14.4) + (d < 48) + (d < 84); }

// error is the scaled timing error, positive when early.
void count_press(int grade, double error) {
    double late_ms = -error / grades.gradefactor;
    ++presses.judged;
    presses.sum_ms += late_ms;
    presses.sum_sq_ms += late_ms * late_ms;
    if (grade == GRADE_COOL) return;
    if (error > 0) ++presses.fast; else ++presses.slow;
}

void judge_press(int c, const line_reading& line, int start) {
    int j = nearest_object(c, line.position, start, is_judged);
    if (j < 0 || j < sched.pcheck) return;
    obj& o = chart.objs[static_cast<size_t>(j)];
    // A long-note end nearest to the line blocks every other note.
    if (o.graded || o.type == LN_END) return;
    double e = timing_error(o.time, line);
    double d = std::fabs(e);
    if (!(d < JUDGE_WINDOW)) return;
    if (o.type == LN_START) sched.pthru[static_cast<size_t>(c)] = j + 1;
    o.graded = true;
    int grade = grade_of(d);
    count_press(grade, e);
    update_grade(grade, static_cast<int>((1 - d / JUDGE_WINDOW) * 300), 0);
}

void hold_key(int c, int state, int tick) {
    int& held = judge.keypressed[0][static_cast<size_t>(c)];
    if (state != 0) {
        if (held++ == 0) press_lane(c, tick);
        return;
    }
    if (held > 0 && --held > 0) return; // another key still holds the lane
    release_lane(c, tick);
}

// A further motion in the direction already held counts as a new press.
void hold_axis(int c, int s, int tick) {
    int& dir = judge.keypressed[1][static_cast<size_t>(c)];
    if (s != dir) {
        dir = s;
        release_lane(c, tick);
        if (s != 0) press_lane(c, tick);
    } else if (s != 0) {
        press_lane(c, tick);
    } else {
        release_lane(c, tick);
    }
}

// True when the mine is deadly: the gauge empties and no note is left to play.
bool set_off_mine(const obj& o) {
    sched.pthru[static_cast<size_t>(o.chan)] = 0;
    judge_io.play_sound(o.index, 0);
    if (o.damage >= 0) {
        update_grade(GRADE_MISS, 0, o.damage);
        return false;
    }
    empty_gauge();
    end_play_failed();
    return true;
}

}  // namespace

judge_seam default_judge_io() {
    return {
        [](int key, int group) { play_sound(key, group); },
        [] { play_beep(); },
        [](int, int) {},
    };
}

bool lane_held(int c) {
    if (!is_key_channel(c)) return false;
    auto i = static_cast<size_t>(c);
    return judge.keypressed[0][i] != 0 || judge.keypressed[1][i] != 0;
}

line_reading judged_line(int tick) { return line_at(shifted_tick(tick)); }

double timing_error(double time, const line_reading& line) {
    return (time - line.position) * 240000 / line.bpm * shorten(trunc_to_int(line.position)) *
           grades.gradefactor;
}

void speed_down() {
    double x = play_clock.targetspeed - 0.001;
    size_t i = 0;
    while (i < speeds.size() && !(speeds[i] >= x)) ++i;
    if (i == 0) return;
    play_clock.targetspeed = i < speeds.size() ? speeds[i - 1] : speeds.back();
    judge_io.play_beep();
}

void speed_up() {
    double x = play_clock.targetspeed + 0.001;
    size_t i = speeds.size();
    while (i > 0 && !(speeds[i - 1] <= x)) --i;
    if (i == speeds.size()) return;
    play_clock.targetspeed = i > 0 ? speeds[i] : speeds.front();
    judge_io.play_beep();
}

void press_lane(int c, int tick) {
    judge_io.lane_pressed(c, tick);
    if (nobjs() == 0) return;
    const line_reading line = judged_line(tick);
    const int start = search_start(shifted_tick(tick), line.position);
    int s = nearest_object(c, line.position, start, makes_key_sound);
    if (s >= 0 && chart.objs[static_cast<size_t>(s)].index != 0)
        judge_io.play_sound(chart.objs[static_cast<size_t>(s)].index, 0);
    judge_press(c, line, start);
}

void release_lane(int c, int tick) {
    int end = held_long_note_end(c);
    if (sched.pthru[static_cast<size_t>(c)] == 0) return;
    sched.pthru[static_cast<size_t>(c)] = 0;
    if (end < 0) return;
    obj& o = chart.objs[static_cast<size_t>(end)];
    double e = timing_error(o.time, judged_line(tick));
    if (e > -JUDGE_WINDOW && e < JUDGE_WINDOW)
        o.graded = true; // a good release gives no grade of its own
    else
        update_grade(GRADE_MISS, 0, 0);
}

void handle_action(int action, int state, bool axis, int tick) {
    if (settings.opt_mode >= 2) return;
    if (action == SPEED_DOWN || action == SPEED_UP) {
        if (state == 0) return;
        if (action == SPEED_DOWN) speed_down(); else speed_up();
        return;
    }
    // Autoplay judges no input; channels without a lane have nothing to judge.
    if (!is_key_channel(action) || settings.opt_mode != 0 || !has_lane(action)) return;
    if (axis)
        hold_axis(action, state, tick);
    else
        hold_key(action, state, tick);
}

bool check_mines(int tick) {
    if (settings.opt_mode != 0) return false;
    const double line = judged_line(tick).position;
    // Strictly below, as objects come due: a mine exactly on the line waits.
    while (judge.pmine < nobjs() && chart.objs[static_cast<size_t>(judge.pmine)].time < line) {
        const obj& o = chart.objs[static_cast<size_t>(judge.pmine++)];
        if (o.type != MINE || !is_key_channel(o.chan) || !lane_held(o.chan)) continue;
        if (set_off_mine(o)) return true;
    }
    return false;
}

void use_judge_offset(int offset_ms) { judge.offset_ms = std::clamp(offset_ms, -MAX_OFFSET_MS, MAX_OFFSET_MS); }

void read_judge_offset() {
    judge.offset_ms = 0;
    const char* text = std::getenv("QUORVELLE_OFFSET");
    if (!text) return;
    std::optional<int> offset = whole_number_in(text, -MAX_OFFSET_MS, MAX_OFFSET_MS);
    if (!offset) die("Invalid value of QUORVELLE_OFFSET: %s (whole milliseconds from -300 to 300)", text);
    judge.offset_ms = *offset;
}
