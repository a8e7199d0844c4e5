// The tick source: the monotonic clock counted from its first reading.
#include "platform/ticks.h"

#include <algorithm>
#include <climits>

namespace {

int saturate(int64_t x) { return static_cast<int>(std::clamp<int64_t>(x, INT_MIN, INT_MAX)); }

}  // namespace

int monotonic_ticks() {
    timespec t{};
    if (read_clock(CLOCK_MONOTONIC, &t) != 0) return tick_source.last;  // cannot fail on Linux
    const int64_t ns = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    if (!tick_source.started) tick_source = {true, ns, 0};
    tick_source.last = saturate((ns - tick_source.origin_ns) / 1000000);
    return tick_source.last;
}

int add_ticks(int tick, int64_t ms) {
    // Both fit in 33 bits, so the sum cannot overflow 64 bits.
    ms = std::clamp<int64_t>(ms, INT64_MIN / 2, INT64_MAX / 2);
    return saturate(static_cast<int64_t>(tick) + ms);
}
