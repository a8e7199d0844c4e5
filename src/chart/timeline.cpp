// The timeline: distances between positions under the measure lengths, and
// the duration walk that sets timeline.duration.
#include "chart/timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "chart/cleanup.h"
#include "chart/model.h"

namespace {

constexpr int64_t FIRST_MEASURE = -1;                 // first measure with a length entry
constexpr int64_t END_MEASURE = SHORTEN_SIZE - 1;     // one past the last (2004)

// trunc(x + 1) - 1, the floor for every x >= -1; wide enough that saturated
// positions cannot overflow. trunc_to_int is called only for what it
// saturates, so the walk's ordinary positions need no call.
int64_t measure_of(double x) {
    const double y = x + 1.0;
    if (y > -2147483648.0 && y < 2147483647.0) return static_cast<int64_t>(static_cast<int>(y)) - 1;
    return static_cast<int64_t>(trunc_to_int(y)) - 1;
}

// The chart's measure lengths (chart._shorten), handed down from the walk:
// the chart is per thread, and each look through the thread's variable costs
// a call, where the walk asks twice per object.
using length_table = std::array<double, SHORTEN_SIZE>;

// shorten(m), widened to any measure; read from the table directly.
double measure_length(const length_table& lengths, int64_t m) {
    return m < FIRST_MEASURE || m >= END_MEASURE ? 1.0 : lengths[static_cast<size_t>(m + 1)];
}

// Milliseconds that d standard measures last at the given tempo.
double to_ms(double d, double tempo) { return d * 240000.0 / tempo; }

// Adds the lengths of measures i to j - 1 to d, for i < j.
[[gnu::noinline]] double add_whole_measures(const length_table& lengths, double d, int64_t i, int64_t j) {
    // Measures outside the table are 1.0 long: they are counted in bulk, so
    // that absurd positions cost no more than the table's own measures.
    int64_t below = std::max<int64_t>(0, std::min(j, FIRST_MEASURE) - i);
    int64_t above = std::max<int64_t>(0, j - std::max(i, END_MEASURE));
    d += static_cast<double>(below);
    for (int64_t k = std::max(i, FIRST_MEASURE), end = std::min(j, END_MEASURE); k < end; ++k)
        d += measure_length(lengths, k);
    d += static_cast<double>(above);
    return d;
}

// The distance from a (in measure i) to b (in measure j). Most steps of the
// duration walk stay in one measure, so that case stays small enough to inline.
inline double distance(const length_table& lengths, double a, int64_t i, double b, int64_t j) {
    const double d = (b - static_cast<double>(j)) * measure_length(lengths, j) -
                     (a - static_cast<double>(i)) * measure_length(lengths, i);
    if (i < j) [[unlikely]]
        return add_whole_measures(lengths, d, i, j);
    return d;
}

// Sound lengths by key, asked of the caller once per key (key 0, no sound,
// is known to last 0 ms). The asking sits out of line: the walk then keeps
// its running sums in registers.
struct sound_lengths {
    const std::function<double(int)>& sound_ms;
    std::vector<double> ms;
    std::vector<unsigned char> known; // 1 once asked

    explicit sound_lengths(const std::function<double(int)>& f)
        : sound_ms(f), ms(NUM_KEYS + chart.slices.size(), 0.0), known(ms.size(), 0) {
        known[0] = 1;
    }

    [[gnu::noinline]] double ask(size_t k) {
        ms[k] = sound_ms(static_cast<int>(k));
        known[k] = 1;
        return ms[k];
    }

    double operator()(int key) {
        if (key < 0 || static_cast<size_t>(key) >= ms.size()) return 0.0;
        size_t k = static_cast<size_t>(key);
        if (!known[k]) [[unlikely]]
            return ask(k);
        return ms[k];
    }
};

// The key of the sound an object starts (key notes that sound and
// background sounds), else 0. Such objects and others are mixed at random,
// so the tests are counted rather than branched on.
int sounding_key(const obj& o) {
    static_assert(LN_START == 1 && VISIBLE_NOTE == 2);
    const int on_key = static_cast<unsigned>(o.chan) < static_cast<unsigned>(KEY_CHANNELS);
    const int starts_sound = static_cast<unsigned>(o.type) - 1u <= 1u;  // LN_START or VISIBLE_NOTE
    const int on_bgm = o.chan == BGM_CHANNEL;
    const int sounds = on_key * starts_sound + on_bgm;  // 0 or 1: the channels differ
    return o.index * sounds;
}

} // namespace

double adjust_object_position(double a, double b) {
    return distance(chart._shorten, a, measure_of(a), b, measure_of(b));
}

void compute_duration(const std::function<double(int)>& sound_ms) {
    const chart_state& c = chart;        // this thread's, looked up once
    double t = 0.0;                      // milliseconds at position p
    double p = stats.originoffset;
    int64_t pm = measure_of(p);
    double tempo = c.initbpm;
    double latest = 0.0;                 // the latest end seen
    double total = 0.0;
    bool scrolled_back = false;
    sound_lengths length_of{sound_ms};
    for (const obj& o : c.objs) {
        int64_t om = measure_of(o.time);
        t += to_ms(distance(c._shorten, p, pm, o.time, om), tempo);
        if (o.chan == BPM_CHANNEL) {
            double v = o.type == BPM_BY_INDEX
                           ? (o.index >= 0 && o.index < NUM_KEYS ? c.bpmtab[static_cast<size_t>(o.index)] : 0.0)
                           : static_cast<double>(o.index);
            if (!std::isfinite(v)) {
                // A non-finite tempo counts as 0, as on the play clock: no change.
            } else if (v > 0) {
                tempo = v;
            } else if (v < 0) {
                // The chart scrolls back from here; it never reaches its end.
                total = t + to_ms(adjust_object_position(stats.originoffset, p), -v);
                scrolled_back = true;
                break;
            }
        } else if (o.chan == STOP_CHANNEL) {
            if (o.type == STOP_BY_MSEC) {
                t += static_cast<double>(o.index);
            } else if (o.index >= 0 && o.index < NUM_KEYS) {
                t += to_ms(c.stoptab[static_cast<size_t>(o.index)], tempo);
            }
        }
        // t + 0.0 for silent objects: equal to t but for the sign of a zero,
        // which cannot beat latest.
        const double end = t + length_of(sounding_key(o));
        if (end > latest) latest = end;  // a NaN end never wins
        p = o.time;
        pm = om;
    }
    if (!scrolled_back) total = t + to_ms(adjust_object_position(p, c.length), tempo);
    // latest starts at 0 and ignores NaN, so the duration is never negative
    // and never NaN; an infinite one saturates.
    timeline.duration = trunc_to_int(total > latest ? total : latest);
}
