// The timeline: distances between positions under measure lengths, and the
// chart's total running time. Owns timeline.
#pragma once

#include <functional>

// Written only by timeline.cpp.
struct timeline_state {
    int duration = 0; // milliseconds until the chart and its sounds are over
};
// One per thread, as chart is.
inline thread_local timeline_state timeline;

// Distance from position a to b in standard measures, for -1 <= a <= b.
double adjust_object_position(double a, double b);

// Walks the sorted objects and sets timeline.duration; sound_ms(key) gives the
// length of a loaded sound in milliseconds (0 when none). It is asked only
// for keys 1..1295 and the slices' indexes (NUM_KEYS + slice), at most once
// per key.
void compute_duration(const std::function<double(int)>& sound_ms);
