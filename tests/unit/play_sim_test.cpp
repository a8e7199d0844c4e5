// Whole plays and their parts with a fake clock, mixer and event queue: due
// objects, autoplay, the MISS sweep, the end test, the results, the
// exclusive-mode status line and the frame loop's way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/results.h"
#include "play_harness.h"
#include "text/strings.h"

namespace {

// What the exclusive-mode status line puts before each text: back to column 0, 72 spaces over the
// previous text, then back to column 0 again. The expected strings below are built on it.
std::string blanks() { return "\r" + std::string(72, ' ') + "\r"; }

// Makes a number pass for a movie pointer. The movie fakes only record the pointer and never
// dereference it, so it needs no real object behind it.
bga_movie* fake_movie(uintptr_t n) { return reinterpret_cast<bga_movie*>(n); }

////////////////////////////////////////////////////////////////////////////////
// Due objects and autoplay

TEST(Schedule, AutoplayScoresAPerfectRunAndPlaysEverySound) {
    // Mode 1 is autoplay. reset() replaces the chart, stats and settings, so it has to come before
    // the objects and figures set here, and start() after them.
    harness::reset(120.0, 1);
    stats.nnotes = 12;
    stats.maxscore = 5249; // the floating-point sum falls one short
    chart.length = 7.0;
    add_obj(BGM_CHANNEL, 0, 40, 0.0, 0);
    add_obj(BGM_CHANNEL, 0, 0, 0.25, 0); // key 00 is silent
    // Twelve notes from 1.0 to 3.75, cycling through lanes 0 to 6. Note 3 has key 0 and so no
    // sound. Note 5 is a long note from 2.25 to 2.375 whose end is not counted as a note of its
    // own, which keeps nnotes at 12.
    for (int i = 0; i < 12; ++i) {
        int chan = i % 7, type = i == 5 ? LN_START : VISIBLE_NOTE;
        add_obj(chan, type, i == 3 ? 0 : 100 + i, 1.0 + i * 0.25, 0);
        if (type == LN_START) add_obj(chan, LN_END, 200, 1.0 + i * 0.25 + 0.125, 0);
    }
    // Neither the invisible note nor the mine may be scored or sounded by autoplay: the counts
    // below stay at 12.
    add_obj(2, INVISIBLE_NOTE, 300, 5.0, 0);
    add_obj(2, MINE, 0, 5.5, 0);
    harness::start();
    // Autoplay ends only when no sound is left playing, so with this flag true the loop would run
    // on past the chart's length.
    harness::any_sound = false;
    run_main_loop();
    // At 120 BPM a measure takes 2000 ms, so 7 measures are about 1400 frames. That is far below
    // the harness limit of 100000 frames, where a queued quit request would end the play instead.
    EXPECT_LT(harness::frames, 2000); // ended by itself past length 7 (14 s at 10 ms a frame)
    EXPECT_GT(play_clock.bottom, 7.0);
    EXPECT_EQ(grades.score, 5250);
    EXPECT_EQ(grades.scocnt[GRADE_COOL], 12);
    EXPECT_EQ(grades.smaxcombo, 12);
    ASSERT_EQ(harness::sounds.size(), 12u); // BGM 40 and 11 notes with a key
    EXPECT_EQ(harness::sounds[0].key, 40);
    // Background sounds start in group 1 and key sounds in group 0.
    EXPECT_EQ(harness::sounds[0].group, 1);
    for (size_t i = 1; i < harness::sounds.size(); ++i) {
        EXPECT_EQ(harness::sounds[i].group, 0);
        EXPECT_NE(harness::sounds[i].key, 200); // long-note ends play nothing
        EXPECT_NE(harness::sounds[i].key, 300);
    }
    testing::internal::CaptureStdout();
    print_results();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // autoplay prints nothing
}

// In normal play pcur still moves past a key object once it is due, but without sounding or
// grading it. At 300 ms the line is at 0.15, past both objects at 0.1, and only the background
// sound has started.
TEST(Schedule, NormalPlayLeavesKeyObjectsToThePlayer) {
    harness::reset(120.0, 0);
    add_obj(1, VISIBLE_NOTE, 9, 0.1, 0);
    add_obj(BGM_CHANNEL, 0, 8, 0.1, 0);
    harness::start();
    harness::frame_at(300);
    EXPECT_EQ(sched.pcur, 2);
    ASSERT_EQ(harness::sounds.size(), 1u);
    EXPECT_EQ(harness::sounds[0].key, 8);
    EXPECT_EQ(grades.scocnt[GRADE_COOL], 0);
}

TEST(Schedule, ObjectExactlyOnTheLineIsNotYetDue) {
    harness::reset(120.0, 1);
    add_obj(BGM_CHANNEL, 0, 1, 0.5, 0);
    add_obj(BGM_CHANNEL, 0, 2, 0.75, 0);
    harness::start();
    harness::frame_at(1000); // bottom 0.5
    EXPECT_EQ(sched.pcur, 0);
    EXPECT_EQ(sched.pfront, 0);
    harness::frame_at(1001);
    EXPECT_EQ(sched.pcur, 1);
    EXPECT_EQ(sched.pfront, 1);
    EXPECT_EQ(sched.first_due, 0);
    harness::frame_at(1600);
    EXPECT_EQ(sched.first_due, 1);
    EXPECT_EQ(sched.pcur, 2);
}

// All five objects come due in the single frame at 1200 ms, where the line is at 0.6, so the
// recorded calls show the order in which they are handled.
TEST(Schedule, BgaLayersStopRewindAndPlayMovies) {
    harness::reset(120.0, 1);
    resources.imgres[5].movie = fake_movie(0x50);
    resources.imgres[6].movie = fake_movie(0x60);
    add_obj(BGA_CHANNEL, BGA_BASE, 5, 0.1, 0);
    add_obj(BGA_CHANNEL, BGA_BASE, 5, 0.2, 0);  // the same movie restarts
    add_obj(BGA_CHANNEL, BGA_LAYER, 6, 0.3, 0);
    add_obj(BGA_CHANNEL, BGA_LAYER, 9, 0.4, 0); // a still (or failed) image
    add_obj(BGA_CHANNEL, BGA_POOR, 7, 0.5, 0);
    harness::start();
    // The fourth slot, for the POOR picture, starts at image 0, while the others start empty at
    // -1.
    EXPECT_EQ(sched.bga, (std::array<int, 4>{-1, -1, -1, 0}));
    harness::frame_at(1200);
    EXPECT_EQ(sched.bga, (std::array<int, 4>{5, 9, -1, 7}));
    std::string calls;
    for (const harness::movie_call& c : harness::movies)
        calls += format("%c%lx ", c.what, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c.movie)));
    // A change first stops the movie its layer was showing, then rewinds and plays the new one.
    // The second base object therefore gives s50 r50 p50 although the movie is the same, and image
    // 9, which has no movie, gives only s60.
    EXPECT_EQ(calls, "r50 p50 s50 r50 p50 r60 p60 s60 ");
}

// The tempo change at 0.1 must take effect before the stop at 0.2 is handled in the same frame. A
// stop of 0.25 measures lasts 250 ms at 240 BPM, where a measure takes 1000 ms; at the old 120 BPM
// it would last 500 ms.
TEST(Schedule, ObjectsDueInOneFrameSeeEachOther) {
    harness::reset(120.0, 1);
    chart.stoptab[1] = 0.25;
    add_obj(BPM_CHANNEL, BPM_DIRECT, 240, 0.1, 0);
    add_obj(STOP_CHANNEL, STOP_BY_INDEX, 1, 0.2, 0); // 250 ms at the new tempo
    harness::start();
    harness::frame_at(600); // bottom 0.3
    EXPECT_EQ(play_clock.bpm, 240.0);
    // The stop counts from the tick of the frame that handles it, 600 + 250, and the position
    // holds at the stop object's own 0.2.
    EXPECT_EQ(play_clock.stoptime, 850);
    EXPECT_EQ(play_clock.startoffset, 0.2);
}

////////////////////////////////////////////////////////////////////////////////
// The MISS sweep of normal play

// At 234.375 BPM a standard measure lasts exactly 1024 ms, so positions and
// lateness are exact in binary.
TEST(Sweep, MissAtExactly144ScaledMillisecondsAndOnlyOnce) {
    // The note at 0.5 reaches the line at 512 ms. The 144 ms limit scales with the rank: 144 * 2 =
    // 288 for rank 4 and 144 * 2 / 3 = 96 for rank 0. Each row tests the last tick before the
    // limit and the limit itself.
    struct row { const char* what; int rank; int tick_before, tick_miss; };
    const row rows[] = {
        {"rank 2: 144 real ms", 2, 512 + 143, 512 + 144},
        {"rank 4: windows twice as wide", 4, 512 + 287, 512 + 288},
        {"rank 0: two thirds", 0, 512 + 95, 512 + 96},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness::reset(234.375, 0);
        // Set between reset(), which clears the chart, and start(), which computes the grade
        // factor.
        chart.value[V_RANK] = r.rank;
        add_obj(4, VISIBLE_NOTE, 1, 0.5, 0);
        harness::start();
        harness::frame_at(r.tick_before);
        EXPECT_EQ(grades.scocnt[GRADE_MISS], 0);
        EXPECT_EQ(sched.pcheck, 0);
        harness::frame_at(r.tick_miss);
        EXPECT_EQ(grades.scocnt[GRADE_MISS], 1);
        // The gauge starts at 256 and a MISS takes 30 from it.
        EXPECT_EQ(grades.gauge, 226);
        EXPECT_EQ(grades.poorlimit, r.tick_miss + 600);
        EXPECT_EQ(sched.pcheck, 1);
        // pcheck already stands past the note, so a later sweep cannot count it a second time.
        harness::frame_at(r.tick_miss + 500);
        EXPECT_EQ(grades.scocnt[GRADE_MISS], 1);
    }
    // Between ticks: 143.9 scaled ms late is not yet a MISS.
    harness::reset(234.375, 0);
    add_obj(4, VISIBLE_NOTE, 1, 0.5, 0);
    harness::start();
    // No frame runs in this part, so the tempo and pcur are set by hand, with pcur past the note
    // as if the line had crossed it. Calling the sweep directly allows a lateness between two
    // whole ticks.
    play_clock.bpm = 234.375;
    sched.pcur = 1;
    sweep_missed_notes({0.5 + 143.9 / 1024, 234.375});
    EXPECT_EQ(sched.pcheck, 0);
    sweep_missed_notes({0.5 + 144.0 / 1024, 234.375});
    EXPECT_EQ(sched.pcheck, 1);
    EXPECT_EQ(grades.scocnt[GRADE_MISS], 1);
}

// A long note can cost two MISSes only if its end is still held when it is swept; a missed start
// leaves nothing held, so the end adds none. The graded flags and pthru are set by hand in place
// of presses and releases.
TEST(Sweep, LongNoteEndsCountOnlyWhileHeld) {
    struct row {
        const char* what;
        bool start_hit;   // the player hit the start: graded and held
        bool end_graded;  // released in time
        int misses;
    };
    const row rows[] = {
        {"missed start, end passes silently", false, false, 1},
        {"held past the end", true, false, 1},
        {"released in time", true, true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness::reset(234.375, 0);
        add_obj(3, LN_START, 1, 0.5, 0);
        add_obj(3, LN_END, 1, 1.0, 0);
        add_obj(5, MINE, 0, 1.0, 0);           // mines and invisible notes never miss
        add_obj(6, INVISIBLE_NOTE, 0, 1.0, 0);
        add_obj(BGM_CHANNEL, 0, 2, 1.0, 0);
        harness::start();
        if (r.start_hit) {
            chart.objs[0].graded = true;
            sched.pthru[3] = 1;
        }
        if (r.end_graded) {
            chart.objs[1].graded = true;
            sched.pthru[3] = 0;
        }
        harness::frame_at(2000);
        // The sweep passes all five objects, including the ones that can never be a MISS;
        // otherwise pcheck would stick at the first of them.
        EXPECT_EQ(sched.pcheck, 5);
        EXPECT_EQ(grades.scocnt[GRADE_MISS], r.misses);
        EXPECT_EQ(sched.pthru[3], 0);
    }
}

// Five MISSes bring the gauge from 256 to 106, below the 150 needed to clear. All notes were
// reached by the line, so a result is printed, and it is the failure line.
TEST(Sweep, NobodyPlayingFailsTheChart) {
    harness::reset(240.0, 0); // 1000 ms a measure
    chart.length = 3.0;
    stats.nnotes = 5;
    for (int i = 0; i < 5; ++i) add_obj(i, VISIBLE_NOTE, 1, 1.0 + i * 0.2, 0);
    harness::start();
    run_main_loop();
    EXPECT_EQ(grades.scocnt[GRADE_MISS], 5);
    EXPECT_EQ(grades.gauge, 256 - 5 * 30);
    testing::internal::CaptureStdout();
    print_results();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "YOU FAILED!\n");
}

////////////////////////////////////////////////////////////////////////////////
// The end test

TEST(EndTest, WaitsForTheRightSoundsPerMode) {
    // Past the chart's length, normal play waits only for background sounds, while autoplay waits
    // for key sounds too. Both limits are strict: 5.0 with length 5.0 is not over, nor is 0.0 with
    // the origin at 0, but -0.0001 is over whatever the sounds do.
    struct row {
        const char* what;
        int mode;
        double bottom;
        bool background, any_sound, over;
    };
    const row rows[] = {
        {"play: background still playing", 0, 5.5, true, true, false},
        {"play: only key sounds ring", 0, 5.5, false, true, true},
        {"autoplay: key sounds ring", 1, 5.5, false, true, false},
        {"autoplay: silence", 1, 5.5, false, false, true},
        {"exclusive: background", 2, 5.5, true, true, false},
        {"exclusive: silence", 2, 5.5, false, false, true},
        {"exactly at the end is not past it", 1, 5.0, false, false, false},
        {"within the chart", 0, 2.0, false, false, false},
        {"back before the start", 0, -0.0001, false, false, true},
        {"at the start", 0, 0.0, false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness::reset(120.0, r.mode);
        chart.length = 5.0;
        harness::background = r.background;
        harness::any_sound = r.any_sound;
        EXPECT_EQ(play_is_over(r.bottom), r.over);
    }
}

// At -480 BPM a measure takes 500 ms, so each 50 ms frame moves the line back by 0.1 measures
// until it falls below the origin at -1.0. The note at 1.0 is never reached.
TEST(EndTest, NegativeTempoEndsPlayBelowTheOrigin) {
    harness::reset(120.0, 0);
    stats.originoffset = -1.0;
    stats.nnotes = 1;
    add_obj(BPM_CHANNEL, BPM_DIRECT, -480, -0.5, 0);
    add_obj(2, VISIBLE_NOTE, 1, 1.0, 0);
    harness::start();
    harness::frame_ms = 50;
    run_main_loop();
    EXPECT_LT(play_clock.bottom, -1.0);
    EXPECT_LT(harness::frames, 100);
    testing::internal::CaptureStdout();
    print_results();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // a note was left
}

////////////////////////////////////////////////////////////////////////////////
// Results

TEST(Results, NormalPlayOutputs) {
    struct row {
        const char* what;
        int gauge;
        bool note_left;
        const char* out;
    };
    // A gauge of 150 clears and 149 fails. A playable object still ahead of pcur suppresses the
    // output whatever the gauge, here a long-note end at 2.0; the invisible note, mine and
    // background sound further on do not count as left.
    const row rows[] = {
        {"cleared at exactly 150", 150, false,
         "*** CLEARED! ***\n"
         "COOL   123    GREAT   45    GOOD     6    \n"
         "BAD      7    MISS     8    MAX COMBO 99\n"
         "SCORE 0054321 (max 0099999)\n"},
        {"failed at 149", 149, false, "YOU FAILED!\n"},
        {"notes left: nothing", 400, true, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness::reset(120.0, 0);
        add_obj(1, VISIBLE_NOTE, 1, 1.0, 0);
        if (r.note_left) add_obj(1, LN_END, 1, 2.0, 0);
        add_obj(1, INVISIBLE_NOTE, 1, 3.0, 0);
        add_obj(1, MINE, 0, 3.0, 0);
        add_obj(BGM_CHANNEL, 0, 1, 4.0, 0);
        // Both cursors stand just past the first note, so no passed note is waiting to be judged
        // and the MISS count stays at the 8 set below.
        sched.pcur = sched.pcheck = 1;  // the note was swept
        grades.gauge = r.gauge;
        // The counts are indexed from MISS up to COOL, the reverse of the printed order.
        grades.scocnt = {8, 7, 6, 45, 123};
        grades.smaxcombo = 99;
        grades.score = 54321;
        stats.maxscore = 99999;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        print_results();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.out);
    }
}

// Notes between the last one judged and the line when play ends, or when it
// is left at once after the last note, are MISSes in the results.
TEST(Results, NotesNeverJudgedAtTheEndAreMisses) {
    struct row {
        const char* what;
        double bpm;
        int rank;
        std::vector<double> notes;  // positions, one lane
        bool press_first;           // the first note is pressed as it reaches the line
        double escape_after;        // Escape once the line is this far past the last note (0: none)
        const char* out;
    };
    // In the first row 0.015 measures are 30 ms at 120 BPM, well inside the 144 ms before a MISS.
    // In the second a measure takes about 240 ms and rank 4 allows 288 ms, so the chart ends at
    // 2.0, some 15 ms after the note, long before the sweep would take it.
    const row rows[] = {
        {"Escape 30 ms after the last note, the second never pressed", 120.0, 2, {1.0, 1.5}, true, 0.015,
         "*** CLEARED! ***\n"
         "COOL     1    GREAT    0    GOOD     0    \n"
         "BAD      0    MISS     1    MAX COMBO 1\n"
         "SCORE 0000291 (max 0000000)\n"},
        {"the end before the sweep reaches the note", 999.0, 4, {1.0 + 15.0 / 16}, false, 0.0,
         "*** CLEARED! ***\n"
         "COOL     0    GREAT    0    GOOD     0    \n"
         "BAD      0    MISS     1    MAX COMBO 0\n"
         "SCORE 0000000 (max 0000000)\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness::reset(r.bpm, 0);
        harness::frame_ms = 2;  // a press at the next frame is still a COOL
        chart.value[V_RANK] = r.rank;
        chart.length = 2.0;
        for (double t : r.notes) add_obj(1, VISIBLE_NOTE, 0, t, 0);
        stats.nnotes = static_cast<int>(r.notes.size());
        harness::start();
        // Starts as true when the row wants no press, so the press below happens at most once.
        bool pressed = !r.press_first;
        for (int n = 0; n < 10000; ++n) {
            // Queued before the frame, so this same frame reads the key and ends the play.
            if (r.escape_after > 0 && play_clock.bottom > r.notes.back() + r.escape_after)
                harness::events.push_back(harness::key_event(SDL_KEYDOWN, SDLK_ESCAPE));
            if (run_frame() == frame_outcome::ended) break;
            // The finished frame has already moved the fake clock on, so the press falls one 2 ms
            // step after the frame that saw the line pass the note.
            if (!pressed && play_clock.bottom > r.notes.front()) press_lane(1, harness::now), pressed = true;
        }
        testing::internal::CaptureStdout();
        print_results();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.out);
        // The line has passed the last note in both rows, so none counts as unreached although one
        // was never pressed.
        EXPECT_EQ(notes_never_reached(), 0);
    }
}

// The status line lives on the error stream, so the blanking goes there and standard output stays
// empty.
TEST(Results, ExclusiveModeBlanksTheStatusLine) {
    harness::reset(120.0, 2);
    sched.pcur = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    print_results();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), blanks());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// With no notes the gauge keeps its starting 256, which is enough to clear.
TEST(Results, ChartWithoutNotesClearsWithZeros) {
    harness::reset(240.0, 0);
    chart.length = 1.0;
    add_obj(BGM_CHANNEL, 0, 3, 0.5, 0);
    harness::start();
    run_main_loop();
    testing::internal::CaptureStdout();
    print_results();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** CLEARED! ***\n"
              "COOL     0    GREAT    0    GOOD     0    \n"
              "BAD      0    MISS     0    MAX COMBO 0\n"
              "SCORE 0000000 (max 0000000)\n");
}

////////////////////////////////////////////////////////////////////////////////
// The exclusive-mode status line

TEST(Status, LineFormatAndPace) {
    harness::reset(150.0, 2);
    harness::now = 1000;
    harness::start();
    timeline.duration = 125678;
    stats.nnotes = 321;
    grades.scombo = 17;
    play_clock.bottom = 12.5;
    // Play started at tick 1000, so 83456 ms have passed. Tenths are cut, not rounded: 83.456 s
    // shows as 01:23.4 and the duration of 125.678 s as 02:05.6.
    EXPECT_EQ(status_line_text(1000 + 83456),
              blanks() + "01:23.4 / 02:05.6 (@  12.5000) | BPM 150.00 | 17 / 321 notes");
    // Absurd figures are cut to the 72 columns that the next line blanks.
    play_clock.bpm = 1e300;
    std::string wide = status_line_text(1000 + 83456);
    EXPECT_EQ(wide.size(), blanks().size() + 72);
    // The text before the tempo takes 37 columns, and 8 digits of the huge number make 45. The cut
    // removes the tail and leaves the start of the line as it was.
    EXPECT_EQ(wide.substr(0, blanks().size() + 45), blanks() + "01:23.4 / 02:05.6 (@  12.5000) | BPM 10000000");
    struct row { int now; bool written; };
    // A line is written when at least 47 ms have passed since the last one written, not since the
    // last call: 1046 is refused, 1047 accepted, and 1093 is only 46 ms after that. The rows share
    // this state and must run in order.
    const row rows[] = {{1000, true}, {1046, false}, {1047, true}, {1093, false}, {1094, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.now);
        testing::internal::CaptureStderr();
        write_status_line(r.now);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!out.empty(), r.written);
    }
    EXPECT_EQ(status_line.lastinfo, 1094);
}

////////////////////////////////////////////////////////////////////////////////
// The frame loop

TEST(Loop, QuitOrEscapeEndsPlayAndSkipsTheRestOfTheFrame) {
    struct row {
        const char* what;
        SDL_Event event;
        bool ends;
    };
    const row rows[] = {
        {"window closed", harness::quit_event(), true},
        {"escape pressed", harness::key_event(SDL_KEYDOWN, SDLK_ESCAPE), true},
        {"escape released", harness::key_event(SDL_KEYUP, SDLK_ESCAPE), true},
        {"another key", harness::key_event(SDL_KEYDOWN, SDLK_z), false},
        {"mouse motion", [] { SDL_Event e{}; e.type = SDL_MOUSEMOTION; return e; }(), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness::reset(120.0, 2);
        harness::start();
        // The tested event sits between two harmless keys. The first shows that reading goes on
        // past an ignored event; the last stays queued only if the tested one ends the play.
        harness::events = {harness::key_event(SDL_KEYUP, SDLK_a), r.event,
                           harness::key_event(SDL_KEYDOWN, SDLK_b)};
        testing::internal::CaptureStderr();
        frame_outcome outcome = harness::frame_at(100);
        std::string status = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome == frame_outcome::ended, r.ends);
        // Ending leaves the later events queued and draws nothing.
        EXPECT_EQ(harness::events.size(), r.ends ? 1u : 0u);
        // Mode 2 would write a status line in this frame, being 100 ms past the initial 0, so an
        // empty error stream shows that the rest of the frame was skipped.
        EXPECT_EQ(status.empty(), r.ends);
        EXPECT_EQ(harness::frames, r.ends ? 0 : 1);
    }
}

TEST(Loop, FlipsWhenAWindowExistsElseIdles) {
    harness::reset(120.0, 1);
    harness::start();
    // Static so that the lambdas below can reach them without capturing anything. Static values
    // outlive the test body, hence the explicit zeroing.
    static int flips, idles;
    flips = idles = 0;
    frame_io.flip = [](SDL_Surface*) { ++flips; };
    frame_io.idle = [] { ++idles; };
    harness::frame_at(10);
    // A real surface: the frame draws into the screen before it flips.
    video.screen = newsurface(800, 600);
    harness::frame_at(20);
    // reset() only sets the screen pointer to null and frees nothing, so the surface has to be
    // released here.
    SDL_FreeSurface(video.screen);
    video.screen = nullptr;
    EXPECT_EQ(flips, 1);
    EXPECT_EQ(idles, 1);
}

}  // namespace
