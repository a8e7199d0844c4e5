// Object scheduling: three forward-only cursors over the sorted objects, the
// autoplay of notes, the MISS sweep and the end test.
#include "game/schedule.h"

#include "chart/cleanup.h"
#include "config/settings.h"
#include "game/clock.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/sound.h"
#include "resources/loader.h"

namespace {

bool is_key_channel(int chan) { return chan >= 0 && chan < KEY_CHANNELS; }

bga_movie* movie_of(int key) {
    if (key < 0 || key >= NUM_KEYS) return nullptr;
    return resources.imgres[static_cast<size_t>(key)].movie;
}

// A movie always starts from its beginning when it is put on a layer, also
// when it was already there.
void change_bga_layer(int layer, int key) {
    if (layer < 0 || layer >= static_cast<int>(sched.bga.size())) return;
    int& shown = sched.bga[static_cast<size_t>(layer)];
    if (bga_movie* old = movie_of(shown)) sched_io.movie_stop(old);
    shown = key;
    if (bga_movie* movie = movie_of(key)) {
        sched_io.movie_rewind(movie);
        sched_io.movie_play(movie);
    }
}

// In autoplay and exclusive mode notes and long-note starts play themselves
// and score a perfect COOL.
void autoplay_note(const obj& o) {
    if (settings.opt_mode == 0) return;
    if (o.type != LN_START && o.type != VISIBLE_NOTE) return;
    if (o.index != 0) sched_io.play_sound(o.index, 0);
    update_grade(GRADE_COOL, 300, 0);
}

// Only notes nobody played count; a long-note end only while its own long note
// is held (the start held may be a later one on the same lane).
bool misses_when_late(int i) {
    const obj& o = chart.objs[static_cast<size_t>(i)];
    if (!is_key_channel(o.chan) || o.graded) return false;
    if (o.type == LN_END) return held_long_note_end(o.chan) == i;
    return o.type == LN_START || o.type == VISIBLE_NOTE;
}

}  // namespace

schedule_io default_schedule_io() {
    return {
        [](int key, int group) { play_sound(key, group); },
        [] { return static_cast<bool>(background_playing()); },
        [] { return static_cast<bool>(sounds_playing()); },
        movie_stop,
        movie_rewind,
        movie_play,
    };
}

void advance_drawing_cursor(double bottom) {
    const std::vector<obj>& objs = chart.objs;
    while (sched.pfront < nobjs() && objs[static_cast<size_t>(sched.pfront)].time < bottom)
        ++sched.pfront;
}

void apply_due_object(const obj& o, int now, double bottom) {
    switch (o.chan) {
    case BGM_CHANNEL:
        if (o.index != 0) sched_io.play_sound(o.index, 1);
        break;
    case BGA_CHANNEL:
        change_bga_layer(o.type, o.index);
        break;
    case BPM_CHANNEL:
        change_bpm(bpm_value(o), now, bottom);
        break;
    case STOP_CHANNEL:
        start_stop(o.time, stop_length_ms(o), now);
        break;
    default:
        if (is_key_channel(o.chan)) autoplay_note(o);
        break;
    }
}

void trigger_due_objects(int now, double bottom) {
    sched.first_due = sched.pcur;
    // Strictly below: an object exactly on the line is not yet due. Each
    // object sees the effects of those before it.
    while (sched.pcur < nobjs() && chart.objs[static_cast<size_t>(sched.pcur)].time < bottom) {
        apply_due_object(chart.objs[static_cast<size_t>(sched.pcur)], now, bottom);
        ++sched.pcur;
    }
}

int held_long_note_end(int c) {
    if (!is_key_channel(c)) return -1;
    int held = sched.pthru[static_cast<size_t>(c)];
    if (held <= 0) return -1;
    for (int i = held; i < nobjs(); ++i) {
        const obj& o = chart.objs[static_cast<size_t>(i)];
        if (o.chan == c && o.type == LN_END) return i;
    }
    return -1;
}

void sweep_missed_notes(const line_reading& line) {
    while (sched.pcheck < sched.pcur) {
        const obj& o = chart.objs[static_cast<size_t>(sched.pcheck)];
        double lateness = (line.position - o.time) * 240000 / line.bpm * shorten(trunc_to_int(o.time)) *
                          grades.gradefactor;
        if (lateness < MISS_LATENESS) break;
        if (misses_when_late(sched.pcheck)) {
            update_grade(GRADE_MISS, 0, 0);
            sched.pthru[static_cast<size_t>(o.chan)] = 0;
        }
        ++sched.pcheck;
    }
}

void sweep_unjudged_notes() {
    for (; sched.pcheck < nobjs(); ++sched.pcheck) {
        if (!misses_when_late(sched.pcheck)) continue;
        update_grade(GRADE_MISS, 0, 0);
        sched.pthru[static_cast<size_t>(chart.objs[static_cast<size_t>(sched.pcheck)].chan)] = 0;
    }
}

int notes_never_reached() {
    int left = 0;
    for (int i = sched.pcheck; i < nobjs(); ++i) {
        const obj& o = chart.objs[static_cast<size_t>(i)];
        if (is_key_channel(o.chan) && !o.graded && (o.type == LN_START || o.type == VISIBLE_NOTE)) ++left;
    }
    return left;
}

void end_play_failed() {
    sched.failed = true;
    sched.pcur = nobjs();
}

void schedule_objects(int now) {
    double bottom = play_clock.bottom;
    advance_drawing_cursor(bottom);
    trigger_due_objects(now, bottom);
    // Against the line a press taken now is judged on: a note still in reach
    // of a press is never swept.
    if (settings.opt_mode == 0) sweep_missed_notes(judged_line(now));
}

bool play_is_over(double bottom) {
    if (bottom > chart.length) {
        // Normal play waits only for the background; autoplay for every sound.
        if (settings.opt_mode == 0) return !sched_io.background_playing();
        return !sched_io.sounds_playing();
    }
    return bottom < stats.originoffset;
}
