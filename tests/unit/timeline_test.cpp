// The timeline: distances under measure lengths and the duration walk,
// including charts whose numbers are absurd.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "chart/cleanup.h"
#include "chart/model.h"
#include "chart/timeline.h"

namespace {

// Checks two calculations on the global chart: the distance between two positions, counted in
// measures, and the playing time in milliseconds. Tests start from fresh(), directly or through
// run(), because the globals keep what the test before left. run() loads a row and calls
// compute_duration with sound_ms as the source of sound lengths, and the result is read from
// timeline.duration. The ordinary rows fix the arithmetic, the absurd ones what NaN, infinities
// and huge values give.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Call this before setting up a chart, as it wipes earlier changes. A factor of 1.0 means a full
// measure; the fill must follow the reset of chart, which replaces the whole object.
void fresh() {
    chart = {};
    stats = {};
    timeline = {};
    chart._shorten.fill(1.0);
}

// Each measure counts by the part covered times its factor: 2.25 to 2.75 covers half of measure 2,
// which at a factor of 0.5 gives 0.25.
TEST(Timeline, AdjustObjectPosition) {
    fresh();
    shorten_slot(2) = 0.5;
    struct row { double a, b, expected; };
    const row rows[] = {
        {1.5, 3.25, 1.25},   // 0.5 + 0.5 + 0.25
        {2.0, 3.0, 0.5},
        {2.25, 2.75, 0.25},  // within one measure
        {-1.0, 0.0, 1.0},    // the lead-in measure
        {-1.0, 1.5, 2.5},
        {0.0, 0.0, 0.0},
        {0.0, 2e9, 2e9 - 0.5},  // beyond the table every measure is 1.0 long
        {-3.0, -1.0, 2.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.a << " -> " << r.b);
        EXPECT_DOUBLE_EQ(adjust_object_position(r.a, r.b), r.expected);
    }
}

TEST(Timeline, AdjustObjectPositionExtremes) {
    fresh();
    // Nothing here may hang, trap or overflow.
    EXPECT_TRUE(std::isnan(adjust_object_position(NaN, 1.0)));
    EXPECT_TRUE(std::isnan(adjust_object_position(0.0, NaN)));
    EXPECT_EQ(adjust_object_position(0.0, INF), INF);
    EXPECT_GT(adjust_object_position(-1e300, 1e300), 1e300);
    // Both ends fit an int, but their distance does not.
    EXPECT_DOUBLE_EQ(adjust_object_position(-2147483648.0, 2147483647.0), 4294967295.0);
    shorten_slot(1) = 1e300;
    // The 1.0 of measure 0 vanishes beside 1e300 in a double.
    EXPECT_DOUBLE_EQ(adjust_object_position(0.0, 2.0), 1e300);
}

// Rows name the fields that differ from the defaults, in declaration order as designated
// initializers require. At 120 BPM a measure of four beats lasts 2000 ms, so the default 2
// measures give 4000.
struct duration_case {
    const char* what;
    double initbpm = 120.0;
    double length = 2.0;
    double originoffset = 0.0;
    std::vector<obj> objs{};               // already sorted
    std::vector<std::pair<int, double>> shortens{};
    // Objects with index 1 refer to these. A stop of 1.0 lasts one full measure at the current
    // tempo.
    double stop0 = 0.0, bpm1 = 0.0;        // stoptab[1], bpmtab[1]
    int expected;
};

obj at(double time, int chan, int type, int index) {
    obj o;
    o.time = time;
    o.chan = chan;
    o.type = type;
    o.index = index;
    return o;
}

// Sound 1 lasts 5000 ms; every other sound 10 ms.
double sound_ms(int key) {
    // Index 0 and indexes outside the key range must be dropped before a length is asked for.
    // ADD_FAILURE does not end the test, so the walk still gets a number.
    if (key <= 0 || key >= NUM_KEYS) ADD_FAILURE() << "asked for sound " << key;
    return key == 1 ? 5000.0 : 10.0;
}

void run(const duration_case& c) {
    fresh();
    chart.initbpm = c.initbpm;
    chart.length = c.length;
    stats.originoffset = c.originoffset;
    chart.objs = c.objs;
    for (auto [m, f] : c.shortens) shorten_slot(m) = f;
    chart.stoptab[1] = c.stop0;
    chart.bpmtab[1] = c.bpm1;
    compute_duration(sound_ms);
}

// A measure takes 240000 / BPM milliseconds; two at 130 BPM make 3692.3, kept as 3692. A sound can
// push the end out: sound 1 at measure 3 starts at 6000 and rings until 11000, past the chart's
// end at 10000.
TEST(Timeline, Duration) {
    const obj poor = at(0, BGA_CHANNEL, BGA_POOR, 0);
    // When a tempo change and a stop share a time, the change is listed first. From 60 to 240 BPM
    // that gives 4000 + 1000 for the stop + 1000 = 6000; at the old tempo the stop alone would
    // take 4000.
    const duration_case rows[] = {
        {.what = "empty chart at 130 BPM", .initbpm = 130.0, .objs = {poor}, .expected = 3692},
        {.what = "notes in measures 1 to 3", .length = 5,
         .objs = {poor, at(1, 1, VISIBLE_NOTE, 2), at(2, 1, VISIBLE_NOTE, 2), at(3.5, 2, VISIBLE_NOTE, 2)},
         .expected = 10000},
        {.what = "a long background sound rings past the end", .length = 5,
         .objs = {poor, at(3, BGM_CHANNEL, 0, 1)}, .expected = 11000},
        {.what = "ends, invisibles, mines and images do not ring", .length = 2,
         .objs = {at(1.5, 1, LN_END, 1), at(1.5, 1, INVISIBLE_NOTE, 1), at(1.5, 1, MINE, 1),
                  at(1.5, BGA_CHANNEL, BGA_BASE, 1)},
         .expected = 4000},
        {.what = "a note sound counts", .length = 2, .objs = {at(1.5, 3, LN_START, 1)}, .expected = 8000},
        {.what = "a silent note", .length = 2, .objs = {at(1.5, 3, VISIBLE_NOTE, 0)}, .expected = 4000},
        {.what = "half a measure", .length = 3, .shortens = {{1, 0.5}}, .expected = 5000},
        {.what = "STOP 192 at 120 BPM", .objs = {at(1, STOP_CHANNEL, STOP_BY_INDEX, 1)}, .stop0 = 1.0,
         .expected = 6000},
        {.what = "the stop is measured at the tempo in force", .initbpm = 60,
         .objs = {at(1, BPM_CHANNEL, BPM_DIRECT, 240), at(1, STOP_CHANNEL, STOP_BY_INDEX, 1)}, .stop0 = 1.0,
         .expected = 6000},
        {.what = "STP 1000 ms whatever the tempo", .initbpm = 60,
         .objs = {at(1, STOP_CHANNEL, STOP_BY_MSEC, 1000)}, .expected = 9000},
        {.what = "lead-in measure", .originoffset = -1.0, .objs = {at(0.5, 1, VISIBLE_NOTE, 2)},
         .expected = 6000},
        {.what = "BPM 0 changes nothing", .objs = {at(1, BPM_CHANNEL, BPM_DIRECT, 0)}, .expected = 4000},
        {.what = "BPM 240 from measure 1", .objs = {at(1, BPM_CHANNEL, BPM_DIRECT, 240)}, .expected = 3000},
        {.what = "BPM by index", .objs = {at(1, BPM_CHANNEL, BPM_BY_INDEX, 1)}, .bpm1 = 60, .expected = 6000},
        {.what = "NaN BPM changes nothing", .objs = {at(1, BPM_CHANNEL, BPM_BY_INDEX, 1)}, .bpm1 = NaN,
         .expected = 4000},
        {.what = "infinite BPM changes nothing", .objs = {at(1, BPM_CHANNEL, BPM_BY_INDEX, 1)}, .bpm1 = INF,
         .expected = 4000},
        {.what = "negative infinite BPM changes nothing", .objs = {at(1, BPM_CHANNEL, BPM_BY_INDEX, 1)},
         .bpm1 = -INF, .expected = 4000},
        {.what = "negative tempo scrolls back from the object before",
         .objs = {at(0.5, 1, VISIBLE_NOTE, 2), at(1, BPM_CHANNEL, BPM_BY_INDEX, 1), at(1.5, BGM_CHANNEL, 0, 1)},
         .bpm1 = -120, .expected = 3000},
        {.what = "negative tempo first", .objs = {at(1, BPM_CHANNEL, BPM_BY_INDEX, 1)}, .bpm1 = -60,
         .expected = 2000},
    };
    for (const duration_case& c : rows) {
        SCOPED_TRACE(c.what);
        run(c);
        EXPECT_EQ(timeline.duration, c.expected);
    }
}

// The duration is an int, so oversized times are expected to end at INT_MAX, while a NaN tempo or
// stop gives 0. Tempo 0 from the start gives INT_MAX, unlike a later BPM 0 object, which changes
// nothing.
TEST(Timeline, DurationOfAbsurdCharts) {
    // At infinite tempo its measure takes no time, which leaves the 10 ms of sound 2; with a NaN
    // length the result is 2000 + 10.
    const obj note = at(1, 1, VISIBLE_NOTE, 2);
    const duration_case rows[] = {
        {.what = "NaN initial tempo", .initbpm = NaN, .objs = {note}, .expected = 0},
        {.what = "infinite initial tempo", .initbpm = INF, .objs = {note}, .expected = 10},
        {.what = "tiny tempo", .initbpm = 1e-300, .objs = {note}, .expected = INT_MAX},
        {.what = "zero tempo", .initbpm = 0.0, .objs = {note}, .expected = INT_MAX},
        {.what = "negative initial tempo", .initbpm = -120.0, .objs = {note}, .expected = 0},
        {.what = "huge measure", .shortens = {{0, 1e300}}, .expected = INT_MAX},
        {.what = "huge stop", .objs = {at(1, STOP_CHANNEL, STOP_BY_MSEC, INT_MAX),
                                       at(1.5, STOP_CHANNEL, STOP_BY_MSEC, INT_MAX)},
         .expected = INT_MAX},
        {.what = "infinite stop", .objs = {at(1, STOP_CHANNEL, STOP_BY_INDEX, 1)}, .stop0 = INF,
         .expected = INT_MAX},
        {.what = "NaN stop", .objs = {at(1, STOP_CHANNEL, STOP_BY_INDEX, 1)}, .stop0 = NaN, .expected = 0},
        {.what = "stop far beyond the measures", .objs = {at(2147483.647, STOP_CHANNEL, STOP_BY_MSEC, 5)},
         .expected = INT_MAX},
        {.what = "stop far before the start", .objs = {at(-2147483648.0, STOP_CHANNEL, STOP_BY_MSEC, 5), note},
         .expected = INT_MAX},
        {.what = "index outside the tables", .objs = {at(1, BPM_CHANNEL, BPM_BY_INDEX, 5000),
                                                      at(1, STOP_CHANNEL, STOP_BY_INDEX, -3),
                                                      at(1, BGM_CHANNEL, 0, 99999)},
         .expected = 4000},
        {.what = "huge length", .length = 1e300, .expected = INT_MAX},
        {.what = "NaN length", .length = NaN, .objs = {note}, .expected = 2010},
    };
    for (const duration_case& c : rows) {
        SCOPED_TRACE(c.what);
        run(c);
        EXPECT_EQ(timeline.duration, c.expected);
    }
}

} // namespace
