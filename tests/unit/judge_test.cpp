// Input judgement driven frame by frame: scripted presses at known offsets
// from their notes, repeated and shared keys, axes, long-note releases, the
// speed keys, mines, the judgement offset, and every way play ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/results.h"
#include "play_harness.h"

namespace {

// At 234.375 BPM a standard measure lasts exactly 1024 ms: a note at 0.5 is on
// the line at tick 512 and every tick is an exact position.
constexpr double BPM = 234.375;
constexpr int NOTE_TICK = 512;
constexpr int LANE = 1; // channel 11, bound to z and a
constexpr int PEDAL = 7; // channel 17: a lane of the chart with no key bound

void setup(int mode = 0) {
    harness::reset(BPM, mode);
    stats.nnotes = 10;
    keyspec.keykind[LANE] = 1;
    keyspec.keykind[PEDAL] = 10;
    bindings.keymap[SDLK_z] = LANE;
    bindings.keymap[SDLK_a] = LANE;
    bindings.keymap[SDLK_F3] = SPEED_DOWN;
    bindings.keymap[SDLK_F4] = SPEED_UP;
    bindings.keymap[SDLK_q] = 30; // a channel without a lane
    bindings.joyamap = {-1, -1, LANE};
    bindings.joybmap = {LANE, SPEED_UP};
}

void key(Uint8 type, SDLKey sym) { harness::events.push_back(harness::key_event(type, sym)); }

void axis(int n, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = static_cast<Uint8>(n);
    e.jaxis.value = value;
    harness::events.push_back(e);
}

// A key down then up in the frame at tick t.
void tap(int t, SDLKey sym = SDLK_z) {
    key(SDL_KEYDOWN, sym);
    key(SDL_KEYUP, sym);
    harness::frame_at(t);
}

int judged() {
    int n = 0;
    for (int c : grades.scocnt) n += c;
    return n;
}

////////////////////////////////////////////////////////////////////////////////
// Presses

TEST(Judge, PressesAreGradedByTheirDistanceFromTheNote) {
    struct row {
        int off;   // ms after the note (negative: early)
        int grade; // -1: nothing judged
        int gain;  // (1 - d / 144) * 300 in doubles, truncated: 60 and 84 fall just short
    };
    const row rows[] = {
        {0, GRADE_COOL, 300},  {-10, GRADE_COOL, 279},  {10, GRADE_COOL, 279},
        {-14, GRADE_COOL, 270}, {15, GRADE_GREAT, 268}, {-30, GRADE_GREAT, 237},
        {47, GRADE_GREAT, 202}, {48, GRADE_GOOD, 200},  {-60, GRADE_GOOD, 174},
        {84, GRADE_BAD, 124},   {100, GRADE_BAD, 91},   {-143, GRADE_BAD, 2},
        {-144, -1, 0},          {-150, -1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.off);
        setup();
        add_obj(LANE, VISIBLE_NOTE, 7, 0.5, 0);
        harness::start();
        tap(NOTE_TICK + r.off);
        ASSERT_EQ(harness::sounds.size(), 1u); // the key sound plays either way
        EXPECT_EQ(harness::sounds[0].key, 7);
        EXPECT_EQ(harness::sounds[0].group, 0);
        if (r.grade < 0) {
            EXPECT_EQ(judged(), 0);
            EXPECT_FALSE(chart.objs[0].graded);
            continue;
        }
        EXPECT_EQ(grades.scocnt[static_cast<size_t>(r.grade)], 1);
        EXPECT_EQ(judged(), 1);
        EXPECT_EQ(grades.score, r.gain);
        EXPECT_TRUE(chart.objs[0].graded);
        // A graded note is never swept as a MISS.
        harness::frame_at(NOTE_TICK + 1000);
        EXPECT_EQ(judged(), 1);
    }
}

TEST(Judge, PressTimingIsCountedInRealMillisecondsAfterTheOffset) {
    setup();
    chart.value[V_RANK] = 3; // a scale of 0.75: the grades come from scaled distances
    judge.offset_ms = 10;
    add_obj(LANE, VISIBLE_NOTE, 7, 0.25, 0);
    add_obj(LANE, VISIBLE_NOTE, 7, 0.5, 0);
    add_obj(LANE, VISIBLE_NOTE, 7, 0.75, 0);
    harness::start();
    tap(256 + 10 + 15);  // 15 late after the offset: 11.25 scaled, COOL, neither fast nor slow
    tap(512 + 10 - 40);  // 40 early: GREAT, fast
    tap(768 + 10 + 100); // 100 late: 75 scaled, GOOD, slow
    tap(768 + 10 + 110); // the note is graded: not counted
    EXPECT_EQ(grades.scocnt[GRADE_COOL], 1);
    EXPECT_EQ(presses.judged, 3);
    EXPECT_EQ(presses.fast, 1);
    EXPECT_EQ(presses.slow, 1);
    EXPECT_DOUBLE_EQ(presses.sum_ms, 15 - 40 + 100);
    EXPECT_DOUBLE_EQ(presses.sum_sq_ms, 15 * 15 + 40 * 40 + 100 * 100);
}

TEST(Judge, PressTooEarlyJudgesNothingAndTheSweepMissesTheNote) {
    setup();
    add_obj(LANE, VISIBLE_NOTE, 7, 0.5, 0);
    harness::start();
    tap(NOTE_TICK - 150);
    EXPECT_EQ(judged(), 0);
    harness::frame_at(NOTE_TICK + 143);
    EXPECT_EQ(judged(), 0);
    harness::frame_at(NOTE_TICK + 144);
    EXPECT_EQ(grades.scocnt[GRADE_MISS], 1);
    tap(NOTE_TICK + 150); // swept: out of reach
    EXPECT_EQ(judged(), 1);
}

TEST(Judge, SecondPressFindsTheGradedNoteAndJudgesNothing) {
    setup();
    add_obj(LANE, VISIBLE_NOTE, 7, 0.5, 0);
    add_obj(LANE, VISIBLE_NOTE, 8, 0.5 + 100.0 / 1024, 0); // 100 ms later
    harness::start();
    tap(NOTE_TICK);
    tap(NOTE_TICK + 40); // nearer the graded note; the next one is within 60 ms
    EXPECT_EQ(grades.scocnt[GRADE_COOL], 1);
    EXPECT_EQ(judged(), 1);
    EXPECT_FALSE(chart.objs[1].graded);
    ASSERT_EQ(harness::sounds.size(), 2u);
    EXPECT_EQ(harness::sounds[1].key, 7); // still the nearest key sound
    tap(NOTE_TICK + 50); // a tie between the two: the earlier one, graded
    EXPECT_EQ(judged(), 1);
    EXPECT_EQ(harness::sounds[2].key, 7);
    tap(NOTE_TICK + 51); // now the next one is nearer: 49 ms early
    EXPECT_EQ(grades.scocnt[GRADE_GOOD], 1);
    EXPECT_EQ(harness::sounds[3].key, 8);
}

TEST(Judge, KeySoundComesFromTheNearestObjectOfAnyKindButMines) {
    setup();
    add_obj(LANE, INVISIBLE_NOTE, 5, 0.5, 0);
    add_obj(LANE, MINE, 0, 0.5 + 1.0 / 1024, 0);
    add_obj(LANE, VISIBLE_NOTE, 6, 0.75, 0);
    harness::start();
    tap(NOTE_TICK + 2); // nearest: the mine, skipped; then the invisible note
    ASSERT_EQ(harness::sounds.size(), 1u);
    EXPECT_EQ(harness::sounds[0].key, 5);
    EXPECT_EQ(judged(), 0); // an invisible note is never judged
}

TEST(Judge, TwoKeysOnOneLaneReleaseOnlyWhenBothAreUp) {
    setup();
    add_obj(LANE, LN_START, 7, 0.5, 0);
    add_obj(LANE, LN_END, 0, 1.0, 0);
    harness::start();
    key(SDL_KEYDOWN, SDLK_z);
    harness::frame_at(NOTE_TICK);
    EXPECT_EQ(sched.pthru[LANE], 1);
    key(SDL_KEYDOWN, SDLK_a); // the lane is already held: no press
    harness::frame_at(NOTE_TICK + 20);
    EXPECT_EQ(harness::presses.size(), 1u);
    EXPECT_EQ(judge.keypressed[0][LANE], 2);
    key(SDL_KEYUP, SDLK_z);
    harness::frame_at(700);
    EXPECT_EQ(sched.pthru[LANE], 1);
    EXPECT_TRUE(lane_held(LANE));
    key(SDL_KEYUP, SDLK_a);
    harness::frame_at(1024);
    EXPECT_EQ(sched.pthru[LANE], 0);
    EXPECT_FALSE(lane_held(LANE));
    EXPECT_TRUE(chart.objs[1].graded); // released on time: no grade of its own
    EXPECT_EQ(judged(), 1);
    key(SDL_KEYUP, SDLK_a); // a stray release with nothing held
    harness::frame_at(1100);
    EXPECT_EQ(judge.keypressed[0][LANE], 0);
}

TEST(Judge, AxisPressesOnEveryMotionAwayFromTheCentre) {
    setup();
    harness::start();
    struct step {
        Sint16 value;
        int presses; // total lane presses so far
        int dir;
    };
    const step steps[] = {
        {3200, 0, 0},    // the threshold itself is centred
        {3201, 1, 1},    // pressed
        {20000, 2, 1},   // a further motion the same way presses again
        {-3201, 3, -1},  // turned over: released and pressed
        {-3200, 3, 0},   // centred: released
        {0, 3, 0},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.value);
        axis(2, s.value);
        harness::frame_at(harness::now + 10);
        EXPECT_EQ(static_cast<int>(harness::presses.size()), s.presses);
        EXPECT_EQ(judge.keypressed[1][LANE], s.dir);
        EXPECT_EQ(lane_held(LANE), s.dir != 0);
    }
    axis(0, 30000); // an unbound axis
    harness::frame_at(harness::now + 10);
    EXPECT_EQ(harness::presses.size(), 3u);
}

TEST(Judge, AxisTurnedOverReleasesTheHeldLongNote) {
    setup();
    add_obj(LANE, LN_START, 7, 0.5, 0);
    add_obj(LANE, LN_END, 0, 1.0, 0);
    harness::start();
    axis(2, 10000);
    harness::frame_at(NOTE_TICK);
    EXPECT_EQ(sched.pthru[LANE], 1);
    axis(2, -10000); // release 512 ms early: a MISS
    harness::frame_at(NOTE_TICK);
    EXPECT_EQ(sched.pthru[LANE], 0);
    EXPECT_EQ(grades.scocnt[GRADE_MISS], 1);
}

TEST(Judge, ButtonsPressLanesAndSpeedKeys) {
    setup();
    add_obj(LANE, VISIBLE_NOTE, 7, 0.5, 0);
    harness::start();
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.button = 0;
    harness::events.push_back(e);
    e.jbutton.button = 1;
    harness::events.push_back(e);
    e.jbutton.button = 9; // beyond the joystick's buttons
    harness::events.push_back(e);
    harness::frame_at(NOTE_TICK);
    EXPECT_EQ(grades.scocnt[GRADE_COOL], 1);
    EXPECT_EQ(judge.keypressed[0][LANE], 1);
    EXPECT_EQ(play_clock.targetspeed, 1.2);
}

TEST(Judge, InputOutsideTheLanesOrNormalPlayJudgesNothing) {
    struct row {
        const char* what;
        int mode;
        SDLKey sym;
    };
    const row rows[] = {
        {"autoplay", 1, SDLK_z},
        {"exclusive", 2, SDLK_z},
        {"a channel without a lane", 0, SDLK_q},
        {"an unbound key", 0, SDLK_m},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        setup(r.mode);
        add_obj(LANE, VISIBLE_NOTE, 7, 2.0, 0);
        harness::start();
        key(SDL_KEYDOWN, r.sym);
        harness::frame_at(100);
        EXPECT_TRUE(harness::sounds.empty());
        EXPECT_TRUE(harness::presses.empty());
        EXPECT_FALSE(lane_held(LANE));
    }
}

////////////////////////////////////////////////////////////////////////////////
// Long notes

TEST(Judge, LongNoteReleases) {
    struct row {
        const char* what;
        int release; // tick of the release; the end is due at 1024
        int misses;
        bool end_graded;
    };
    const row rows[] = {
        {"100 early: no grade", 1024 - 100, 0, true},
        {"143 early", 1024 - 143, 0, true},
        {"144 early: MISS", 1024 - 144, 1, false},
        {"200 early: MISS", 1024 - 200, 1, false},
        {"on time", 1024, 0, true},
        {"100 late", 1024 + 100, 0, true},
        {"200 late: the sweep's MISS, the release does nothing", 1024 + 200, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        setup();
        add_obj(LANE, LN_START, 7, 0.5, 0);
        add_obj(LANE, LN_END, 0, 1.0, 0);
        harness::start();
        key(SDL_KEYDOWN, SDLK_z);
        harness::frame_at(NOTE_TICK);
        EXPECT_EQ(grades.scocnt[GRADE_COOL], 1);
        key(SDL_KEYUP, SDLK_z);
        harness::frame_at(r.release);
        EXPECT_EQ(grades.scocnt[GRADE_MISS], r.misses);
        EXPECT_EQ(chart.objs[1].graded, r.end_graded);
        EXPECT_EQ(sched.pthru[LANE], 0);
        harness::frame_at(3000);
        EXPECT_EQ(grades.scocnt[GRADE_MISS], r.misses);
        EXPECT_EQ(grades.scocnt[GRADE_COOL], 1);
    }
}

TEST(Judge, NearestLongNoteEndBlocksTheNextNote) {
    setup();
    add_obj(LANE, LN_START, 7, 0.25, 0);
    add_obj(LANE, LN_END, 0, 0.5, 0);
    add_obj(LANE, VISIBLE_NOTE, 8, 0.5 + 50.0 / 1024, 0);
    harness::start();
    tap(NOTE_TICK + 10); // the end is nearer than the note 40 ms away
    EXPECT_EQ(judged(), 1); // only the sweep's MISS of the unplayed start
    EXPECT_FALSE(chart.objs[2].graded);
}

////////////////////////////////////////////////////////////////////////////////
// Speed keys

TEST(Judge, SpeedKeysStepThroughTheTableWithABeep) {
    struct row {
        double from;
        SDLKey sym;
        double to;
        bool beep;
    };
    const row rows[] = {
        {0.1, SDLK_F3, 0.1, false}, {99.0, SDLK_F4, 99.0, false}, {1.3, SDLK_F3, 1.2, true},
        {1.3, SDLK_F4, 1.5, true},  {1.0, SDLK_F4, 1.2, true},    {1.0, SDLK_F3, 0.8, true},
        {0.2, SDLK_F3, 0.1, true},  {60.0, SDLK_F4, 99.0, true},  {0.05, SDLK_F4, 0.1, true},
    };
    for (int mode : {0, 1}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(r.from));
            setup(mode);
            settings.playspeed = r.from;
            harness::start();
            key(SDL_KEYDOWN, r.sym);
            key(SDL_KEYUP, r.sym); // a release steps nothing
            harness::frame_at(10);
            EXPECT_EQ(play_clock.targetspeed, r.to);
            EXPECT_EQ(harness::beeps, r.beep ? 1 : 0);
        }
    }
    setup(2); // exclusive mode: the speed keys do nothing either
    harness::start();
    key(SDL_KEYDOWN, SDLK_F4);
    harness::frame_at(10);
    EXPECT_EQ(play_clock.targetspeed, 1.0);
    EXPECT_EQ(harness::beeps, 0);
}

////////////////////////////////////////////////////////////////////////////////
// Mines

TEST(Judge, MineUnderAHeldKeyCostsItsDamage) {
    struct row {
        const char* what;
        bool held;
        int damage;
        int gauge; // held: 256 + 3 for the start's COOL; not held: its MISS
    };
    const row rows[] = {
        {"held, damage 20", true, 20, 259 - 20},
        {"held, damage 0: the default 30", true, 0, 259 - 30},
        {"not held", false, 20, 256 - 30},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        setup();
        add_obj(LANE, LN_START, 7, 0.25, 0);
        add_obj(LANE, MINE, 0, 0.5, r.damage);
        add_obj(LANE, LN_END, 0, 0.75, 0);
        harness::start();
        if (r.held) key(SDL_KEYDOWN, SDLK_z);
        harness::frame_at(256);
        EXPECT_EQ(sched.pthru[LANE], r.held ? 1 : 0);
        harness::sounds.clear();
        EXPECT_EQ(harness::frame_at(NOTE_TICK + 5), frame_outcome::go_on);
        EXPECT_EQ(grades.gauge, r.gauge);
        EXPECT_EQ(grades.scocnt[GRADE_MISS], 1);
        EXPECT_EQ(sched.pthru[LANE], 0); // the mine ends the hold
        EXPECT_EQ(harness::sounds.size(), r.held ? 1u : 0u);
        // The mine counts only in the frame it comes due.
        harness::frame_at(NOTE_TICK + 30);
        EXPECT_EQ(grades.scocnt[GRADE_MISS], 1);
    }
}

TEST(Judge, MineHeldByAnAxisAndReleasedBeforeItComes) {
    setup();
    add_obj(LANE, MINE, 0, 0.5, 10);
    add_obj(LANE, MINE, 0, 0.75, 10);
    harness::start();
    axis(2, -9000);
    harness::frame_at(NOTE_TICK + 1);
    EXPECT_EQ(grades.gauge, 246);
    axis(2, 0);
    harness::frame_at(768 + 1); // released in the frame the second one comes due
    EXPECT_EQ(grades.gauge, 246);
}

TEST(Judge, DeadlyMineEndsPlayWithAnEmptyGauge) {
    setup();
    add_obj(LANE, VISIBLE_NOTE, 7, 0.25, 0);
    add_obj(LANE, MINE, 0, 0.5, -1);
    add_obj(LANE, VISIBLE_NOTE, 8, 0.75, 0);
    add_obj(BGM_CHANNEL, 0, 3, 2.0, 0);
    harness::start();
    key(SDL_KEYDOWN, SDLK_z);
    harness::frame_at(256);
    EXPECT_EQ(grades.scocnt[GRADE_COOL], 1);
    int frames = harness::frames;
    EXPECT_EQ(harness::frame_at(NOTE_TICK + 5), frame_outcome::ended);
    EXPECT_EQ(harness::frames, frames); // nothing drawn
    EXPECT_EQ(grades.gauge, 0);
    EXPECT_EQ(sched.pcur, nobjs());
    testing::internal::CaptureStdout();
    print_results();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "YOU FAILED!\n");
}

////////////////////////////////////////////////////////////////////////////////
// The judgement offset

TEST(Judge, OffsetMovesEveryJudgementByTheSameAmount) {
    struct row {
        const char* what;
        int offset;
        int press; // ms after the note
        int grade;
    };
    const row rows[] = {
        {"30 late without an offset: GREAT", 0, 30, GRADE_GREAT},
        {"30 late with 30: COOL", 30, 30, GRADE_COOL},
        {"30 early without: GREAT", 0, -30, GRADE_GREAT},
        {"30 early with -30: COOL", -30, -30, GRADE_COOL},
        {"300 late with 300: COOL", 300, 300, GRADE_COOL},
        {"300 early with -300: COOL", -300, -300, GRADE_COOL},
        {"on time with 300: out of reach", 300, 0, -1},
        {"400 late with 300: BAD", 300, 400, GRADE_BAD},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        setup();
        judge.offset_ms = r.offset;
        add_obj(LANE, VISIBLE_NOTE, 7, 0.5, 0);
        harness::start();
        tap(NOTE_TICK + r.press);
        if (r.grade >= 0) {
            EXPECT_EQ(grades.scocnt[static_cast<size_t>(r.grade)], 1);
            EXPECT_EQ(judged(), 1);
        } else {
            EXPECT_EQ(judged(), 0);
        }
    }
}

TEST(Judge, OffsetNeverLetsANoteBeBothMissedAndHit) {
    for (int offset : {-300, -37, 0, 37, 300}) {
        for (int press = offset + 100; press <= offset + 200; press += 3) {
            SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(press));
            setup();
            judge.offset_ms = offset;
            add_obj(LANE, VISIBLE_NOTE, 7, 0.5, 0);
            harness::start();
            for (int t = 0; t < NOTE_TICK + press; t += 7) harness::frame_at(t);
            tap(NOTE_TICK + press);
            harness::frame_at(3000);
            EXPECT_EQ(judged(), 1);
            bool hit = press - offset < 144;
            EXPECT_EQ(grades.scocnt[GRADE_MISS], hit ? 0 : 1);
        }
    }
}

TEST(Judge, OffsetAppliesToLongNoteEndsAndTheirSweep) {
    setup();
    judge.offset_ms = 100;
    add_obj(LANE, LN_START, 7, 0.5, 0);
    add_obj(LANE, LN_END, 0, 1.0, 0);
    harness::start();
    key(SDL_KEYDOWN, SDLK_z);
    harness::frame_at(NOTE_TICK + 100);
    EXPECT_EQ(grades.scocnt[GRADE_COOL], 1);
    harness::frame_at(1024 + 100 + 143); // held past the end: not yet swept
    EXPECT_EQ(sched.pthru[LANE], 1);
    key(SDL_KEYUP, SDLK_z);
    harness::frame_at(1024 + 100 + 143);
    EXPECT_TRUE(chart.objs[1].graded);
    EXPECT_EQ(grades.scocnt[GRADE_MISS], 0);
}

////////////////////////////////////////////////////////////////////////////////
// Input taken between frames

void key_at(int tick, Uint8 type, SDLKey sym = SDLK_z) {
    harness::timed_events.push_back({tick, harness::key_event(type, sym)});
}

// Frames every frame_ms from 0 to the last tick.
void frames_through(int last, int frame_ms) {
    harness::frame_ms = frame_ms;
    for (int t = 0; t <= last; t += frame_ms) harness::frame_at(t);
}

TEST(BetweenFrames, PressesAndReleasesAreJudgedAtTheTickTheyArrive) {
    setup();
    add_obj(LANE, LN_START, 7, 0.5, 0); // at 512; frames at 480 and 530
    add_obj(LANE, LN_END, 0, 1.0, 0);   // at 1024; frames at 980 and 1030
    harness::start();
    key_at(512, SDL_KEYDOWN);
    key_at(1024 - 150, SDL_KEYUP); // out of reach of the end, though the next frame (880) is not
    frames_through(1500, 50);
    EXPECT_EQ(grades.scocnt[GRADE_COOL], 1); // the frame's tick would give 18 late: GREAT
    EXPECT_DOUBLE_EQ(presses.sum_ms, 0.0);
    ASSERT_EQ(harness::sounds.size(), 1u);
    EXPECT_EQ(grades.scocnt[GRADE_MISS], 1); // the release 150 early
    EXPECT_FALSE(chart.objs[1].graded);
    EXPECT_EQ(harness::frames, 31); // frames are drawn as without the events
}

// Between the frame's tick and the event the line meets a tempo change or a
// STOP that no frame has applied yet; the event's line goes through it.
TEST(BetweenFrames, TheLineAtTheEventGoesThroughWhatLiesAhead) {
    struct row {
        const char* what;
        bool stop;    // a 100 ms STOP at 0.5, else the tempo doubles there
        double note;  // on the line at tick 532 (tempo) or 622 (STOP)
        int press;
        int frame_ms; // no frame between the object and the press
    };
    const row rows[] = {
        {"tempo change", false, 0.5 + 20 * 2.0 / 1024, 532, 80},
        {"STOP", true, 0.5 + 10.0 / 1024, 622, 200},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        setup();
        chart.bpmtab[1] = 2 * BPM;
        if (r.stop)
            add_obj(STOP_CHANNEL, STOP_BY_MSEC, 100, 0.5, 0);
        else
            add_obj(BPM_CHANNEL, BPM_BY_INDEX, 1, 0.5, 0);
        add_obj(LANE, VISIBLE_NOTE, 7, r.note, 0);
        harness::start();
        key_at(r.press, SDL_KEYDOWN);
        harness::frame_ms = r.frame_ms;
        harness::frame_at(0);
        harness::frame_at(502); // the press comes before the next frame
        EXPECT_EQ(sched.pcur, 0); // the object is not yet due
        EXPECT_EQ(grades.scocnt[GRADE_COOL], 1);
        EXPECT_NEAR(presses.sum_ms, 0.0, 1e-9);
    }
}

// The sweep passes the end of a long note nobody played while a later long
// note on the same lane is held: that hold is not the missed one's.
TEST(Judge, SweepTakesNoLongNoteEndForTheHoldOfALaterOne) {
    setup();
    harness::frame_ms = 4;
    add_obj(LANE, LN_START, 7, 0.25, 0);           // not played
    add_obj(LANE, LN_END, 0, 0.375, 0);            // at 384, swept from 528
    add_obj(LANE, LN_START, 8, 0.5625, 0);         // at 576, pressed 68 early
    add_obj(LANE, LN_END, 0, 0.75, 0);             // at 768, released on time
    harness::start();
    for (int t = 0; t <= 1200; t += 4) {
        if (t == 576 - 68) key(SDL_KEYDOWN, SDLK_z);
        if (t == 768) key(SDL_KEYUP, SDLK_z);
        harness::frame_at(t);
        if (t == 600) {
            EXPECT_EQ(sched.pthru[LANE], 3); // still held after the old end is swept
        }
    }
    EXPECT_EQ(grades.scocnt[GRADE_MISS], 1); // the unplayed start only
    EXPECT_EQ(grades.scocnt[GRADE_GOOD], 1);
    EXPECT_TRUE(chart.objs[3].graded);       // the release was judged
    EXPECT_EQ(sched.pthru[LANE], 0);
}

// The line at t - offset is the one the clock really had (or will have) then,
// whatever lies between: a STOP, a tempo change or a measure of another
// length at position 1.0 (tick 1024) falls between the press and the tick it
// is judged at. A positive offset reads the past, a negative one looks ahead.
TEST(Judge, OffsetReadsTheLineWhereItReallyStoodAtTheShiftedTick) {
    enum kind { NOTHING, STOP, TEMPO, MEASURE };
    const char* names[] = {"nothing", "STOP", "tempo change", "measure-length change"};
    for (kind k : {NOTHING, STOP, TEMPO, MEASURE}) {
        for (int offset : {37, -37, 300, -300}) {
            for (int late : {-30, 0, 30}) {
                SCOPED_TRACE(std::string(names[k]) + ", offset " + std::to_string(offset) + ", " +
                             std::to_string(late) + " ms late");
                setup();
                judge.offset_ms = offset;
                harness::frame_ms = 1;
                // ms of line travel after 1.0 between the shifted tick and it, and the STOP's length
                int gap = offset == 37 ? 33 : offset == -37 ? 32 : 100;
                int hold = k != STOP ? 0 : offset > 0 ? 1000 : offset == -37 ? 3 : 100;
                double after = k == TEMPO || k == MEASURE ? 2.0 / 1024 : 1.0 / 1024; // travel per ms past 1.0
                int shifted;
                double note;
                if (offset > 0) { // the shifted tick and the note before 1.0, the press after it
                    shifted = 1024 - gap;
                    note = (shifted - late) / 1024.0;
                } else {          // the press before 1.0, the shifted tick and the note after it
                    shifted = 1024 + hold + gap;
                    note = 1.0 + (gap - late) * after;
                }
                if (offset > 0) add_obj(LANE, VISIBLE_NOTE, 7, note, 0);
                if (k == STOP) add_obj(STOP_CHANNEL, STOP_BY_MSEC, hold, 1.0, 0);
                chart.bpmtab[1] = 2 * BPM;
                if (k == TEMPO) add_obj(BPM_CHANNEL, BPM_BY_INDEX, 1, 1.0, 0);
                if (k == MEASURE) chart._shorten[2] = 0.5; // measure 1
                if (offset < 0) add_obj(LANE, VISIBLE_NOTE, 7, note, 0);
                harness::start();
                int press = shifted + offset;
                ASSERT_TRUE(offset > 0 ? press > 1024 : press < 1024);
                for (int t = 0; t < press; ++t) harness::frame_at(t);
                tap(press);
                EXPECT_EQ(judged(), 1);
                EXPECT_EQ(grades.scocnt[late == 0 ? GRADE_COOL : GRADE_GREAT], 1);
                EXPECT_NEAR(presses.sum_ms, late, 0.01);
            }
        }
    }
}

// With the line 100 ms back, the notes around it are found, not those around
// the frame's line: three notes 60 ms apart, each pressed 100 ms late.
TEST(Judge, OffsetFindsTheNotesAroundTheShiftedLine) {
    for (int offset : {100, -100}) {
        SCOPED_TRACE(offset);
        setup();
        judge.offset_ms = offset;
        for (int i = 0; i < 3; ++i) add_obj(LANE, VISIBLE_NOTE, 7 + i, (512 + 60 * i) / 1024.0, 0);
        harness::start();
        for (int t = 0; t < 1000; t += 2) {
            if (t == 512 + offset || t == 572 + offset || t == 632 + offset) {
                key(SDL_KEYDOWN, SDLK_z);
                key(SDL_KEYUP, SDLK_z);
            }
            harness::frame_at(t);
        }
        EXPECT_EQ(grades.scocnt[GRADE_COOL], 3);
        ASSERT_EQ(harness::sounds.size(), 3u);
        EXPECT_EQ(harness::sounds[1].key, 8);
    }
}

// A mine goes off when its lane is held offset ms after the line reaches it.
TEST(Judge, MinesAreJudgedAtTheShiftedTickLikePresses) {
    setup();
    judge.offset_ms = 100;
    harness::frame_ms = 4;
    add_obj(LANE, LN_START, 7, 0.5, 0);
    add_obj(LANE, LN_END, 0, 0.75, 0);
    add_obj(LANE, MINE, 0, (768 + 50) / 1024.0, 10);  // 50 ms after the end
    add_obj(LANE, MINE, 0, (1024 + 50) / 1024.0, 10); // held at 1124 + 50
    harness::start();
    for (int t = 0; t <= 1300; t += 4) {
        if (t == 512 + 100 || t == 1024 + 100 + 40) key(SDL_KEYDOWN, SDLK_z);
        if (t == 768 + 100 || t == 1024 + 100 + 60) key(SDL_KEYUP, SDLK_z);
        harness::frame_at(t);
    }
    EXPECT_EQ(grades.scocnt[GRADE_COOL], 1);
    EXPECT_TRUE(chart.objs[1].graded); // released on time: the end is graded
    EXPECT_EQ(grades.scocnt[GRADE_MISS], 1); // the second mine only
}

TEST(JudgeOffset, ReadFromTheEnvironment) {
    struct row {
        const char* value; // null: unset
        int offset;        // -1000: fatal
    };
    const row rows[] = {
        {nullptr, 0}, {"0", 0}, {"37", 37}, {"-300", -300}, {"300", 300}, {"+5", 5},
        {"301", -1000}, {"-301", -1000}, {"abc", -1000}, {"", -1000}, {"5ms", -1000},
        {"1e2", -1000}, {"99999999999999999999", -1000}, {"12.5", -1000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(unset)");
        if (r.value)
            setenv("QUORVELLE_OFFSET", r.value, 1);
        else
            unsetenv("QUORVELLE_OFFSET");
        if (r.offset == -1000) {
            EXPECT_EXIT(read_judge_offset(), testing::ExitedWithCode(1),
                        "^Invalid value of QUORVELLE_OFFSET: .* \\(whole milliseconds from -300 to 300\\)\n$");
        } else {
            judge.offset_ms = 99;
            read_judge_offset();
            EXPECT_EQ(judge.offset_ms, r.offset);
        }
    }
    unsetenv("QUORVELLE_OFFSET");
}

////////////////////////////////////////////////////////////////////////////////
// Every way play ends, and its results

TEST(PlayEnds, EveryWayPrintsTheResultsWhenNoNoteIsLeft) {
    struct row {
        const char* what;
        int end_tick;     // the frame in which the event arrives, or 0: none
        SDL_Event event;
        const char* out;
    };
    const char* cleared =
        "*** CLEARED! ***\n"
        "COOL     1    GREAT    0    GOOD     0    \n"
        "BAD      0    MISS     0    MAX COMBO 1\n"
        "SCORE 0000300 (max 0000300)\n";
    const row rows[] = {
        {"chart over", 0, {}, cleared},
        {"escape pressed after the last note", 802, harness::key_event(SDL_KEYDOWN, SDLK_ESCAPE), cleared},
        {"escape released after the last note", 802, harness::key_event(SDL_KEYUP, SDLK_ESCAPE), cleared},
        {"window closed after the last note", 802, harness::quit_event(), cleared},
        {"escape pressed before it", 302, harness::key_event(SDL_KEYDOWN, SDLK_ESCAPE), ""},
        {"escape released before it", 302, harness::key_event(SDL_KEYUP, SDLK_ESCAPE), ""},
        {"window closed before it", 302, harness::quit_event(), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        setup();
        stats.nnotes = 1;
        stats.maxscore = 300;
        chart.length = 1.0;
        bindings.keymap[SDLK_ESCAPE] = LANE; // Escape ends play even when bound
        add_obj(LANE, VISIBLE_NOTE, 7, 0.5, 0);
        add_obj(BGM_CHANNEL, 0, 3, 0.9, 0);
        harness::start();
        for (int t = 2; t < 1200; t += 10) {
            if (t == NOTE_TICK) { key(SDL_KEYDOWN, SDLK_z); key(SDL_KEYUP, SDLK_z); }
            if (r.end_tick != 0 && t == r.end_tick) harness::events.push_back(r.event);
            if (harness::frame_at(t) == frame_outcome::ended) break;
        }
        EXPECT_TRUE(harness::presses.size() <= 1u);
        testing::internal::CaptureStdout();
        print_results();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.out);
    }
}

}  // namespace
