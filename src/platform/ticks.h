// The tick source: milliseconds of the monotonic clock as a signed 32-bit
// tick, read by the play, its pacing and the loading deadlines. Owns
// tick_source and the get_ticks seam.
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC, the clock pacing and
// the input wait use) since its first reading, as a signed 32-bit tick: a
// step of the system time moves nothing. Tests replace get_ticks with a fake
// clock so whole plays run frame by frame, or read_clock to step the clocks.
int monotonic_ticks();
inline int (*get_ticks)() = monotonic_ticks;
inline int (*read_clock)(clockid_t, timespec*) = clock_gettime;

// The first reading monotonic_ticks counts from, and the last tick it gave.
// Written only by ticks.cpp.
struct tick_source_state {
    bool started = false;
    int64_t origin_ns = 0;
    int last = 0;
};
inline tick_source_state tick_source;

// Adds a millisecond span to a tick, saturating at the bounds of a tick.
int add_ticks(int tick, int64_t ms);
