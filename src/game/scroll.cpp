// The scroll settings of a play: the base tempo of the chart, the speed a
// visible time gives, and the cover and duration keys with their repeat.
#include "game/scroll.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "chart/keyspec.h"
#include "chart/model.h"
#include "game/clock.h"
#include "game/judge.h"
#include "input/bindings.h"

namespace {

// A tempo the base can be: positive and finite.
bool usable_tempo(double v) { return v > 0 && std::isfinite(v); }

constexpr double FALLBACK_BPM = 120.0;

bool is_played_note(const obj& o) {
    return o.chan >= 0 && o.chan < KEY_CHANNELS && keyspec.keykind[static_cast<size_t>(o.chan)] != 0 &&
           (o.type == VISIBLE_NOTE || o.type == LN_START);
}

// The tempo in force at the most played notes; objects are in position order,
// and a tempo change at a note's own position is in force at it.
double main_tempo() {
    std::map<double, int> notes_at;
    std::vector<double> reached; // in the order first reached
    double bpm = chart.initbpm;
    const int n = nobjs();
    int i = 0;
    while (i < n) {
        const double at = chart.objs[static_cast<size_t>(i)].time;
        int j = i;
        for (; j < n && chart.objs[static_cast<size_t>(j)].time == at; ++j) {
            const obj& o = chart.objs[static_cast<size_t>(j)];
            if (o.chan == BPM_CHANNEL && bpm_value(o) != 0 && std::isfinite(bpm_value(o))) bpm = bpm_value(o);
        }
        for (int k = i; k < j; ++k) {
            if (!is_played_note(chart.objs[static_cast<size_t>(k)])) continue;
            if (notes_at[bpm]++ == 0) reached.push_back(bpm);
        }
        i = std::max(j, i + 1);
    }
    double best = chart.initbpm;
    int most = 0;
    for (double v : reached)
        if (notes_at[v] > most && usable_tempo(v)) best = v, most = notes_at[v];
    return best;
}

// The highest (or lowest) tempo the chart reaches.
double extreme_tempo(bool highest) {
    double v = chart.initbpm;
    bool any = usable_tempo(v);
    for (const obj& o : chart.objs) {
        if (o.chan != BPM_CHANNEL) continue;
        const double b = bpm_value(o);
        if (!usable_tempo(b)) continue;
        if (!any || (highest ? b > v : b < v)) v = b;
        any = true;
    }
    return v;
}

bool is_scratch(int action) {
    static constexpr int SCRATCH_KIND = 9; // 's' of the kind letters
    static_assert(KEYKIND_MNEMONICS[SCRATCH_KIND] == 's');
    return action >= 0 && action < KEY_CHANNELS &&
           keyspec.keykind[static_cast<size_t>(action)] == SCRATCH_KIND;
}

void show_numbers(int tick) { scroll.shown_until = add_ticks(tick, NUMBERS_SHOWN_MS); }

// The speed in use follows a visible time: eased to as the speed keys' are.
void follow_duration() {
    const scroll_settings& s = scroll.chosen;
    if (s.duration_ms > 0) play_clock.targetspeed = speed_for(s.duration_ms, scroll.base, s.lane_cover, s.lift);
}

// One step of a scroll key: 1 when tapped, 10 when repeated.
void step(int key, int amount, int tick) {
    switch (key) {
    case COVER_UP_KEY: move_cover(-amount, tick); break;
    case COVER_DOWN_KEY: move_cover(amount, tick); break;
    case LONGER_KEY: change_duration(amount, tick); break;
    case SHORTER_KEY: change_duration(-amount, tick); break;
    default: break;
    }
}

void press_key(int key, int tick) {
    scroll_hold& h = scroll.holds[static_cast<size_t>(key)];
    if (!h.down) h.next = add_ticks(tick, HOLD_MS);
    h.down = true;
    step(key, 1, tick);
}

void release_key(int key) { scroll.holds[static_cast<size_t>(key)] = {}; }

void hold_key(int key, int state, int tick) {
    if (state != 0)
        press_key(key, tick);
    else
        release_key(key);
}

// The scratch turned while a start button is held: up moves the cover up.
void turn_cover(int direction, int tick) {
    if (direction == 0) {
        release_key(COVER_UP_KEY);
        release_key(COVER_DOWN_KEY);
        return;
    }
    const int key = direction < 0 ? COVER_UP_KEY : COVER_DOWN_KEY;
    release_key(key == COVER_UP_KEY ? COVER_DOWN_KEY : COVER_UP_KEY);
    press_key(key, tick);
}

int key_of_action(int action) {
    switch (action) {
    case COVER_UP: return COVER_UP_KEY;
    case COVER_DOWN: return COVER_DOWN_KEY;
    case DURATION_LONGER: return LONGER_KEY;
    case DURATION_SHORTER: return SHORTER_KEY;
    default: return -1;
    }
}

}  // namespace

int base_bpm_index(const std::string& name) {
    for (size_t i = 0; i < BASE_BPM_NAMES.size(); ++i)
        if (name == BASE_BPM_NAMES[i]) return static_cast<int>(i);
    return -1;
}

double chart_base_bpm(int choice) {
    double v = chart.initbpm;
    switch (choice) {
    case BASE_MAIN: v = main_tempo(); break;
    case BASE_MAX: v = extreme_tempo(true); break;
    case BASE_MIN: v = extreme_tempo(false); break;
    default: break;
    }
    return usable_tempo(v) ? v : FALLBACK_BPM;
}

double uncovered_share(int lane_cover, int lift) {
    const int covered = std::clamp(lane_cover, 0, MAX_THOUSANDTHS) + std::clamp(lift, 0, MAX_THOUSANDTHS);
    return std::clamp(MAX_THOUSANDTHS - covered, 0, MAX_THOUSANDTHS) / static_cast<double>(MAX_THOUSANDTHS);
}

double speed_for(int duration_ms, double base_bpm, int lane_cover, int lift) {
    if (duration_ms <= 0 || !usable_tempo(base_bpm)) return 1.0;
    const double s = uncovered_share(lane_cover, lift) * 1.25 * 240000 / (base_bpm * duration_ms);
    return std::clamp(s, MIN_SCROLL_SPEED, MAX_SCROLL_SPEED);
}

double visible_ms(double speed, double base_bpm, int lane_cover, int lift) {
    if (!(speed > 0) || !usable_tempo(base_bpm)) return 0.0;
    return uncovered_share(lane_cover, lift) * 1.25 * 240000 / (base_bpm * speed);
}

void start_scroll(const scroll_settings& chosen) {
    scroll = {};
    scroll.chosen = chosen;
    scroll.base = chart_base_bpm(chosen.base_bpm);
}

double scroll_start_speed(double speed) {
    const scroll_settings& s = scroll.chosen;
    if (s.duration_ms <= 0) return speed;
    // Before start_scroll (a bare simulation) there is no base tempo yet.
    return speed_for(s.duration_ms, scroll.base > 0 ? scroll.base : chart_base_bpm(s.base_bpm), s.lane_cover,
                     s.lift);
}

int visible_time_now(double speed) {
    const scroll_settings& s = scroll.chosen;
    if (s.duration_ms > 0) return s.duration_ms;
    return static_cast<int>(std::lround(visible_ms(speed, scroll.base, s.lane_cover, s.lift)));
}

void move_cover(int delta, int tick) {
    scroll_settings& s = scroll.chosen;
    s.lane_cover = std::clamp(s.lane_cover + delta, 0, MAX_THOUSANDTHS);
    follow_duration();
    show_numbers(tick);
}

void change_duration(int delta, int tick) {
    scroll_settings& s = scroll.chosen;
    // Without a visible time the keys start from the one the speed gives.
    int from = s.duration_ms > 0 ? s.duration_ms : visible_time_now(play_clock.targetspeed);
    s.duration_ms = std::clamp(from + delta, MIN_DURATION_MS, MAX_DURATION_MS);
    follow_duration();
    show_numbers(tick);
}

bool scroll_numbers_shown(int tick) { return tick < scroll.shown_until; }

bool take_scroll_action(int action, int state, bool axis, int tick) {
    if (action == START_BUTTON) {
        if (axis) return true;
        scroll.start_held = std::max(0, scroll.start_held + (state != 0 ? 1 : -1));
        if (scroll.start_held == 0) turn_cover(0, tick);
        return true;
    }
    if (axis && scroll.start_held > 0 && is_scratch(action)) {
        turn_cover(state, tick);
        return true;
    }
    int key = key_of_action(action);
    // With a visible time the speed keys change it: down is slower, longer.
    if (key < 0 && scroll.chosen.duration_ms > 0 && (action == SPEED_DOWN || action == SPEED_UP)) {
        if (state != 0) judge_io.play_beep();
        key = action == SPEED_DOWN ? LONGER_KEY : SHORTER_KEY;
    }
    if (key < 0) return false;
    hold_key(key, axis ? (state != 0) : state, tick);
    return true;
}

void repeat_scroll_keys(int tick) {
    for (int key = 0; key < SCROLL_KEYS; ++key) {
        scroll_hold& h = scroll.holds[static_cast<size_t>(key)];
        if (!h.down || tick < h.next) continue;
        step(key, 10, tick);
        // One step a frame at most: a long frame does not jump the cover.
        h.next = std::max(add_ticks(h.next, REPEAT_MS), add_ticks(tick, 1));
    }
}
