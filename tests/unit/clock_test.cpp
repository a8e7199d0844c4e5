// The play clock frame by frame: tempo changes, stops, measure-length
// rebases, speed easing, the top of the play area and absurd chart values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "play_harness.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Clock, StartTakesTempoOriginAndSpeed) {
    harness::reset(150.0);
    stats.originoffset = -1.0;
    settings.playspeed = 2.5;
    harness::now = 1234;
    start_play_clock();
    EXPECT_EQ(play_clock.bpm, 150.0);
    EXPECT_EQ(play_clock.starttime, 1234);
    EXPECT_EQ(play_clock.origintime, 1234);
    EXPECT_EQ(play_clock.startoffset, -1.0);
    EXPECT_EQ(play_clock.startshorten, 1.0);
    EXPECT_EQ(play_clock.playspeed, 2.5);
    EXPECT_EQ(play_clock.targetspeed, 2.5);
    // The lead-in measure -1 is on the line first.
    harness::frame_at(1234 + 200);
    EXPECT_EQ(play_clock.measure, -1);
    EXPECT_DOUBLE_EQ(play_clock.bottom, -0.875);
}

TEST(Clock, BpmChangeTakesEffectFromTheFramesBottom) {
    harness::reset(120.0); // a standard measure lasts 2000 ms
    add_obj(BPM_CHANNEL, BPM_DIRECT, 240, 1.0, 0);
    harness::start();
    harness::frame_at(2010);
    EXPECT_DOUBLE_EQ(play_clock.bottom, 1.005);
    EXPECT_EQ(play_clock.bpm, 240.0);
    EXPECT_EQ(play_clock.starttime, 2010);
    EXPECT_DOUBLE_EQ(play_clock.startoffset, 1.005); // the overshoot kept the old tempo
    harness::frame_at(3010);
    EXPECT_DOUBLE_EQ(play_clock.bottom, 2.005);
}

// A tempo of 0 changes nothing, and a non-finite one counts as 0; finite
// tempos of any size and sign are taken.
TEST(Clock, BpmOfZeroOrNotFiniteChangesNothing) {
    harness::reset(120.0);
    add_obj(BPM_CHANNEL, BPM_DIRECT, 0, 0.5, 0);
    harness::start();
    harness::frame_at(1010);
    EXPECT_EQ(play_clock.bpm, 120.0);
    EXPECT_EQ(play_clock.starttime, 0);
    for (double v : {nan, inf, -inf}) {
        SCOPED_TRACE(v);
        chart.bpmtab[5] = v;
        change_bpm(bpm_value({0.6, BPM_CHANNEL, BPM_BY_INDEX, 5, 0, false}), 1100, 0.55);
        EXPECT_EQ(play_clock.bpm, 120.0);
        EXPECT_EQ(play_clock.starttime, 0);
    }
    for (double v : {1e300, -1e-300}) {
        change_bpm(v, 1200, 0.6);
        EXPECT_EQ(play_clock.bpm, v);
        EXPECT_EQ(play_clock.starttime, 1200);
    }
}

// A chart that changes to a non-finite tempo halfway still ends when its
// length has scrolled by at the tempo before.
TEST(Clock, NonFiniteTempoChangeStillEnds) {
    for (double v : {nan, inf, -inf}) {
        SCOPED_TRACE(v);
        harness::reset(120.0);
        chart.length = 2.0;
        chart.bpmtab[5] = v;
        add_obj(BPM_CHANNEL, BPM_BY_INDEX, 5, 1.0, 0);
        harness::start();
        // 2 measures at 120 BPM: 4000 ms, a frame each 10 ms.
        EXPECT_EQ(harness::run_until_end(1000), 402); // the first frame past 4000 ms
        EXPECT_EQ(play_clock.bpm, 120.0);
    }
}

TEST(Clock, StopsHoldTheScrollAtTheirOwnPosition) {
    struct row {
        const char* what;
        std::vector<int> stops_ms; // STOP_BY_MSEC objects at position 1.0
        int stoptime;              // after the frame at 2010 that makes them due
    };
    const row rows[] = {
        {"one stop", {500}, 2510},
        {"two in one frame add up", {500, 300}, 2810},
        {"zero stop sets stoptime to now", {0}, 2010},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness::reset(120.0);
        for (int ms : r.stops_ms) add_obj(STOP_CHANNEL, STOP_BY_MSEC, ms, 1.0, 0);
        harness::start();
        harness::frame_at(2010);
        EXPECT_DOUBLE_EQ(play_clock.bottom, 1.005); // this frame's bottom stands
        EXPECT_EQ(play_clock.stoptime, r.stoptime);
        EXPECT_EQ(play_clock.startoffset, 1.0);
        if (r.stoptime > 2011) {
            harness::frame_at(r.stoptime - 1);
            EXPECT_EQ(play_clock.bottom, 1.0); // held at the STOP, overshoot dropped
        }
        // The first frame at or after the end moves the base point there.
        harness::frame_at(r.stoptime + 100);
        EXPECT_EQ(play_clock.stoptime, 0);
        EXPECT_EQ(play_clock.starttime, r.stoptime);
        EXPECT_DOUBLE_EQ(play_clock.bottom, 1.05);
    }
}

TEST(Clock, StopDueDuringAnotherExtendsItFromItsEnd) {
    harness::reset(120.0);
    harness::start();
    start_stop(1.0, 500, 2000);
    EXPECT_EQ(play_clock.stoptime, 2500);
    start_stop(1.0, 300, 2200);
    EXPECT_EQ(play_clock.stoptime, 2800);
}

TEST(Clock, StopByIndexUsesTheTempoInForce) {
    harness::reset(120.0);
    chart.stoptab[3] = 0.5; // half a standard measure: 1000 ms at 120 BPM
    chart.stoptab[4] = 1.0 / 7;
    harness::start();
    EXPECT_EQ(stop_length_ms({1.0, STOP_CHANNEL, STOP_BY_INDEX, 3, 0, false}), 1000);
    EXPECT_EQ(stop_length_ms({1.0, STOP_CHANNEL, STOP_BY_INDEX, 4, 0, false}), 285); // 285.71 truncated
    EXPECT_EQ(stop_length_ms({1.0, STOP_CHANNEL, STOP_BY_MSEC, 777, 0, false}), 777);
}

TEST(Clock, MeasureLengthRebaseTruncatesToWholeMilliseconds) {
    harness::reset(130.0); // a standard measure lasts 1846.15 ms
    shorten_slot(1) = 0.75;
    harness::start();
    harness::frame_at(1000);
    EXPECT_EQ(play_clock.starttime, 0); // equal lengths: no rebase
    harness::frame_at(1850);
    EXPECT_EQ(play_clock.measure, 1);
    EXPECT_DOUBLE_EQ(play_clock.bottom, 130.0 * 1850 / 240000); // the crossing frame keeps the old scale
    EXPECT_EQ(play_clock.starttime, 1846);
    EXPECT_EQ(play_clock.startoffset, 1.0);
    EXPECT_EQ(play_clock.startshorten, 0.75);
    harness::frame_at(1846 + 692);
    EXPECT_NEAR(play_clock.bottom, 1.5, 0.001); // the 3/4 measure lasts 1384 ms
    harness::frame_at(1846 + 1385);
    EXPECT_EQ(play_clock.measure, 2);
    EXPECT_EQ(play_clock.starttime, 1846 + 1384);
    EXPECT_EQ(play_clock.startshorten, 1.0);
}

TEST(Clock, SpeedEasesByATenthOfTheDifferenceAndSnaps) {
    harness::reset();
    harness::start();
    play_clock.targetspeed = 2.0;
    ease_play_speed();
    EXPECT_DOUBLE_EQ(play_clock.playspeed, 1.1);
    ease_play_speed();
    EXPECT_DOUBLE_EQ(play_clock.playspeed, 1.19);
    int frames = 2;
    while (play_clock.playspeed != 2.0 && frames < 1000) {
        double d = 2.0 - play_clock.playspeed;
        ease_play_speed();
        ++frames;
        if (play_clock.playspeed == 2.0)
            EXPECT_LT(d, 0.001); // snapped only once within 0.001
        else
            EXPECT_NEAR(2.0 - play_clock.playspeed, 0.9 * d, 1e-12);
    }
    EXPECT_EQ(frames, 67); // 0.9^66 < 0.001 <= 0.9^65
}

TEST(Clock, TopLiesSpanStandardMeasuresAheadAlongTheLengths) {
    struct row {
        const char* what;
        double bottom, playspeed, top;
    };
    harness::reset();
    shorten_slot(3) = 0.5;
    shorten_slot(5) = 2.0;
    const row rows[] = {
        {"within the measure", 0.25, 1.0, 0.25 + 1.25},
        {"speed 0.1: 12.5 standard measures", 0.5, 0.1, 12.5},
        {"into a short measure", 2.0, 1.0, 3.5},
        {"speed 2", 4.0, 2.0, 4.625},
        {"into a long measure", 4.5, 1.0, 5.375},
        {"past the length table", 2003.5, 1.0, 2004.75},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        double top = top_of_play_area(r.bottom, current_measure(r.bottom), r.playspeed);
        EXPECT_DOUBLE_EQ(top, r.top);
        EXPECT_DOUBLE_EQ(adjust_object_position(r.bottom, top), 1.25 / r.playspeed);
    }
}

TEST(Clock, TopWalkEndsForAbsurdSpeedsAndPositions) {
    harness::reset();
    for (int m = -1; m <= 2003; ++m) shorten_slot(m) = 0.0011;
    EXPECT_EQ(top_of_play_area(0.0, 0, 0.0), inf);
    EXPECT_TRUE(std::isnan(top_of_play_area(0.0, 0, nan)));
    EXPECT_DOUBLE_EQ(top_of_play_area(0.0, 0, 1e-300), 1.25e300);
    EXPECT_EQ(top_of_play_area(-inf, current_measure(-inf), 1e-300), -inf);
    EXPECT_EQ(top_of_play_area(inf, current_measure(inf), 1.0), inf);
    EXPECT_NEAR(top_of_play_area(-3e9, current_measure(-3e9), 1e-20), 1.25e20 - 3e9, 1e6);
    EXPECT_DOUBLE_EQ(top_of_play_area(-10.5, current_measure(-10.5), 0.5), -8.0);
    EXPECT_EQ(current_measure(1e300), 2147483646);
    EXPECT_EQ(current_measure(-1e300), -2147483647 - 1);
    EXPECT_EQ(current_measure(nan), -1);
}

// Absurd tempos, lengths and stops: a bounded number of frames, some with
// huge tick jumps, must run without overflow (the sanitizer build checks).
TEST(Clock, AbsurdChartValuesRunHarmlessly) {
    struct row {
        const char* what;
        double bpm;
        double measure_length; // of measures 0 and 1
        int stop_type, stop_index;
        double stoptab;
        bool ends; // within the frames run
    };
    const row rows[] = {
        {"nan tempo", nan, 1.0, -1, 0, 0, false},
        {"infinite tempo", inf, 1.0, -1, 0, 0, true},
        {"negative infinite tempo", -inf, 1.0, -1, 0, 0, true},
        {"tiny tempo", 1e-300, 1.0, -1, 0, 0, false},
        {"huge tempo", 1e300, 1.0, -1, 0, 0, true},
        {"negative tempo", -120.0, 1.0, -1, 0, 0, true},
        {"infinite measure", 120.0, inf, -1, 0, 0, false},
        {"huge measure", 120.0, 1e300, -1, 0, 0, false},
        {"stop of 2^31 ms", 120.0, 1.0, STOP_BY_MSEC, 2147483647, 0, false},
        {"huge stop by index", 120.0, 1.0, STOP_BY_INDEX, 7, 1e300, false},
        {"infinite stop by index", 120.0, 1.0, STOP_BY_INDEX, 7, inf, false},
        {"negative stop", 120.0, 1.0, STOP_BY_MSEC, -2147483647 - 1, 0, true},
    };
    const int ticks[] = {0, 7, 15, 100, 3000, 6000, 1000000000, 2147483000, 2147483647};
    for (const row& r : rows) for (int mode : {0, 2}) {
        SCOPED_TRACE(r.what);
        SCOPED_TRACE(mode);
        harness::reset(r.bpm, mode);
        chart.length = 3.0;
        shorten_slot(0) = shorten_slot(1) = r.measure_length;
        chart.stoptab[7] = r.stoptab;
        add_obj(3, VISIBLE_NOTE, 1, 0.001, 0);
        if (r.stop_type >= 0) add_obj(STOP_CHANNEL, r.stop_type, r.stop_index, 0.002, 0);
        add_obj(BPM_CHANNEL, BPM_BY_INDEX, 9, 0.003, 0);
        chart.bpmtab[9] = r.bpm;
        harness::start();
        bool ended = false;
        testing::internal::CaptureStderr(); // the status lines of exclusive mode
        for (int t : ticks) ended = ended || harness::frame_at(t) == frame_outcome::ended;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ended, r.ends);
    }
}


////////////////////////////////////////////////////////////////////////////////
// The line at other ticks than the frame's

// Tempo changes (one by the table), STOPs (by milliseconds and by the table)
// and measures of three lengths, played with frames at uneven spacing.
void busy_chart() {
    harness::reset(150.0);
    chart.bpmtab[2] = 90.0;
    chart.stoptab[3] = 0.25;
    chart._shorten[2] = 0.75;  // measure 1
    chart._shorten[4] = 1.5;   // measure 3
    add_obj(BPM_CHANNEL, BPM_DIRECT, 240, 0.4, 0);
    add_obj(STOP_CHANNEL, STOP_BY_MSEC, 150, 0.7, 0);
    add_obj(BPM_CHANNEL, BPM_BY_INDEX, 2, 1.3, 0);
    add_obj(STOP_CHANNEL, STOP_BY_INDEX, 3, 2.1, 0);
    add_obj(BPM_CHANNEL, BPM_DIRECT, 200, 3.2, 0);
    harness::start();
}

int frame_gap(int k) { return 1 + (k * 7) % 5; } // 1 to 5 ms

TEST(ClockLine, APastTickReadsWhatTheFrameThenGave) {
    busy_chart();
    std::vector<std::pair<int, double>> seen; // (tick, bottom) of every frame
    int t = 0;
    for (int k = 0; t < 9000; ++k, t += frame_gap(k)) {
        harness::frame_at(t);
        seen.push_back({t, play_clock.bottom});
        for (size_t i = seen.size() > 200 ? seen.size() - 200 : 0; i < seen.size(); ++i)
            ASSERT_EQ(line_at(seen[i].first).position, seen[i].second) << "at " << seen[i].first << " from " << t;
    }
    EXPECT_GT(sched.pcur, 4); // everything came due
}

// Looking ahead takes each object at its own position, where the frames take
// it at the first frame past it: they agree within one frame's travel.
TEST(ClockLine, ATickAheadReadsWhereTheFramesWillBe) {
    busy_chart();
    std::vector<std::pair<int, double>> ahead; // (tick, the line foreseen there)
    const double one_ms = 240.0 / 240000 / 0.75; // the most a millisecond moves the line
    int t = 0;
    for (int k = 0; t < 9000; ++k, t += frame_gap(k)) {
        harness::frame_at(t);
        for (auto& [tick, position] : ahead)
            if (tick == t) {
                EXPECT_NEAR(play_clock.bottom, position, 8 * one_ms) << "at " << t;
            }
        for (int d : {1, 37, 300}) ahead.push_back({t + d, line_at(t + d).position});
    }
}

TEST(ClockLine, LookingAheadThroughAbsurdValuesEnds) {
    for (double v : {1e-300, 1e300, -120.0, inf, nan}) {
        SCOPED_TRACE(v);
        harness::reset(150.0);
        chart.bpmtab[1] = v;
        chart.stoptab[1] = v;
        chart._shorten[3] = 1e-300;
        for (int i = 0; i < 1000; ++i) {
            add_obj(BPM_CHANNEL, BPM_BY_INDEX, 1, 0.01 + i * 1e-6, 0);
            add_obj(STOP_CHANNEL, STOP_BY_INDEX, 1, 0.01 + i * 1e-6, 0);
        }
        harness::start();
        harness::frame_at(10);
        line_reading r = line_at(10 + 300);
        (void)r;
        harness::frame_at(30);
        r = line_at(30 + 300);
    }
}

}  // namespace
