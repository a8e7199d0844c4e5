// Replays in whole simulated plays: a play driven by presses early, late and
// missed, long notes held and let go early, a mine, a tempo change and a STOP
// between frames, recorded at one frame rate and watched at others, gives
// every count, the score, the combo and the gauge again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "game/gauges.h"
#include "game/scroll.h"
#include "play_harness.h"
#include "replay/replay_log.h"

namespace {

// At 234.375 BPM a standard measure lasts exactly 1024 ms.
constexpr double BPM = 234.375;
constexpr int LANE_A = 1, LANE_B = 2;

struct outcome {
    std::array<int, NUM_GRADES> scocnt{};
    int score = 0, smaxcombo = 0, gauge = 0;
    std::array<double, NUM_GAUGES> gauges{};  // every kind, side by side
    std::vector<double> graph;                // the chosen one's
    int lane_cover = 0;                       // moved by a key in play
    bool operator==(const outcome&) const = default;
};

outcome now_outcome() {
    return {grades.scocnt, grades.score, grades.smaxcombo, grades.gauge, gauges.value, gauges.graph,
            scroll.chosen.lane_cover};
}

// Notes on two lanes, a long note, a mine, and the tempo doubling at 2.0
// with a 100 ms STOP at 3.0: where frames fall decides where the clock moved
// its base, so a replay must run the play's own frames.
void build_chart() {
    harness::reset(BPM);
    stats.nnotes = 9;
    keyspec.keykind[LANE_A] = 1;
    keyspec.keykind[LANE_B] = 2;
    bindings.keymap[SDLK_z] = LANE_A;
    bindings.keymap[SDLK_s] = LANE_B;
    bindings.keymap[SDLK_F4] = SPEED_UP;
    bindings.keymap[SDLK_PAGEDOWN] = COVER_DOWN;
    ::gauges = {};
    scroll = {};
    settings.opt_gauge = GAUGE_HARD;
    chart.bpmtab[1] = 2 * BPM;
    add_obj(LANE_A, VISIBLE_NOTE, 1, 0.5, 0);
    add_obj(LANE_B, VISIBLE_NOTE, 1, 0.75, 0);
    add_obj(LANE_A, LN_START, 1, 1.0, 0);
    add_obj(LANE_A, LN_END, 0, 1.5, 0);
    add_obj(BPM_CHANNEL, BPM_BY_INDEX, 1, 2.0, 0);
    add_obj(LANE_B, VISIBLE_NOTE, 1, 2.03, 0);
    add_obj(LANE_B, MINE, 0, 2.5, 20);
    add_obj(STOP_CHANNEL, STOP_BY_MSEC, 100, 3.0, 0);
    add_obj(LANE_A, VISIBLE_NOTE, 1, 3.01, 0);
    add_obj(LANE_B, VISIBLE_NOTE, 1, 3.5, 0);
    add_obj(LANE_A, VISIBLE_NOTE, 1, 3.75, 0);
    add_obj(LANE_B, VISIBLE_NOTE, 1, 4.0, 0);
    chart.length = 4.25;
}

// A play's clock starts at one tick, its replay's at another: steps count
// from the chart's start.
constexpr int PLAYED_AT = 1000, WATCHED_AT = 7321;

void key_at(int tick, Uint8 type, SDLKey sym) {
    harness::timed_events.push_back({PLAYED_AT + tick, harness::key_event(type, sym)});
}

// The player: early, on time, late, a long note let go early, a key held over
// the mine, a press on nothing, a note never pressed, a speed key.
void script_presses() {
    key_at(505, SDL_KEYDOWN, SDLK_z);   key_at(560, SDL_KEYUP, SDLK_z);
    key_at(790, SDL_KEYDOWN, SDLK_s);   key_at(820, SDL_KEYUP, SDLK_s);
    key_at(1030, SDL_KEYDOWN, SDLK_z);  key_at(1400, SDL_KEYUP, SDLK_z);  // the end is at 1536
    key_at(1700, SDL_KEYDOWN, SDLK_F4); key_at(1710, SDL_KEYUP, SDLK_F4);
    key_at(1800, SDL_KEYDOWN, SDLK_PAGEDOWN); key_at(2450, SDL_KEYUP, SDLK_PAGEDOWN);  // held: it repeats
    key_at(2063, SDL_KEYDOWN, SDLK_s);  key_at(2400, SDL_KEYUP, SDLK_s);  // held over the mine at 2304
    key_at(2500, SDL_KEYDOWN, SDLK_z);  key_at(2520, SDL_KEYUP, SDLK_z);  // nothing in reach
    key_at(2677, SDL_KEYDOWN, SDLK_z);  key_at(2700, SDL_KEYUP, SDLK_z);  // just after the STOP
    key_at(2880, SDL_KEYDOWN, SDLK_s);  key_at(2900, SDL_KEYUP, SDLK_s);
    // the note at 3.75 is never pressed
    key_at(3190, SDL_KEYDOWN, SDLK_s);  key_at(3200, SDL_KEYUP, SDLK_s);
}

// A play at frame_ms per frame, recorded.
replay_record record_play(int frame_ms) {
    build_chart();
    script_presses();
    harness::frame_ms = frame_ms;
    harness::now = PLAYED_AT;
    harness::start();
    start_recording_replay({}, play_clock.origintime);
    run_main_loop();
    return take_replay_record();
}

outcome watch(const replay_record& r, int frame_ms) {
    build_chart();
    harness::frame_ms = frame_ms;
    start_playing_replay(r);
    harness::now = WATCHED_AT;
    harness::start();
    set_replay_origin(play_clock.origintime);
    // The viewer's own keys play nothing.
    harness::timed_events.push_back({WATCHED_AT + 505, harness::key_event(SDL_KEYDOWN, SDLK_s)});
    run_main_loop();
    take_replay_record();
    return now_outcome();
}

TEST(ReplayPlay, ARecordedPlayComesOutTheSameAtEveryFrameRate) {
    for (int recorded_ms : {4, 10, 17}) {
        SCOPED_TRACE(recorded_ms);
        const replay_record r = record_play(recorded_ms);
        const outcome played = now_outcome();
        ASSERT_GT(played.scocnt[GRADE_COOL], 0);
        ASSERT_GT(played.scocnt[GRADE_MISS], 0);
        ASSERT_GT(played.lane_cover, 10);
        for (int watched_ms : {1, 7, 16, 33}) {
            SCOPED_TRACE(watched_ms);
            EXPECT_EQ(watch(r, watched_ms), played);
        }
    }
}

// Without the frames a play's judgements depend on where frames fell: the
// same presses at two frame rates differ, which is why a replay keeps them.
TEST(ReplayPlay, TheSamePressesAtAnotherFrameRateNeedNotGiveTheSameResult) {
    record_play(4);
    const outcome fast = now_outcome();
    record_play(33);
    EXPECT_NE(now_outcome(), fast);
}

// A survival gauge that empties between frames ends the play there; the
// replay ends at the same press, with the same graph.
TEST(ReplayPlay, ASurvivalGaugeDiesAtTheSamePress) {
    for (int recorded_ms : {4, 25}) {
        SCOPED_TRACE(recorded_ms);
        build_chart();
        settings.opt_gauge = GAUGE_HAZARD;
        key_at(505, SDL_KEYDOWN, SDLK_z);  key_at(560, SDL_KEYUP, SDLK_z);
        key_at(650, SDL_KEYDOWN, SDLK_s);  key_at(660, SDL_KEYUP, SDLK_s);  // a BAD: hazard dies
        harness::frame_ms = recorded_ms;
        harness::now = PLAYED_AT;
        harness::start();
        start_recording_replay({}, play_clock.origintime);
        run_main_loop();
        const replay_record r = take_replay_record();
        const outcome died = now_outcome();
        ASSERT_TRUE(::gauges.dead[GAUGE_HAZARD]);
        build_chart();
        settings.opt_gauge = GAUGE_HAZARD;
        harness::frame_ms = 9;
        start_playing_replay(r);
        harness::now = WATCHED_AT;
        harness::start();
        set_replay_origin(play_clock.origintime);
        run_main_loop();
        EXPECT_EQ(now_outcome(), died);
        EXPECT_LT(play_clock.now, WATCHED_AT + 700);
        take_replay_record();
    }
}

TEST(ReplayPlay, AReplayEndsWhereItsPlayWasLeft) {
    build_chart();
    script_presses();
    key_at(1200, SDL_KEYDOWN, SDLK_ESCAPE);
    std::stable_sort(harness::timed_events.begin(), harness::timed_events.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    harness::now = PLAYED_AT;
    harness::start();
    start_recording_replay({}, play_clock.origintime);
    run_main_loop();
    const replay_record r = take_replay_record();
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.back().kind, REPLAY_QUIT);
    const outcome left = now_outcome();
    EXPECT_EQ(watch(r, 9), left);
    EXPECT_LT(play_clock.now, WATCHED_AT + 1300);
}

}  // namespace
