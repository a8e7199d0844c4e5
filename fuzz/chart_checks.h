// The promises the chart half of play makes to game play, checked by the
// fuzz targets after the pipeline: any broken one aborts with its name.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "chart_pipeline.h"

// Whether the promises are checked: not under QUORVELLE_FUZZ_CRASHES_ONLY=1,
// where only crashes, hangs, leaks, sanitizer reports and exits count.
inline bool check_promises() {
    static const bool on = [] {
        const char* v = std::getenv("QUORVELLE_FUZZ_CRASHES_ONLY");
        return !(v && *v && *v != '0');
    }();
    return on;
}

[[noreturn]] inline void chart_broken(const char* what, int at) {
    std::fprintf(stderr, "chart pipeline: %s (object %d of %d)\n", what, at, nobjs());
    std::abort();
}

// What sort_and_clean_objects, compute_statistics and compact_objects
// promise to game play, which the lane modifiers keep: the list is in time
// order (and in type order at one instant among key objects), every object lies on a played key or on channels 72 to 75, and on each key
// the long-note starts and ends alternate, start first, with none left open.
inline void check_cleaned_chart() {
    std::array<bool, KEY_CHANNELS> holding{};
    int notes = 0;
    const obj* last_key_object = nullptr;
    for (int i = 0; i < nobjs(); ++i) {
        const obj& o = chart.objs[static_cast<size_t>(i)];
        if (i > 0 && chart.objs[static_cast<size_t>(i - 1)].time > o.time) chart_broken("objects out of time order", i);
        // Pruned key objects become type 0 background sounds where they
        // stand, so the type order at one instant holds among key objects only.
        if (o.chan >= KEY_CHANNELS && o.chan < NUM_CHANNELS) continue;
        if (o.chan < 0 || o.chan >= NUM_CHANNELS) chart_broken("channel out of range after compaction", i);
        if (keyspec.keykind[static_cast<size_t>(o.chan)] == 0) chart_broken("object on a key the layout does not play", i);
        if (last_key_object && last_key_object->time == o.time && last_key_object->type > o.type)
            chart_broken("key objects of one instant out of type order", i);
        last_key_object = &o;
        bool& held = holding[static_cast<size_t>(o.chan)];
        if (o.type == LN_START) {
            if (held) chart_broken("long-note start while the key already holds one", i);
            held = true;
        } else if (o.type == LN_END) {
            if (!held) chart_broken("long-note end with no start", i);
            held = false;
        } else if (o.type == VISIBLE_NOTE || o.type == MINE) {
            if (held) chart_broken("note or mine inside a held long note", i);
        }
        if (o.type == LN_START || o.type == VISIBLE_NOTE) ++notes;
    }
    for (int c = 0; c < KEY_CHANNELS; ++c)
        if (holding[static_cast<size_t>(c)]) chart_broken("long note never ends", c);
    if (notes != stats.nnotes) chart_broken("nnotes differs from the notes in the list", notes);
}

// maxscore is the sum of 300 x (1 + i / nnotes), each term truncated, in
// extended precision; the duration is a length of time.
inline void check_figures() {
    long long sum = 0;
    for (int i = 0; i < stats.nnotes; ++i) {
        long double term = 300.0L * (1.0L + static_cast<long double>(i) / stats.nnotes);
        sum += static_cast<long long>(term);
    }
    if (sum > INT32_MAX) sum = INT32_MAX;  // saturated like every figure from a chart
    if (sum != stats.maxscore) chart_broken("maxscore differs from its sum", stats.maxscore);
    if (timeline.duration < 0) chart_broken("negative duration", timeline.duration);
}

