// The genre's gauges against values worked out by hand: each kind with a
// chart's TOTAL given, missing or small, runs of judgements (all COOL, a BAD
// run to death, hard's smaller losses, a hazard BAD, mines), the borders met
// exactly, EX score, DJ level and BP, the lamps plays earn, the results line
// and the gauge in the play field.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/field.h"
#include "game/gauges.h"
#include "game/results.h"
#include "gfx/layout.h"
#include "screens/result_screen.h"
#include "play_harness.h"

namespace {

// Judgements as letters: C COOL, G GREAT, O GOOD, B BAD, M MISS, 1 a mine of
// damage 51 (#xx 20 on the mine channel: 20 x 512 / 200), X a deadly mine.
void judge_run(const std::string& run) {
    for (char c : run) {
        switch (c) {
        case 'C': update_grade(GRADE_COOL, 300, 0); break;
        case 'G': update_grade(GRADE_GREAT, 200, 0); break;
        case 'O': update_grade(GRADE_GOOD, 100, 0); break;
        case 'B': update_grade(GRADE_BAD, 0, 0); break;
        case 'M': update_grade(GRADE_MISS, 0, 0); break;
        case '1': update_grade(GRADE_MISS, 0, 51); break;
        case 'X': empty_gauge(); break;
        }
    }
}

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST(Gauges, RunsAgainstHandWorkedValues) {
    struct gauge_case {
        const char* what;
        gauge_kind kind;
        double total;      // #TOTAL, 0 when missing
        int notes;
        std::string run;
        double expected;   // exactly, in %
        bool dead;
    };
    const gauge_case cases[] = {
        // Groove gauges: gains times TOTAL / notes; a naive sum of ten 2.6 %
        // steps would give 46.000000000000014.
        {"normal, TOTAL 260 of 100 notes, 10 COOL", GAUGE_NORMAL, 260, 100, repeat('C', 10), 46.0, false},
        {"normal, all COOL reaches 100 and stays", GAUGE_NORMAL, 260, 100, repeat('C', 100), 100.0, false},
        {"normal, 24 COOL at 2.5 each meets 80", GAUGE_NORMAL, 250, 100, repeat('C', 24), 80.0, false},
        {"normal, GREAT as COOL, BAD -3, MISS -6", GAUGE_NORMAL, 250, 100, "GGBM", 16.0, false},
        // TOTAL missing: max(260, 7.605 x 100 / 7.5 = 101.4) = 260.
        {"assist-easy, TOTAL missing, GOOD half, BAD -1.5, MISS -3", GAUGE_ASSIST_EASY, 0, 100, "OOOOOBM", 22.0, false},
        // TOTAL missing on 1000 notes: 7.605 x 1000 / 16.5 = 460.909...; 0.460909... a COOL.
        {"easy, TOTAL missing on 1000 notes, 2 COOL", GAUGE_EASY, 0, 1000, "CC", 20.921818, false},
        {"easy, TOTAL 100 of 400 notes, 8 COOL, MISS -4.5", GAUGE_EASY, 100, 400, repeat('C', 8) + "M", 17.5, false},
        {"easy never goes below 2", GAUGE_EASY, 100, 400, repeat('M', 10), 2.0, false},
        // Survival gauges start full; their gains are scaled by
        // clamp((2 TOTAL - 320) / notes, 0, 0.15) / 0.15.
        {"hard, TOTAL 300: a BAD -5, COOL +0.15", GAUGE_HARD, 300, 100, "BCC", 95.3, false},
        {"hard, TOTAL 170 of 200 notes: gains two thirds", GAUGE_HARD, 170, 200, "B" + repeat('C', 10) + "G", 96.08, false},
        {"hard, TOTAL 160: no recovery", GAUGE_HARD, 160, 100, "B" + repeat('C', 20), 95.0, false},
        {"hard, TOTAL missing of 100 notes (260)", GAUGE_HARD, 0, 100, "MC", 90.15, false},
        // Hard loses less below 50 %: 50 -10 = 40, then x0.8 = 32.
        {"hard, 7 MISS: smaller losses below 50", GAUGE_HARD, 300, 100, repeat('M', 7), 32.0, false},
        // 32 -7 = 25, -6 = 19, -5 = 14, -5 = 9, -4 = 5, -4 = 1.
        {"hard, 13 MISS: down to 1", GAUGE_HARD, 300, 100, repeat('M', 13), 1.0, false},
        {"hard, 14 MISS: dead", GAUGE_HARD, 300, 100, repeat('M', 14), 0.0, true},
        {"hard, a COOL after death moves nothing", GAUGE_HARD, 300, 100, repeat('M', 14) + "CCC", 0.0, true},
        {"ex-hard, 12 BAD at -8", GAUGE_EX_HARD, 300, 100, repeat('B', 12), 4.0, false},
        {"ex-hard, a BAD run to death", GAUGE_EX_HARD, 300, 100, repeat('B', 13), 0.0, true},
        {"ex-hard, GOOD moves nothing, GREAT 0.06", GAUGE_EX_HARD, 300, 100, "MOOG", 84.06, false},
        {"hazard, a BAD", GAUGE_HAZARD, 300, 100, "CCB", 0.0, true},
        {"hazard, gains unscaled even at TOTAL 160", GAUGE_HAZARD, 160, 100, "C", 100.0, false},
        // A mine takes 51 / 512 of the gauge, 9.9609375 % (9.960938 on the
        // millionth grid), from every gauge, unscaled.
        {"easy, a mine", GAUGE_EASY, 300, 100, "1", 10.039062, false},
        {"hard, a mine", GAUGE_HARD, 300, 100, "1", 90.039062, false},
        {"hard below 50, a mine is not reduced", GAUGE_HARD, 300, 100, repeat('M', 6) + "1", 30.039062, false},
        {"normal, a deadly mine", GAUGE_NORMAL, 300, 100, "CX", 0.0, true},
        {"hard, a deadly mine", GAUGE_HARD, 300, 100, "X", 0.0, true},
    };
    for (const gauge_case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::reset();
        chart.total = c.total;
        stats.nnotes = c.notes;
        judge_run(c.run);
        EXPECT_EQ(gauges.value[c.kind], c.expected);
        EXPECT_EQ(gauges.dead[c.kind], c.dead);
    }
}

// The border as the table says: 80 clears, 79.99 does not; a survival gauge
// clears alive; the classic gauge at 150 of 512 as it always has.
TEST(Gauges, ClearsAtTheirBorders) {
    struct border_case { gauge_kind kind; double value; bool dead; bool clears; };
    const border_case cases[] = {
        {GAUGE_NORMAL, 80.0, false, true},       {GAUGE_NORMAL, 79.99, false, false},
        {GAUGE_EASY, 80.0, false, true},         {GAUGE_EASY, 79.999999, false, false},
        {GAUGE_ASSIST_EASY, 60.0, false, true},  {GAUGE_ASSIST_EASY, 59.99, false, false},
        {GAUGE_HARD, 0.01, false, true},         {GAUGE_HARD, 0.0, true, false},
        {GAUGE_EX_HARD, 100.0, false, true},     {GAUGE_HAZARD, 0.0, true, false},
    };
    for (const border_case& c : cases) {
        SCOPED_TRACE(std::string(GAUGE_NAMES[c.kind].option) + " " + std::to_string(c.value));
        harness::reset();
        gauges.value[c.kind] = c.value;
        gauges.dead[c.kind] = c.dead;
        EXPECT_EQ(gauge_clears(c.kind), c.clears);
    }
    harness::reset();
    grades.gauge = 150;
    EXPECT_TRUE(gauge_clears(GAUGE_CLASSIC));
    grades.gauge = 149;
    EXPECT_FALSE(gauge_clears(GAUGE_CLASSIC));
    // 24 COOLs of 2.5 meet 80 exactly, and it is shown as 80.0.
    harness::reset();
    chart.total = 250;
    stats.nnotes = 100;
    judge_run(repeat('C', 24));
    EXPECT_TRUE(gauge_clears(GAUGE_NORMAL));
    EXPECT_EQ(tenths_text(gauges.value[GAUGE_NORMAL]), "80.0%");
    EXPECT_EQ(tenths_text(0.3), "0.3%");    // 0.3 x 10 is 2.9999... in doubles
    EXPECT_EQ(tenths_text(79.99), "79.9%"); // rounded down, as the border is met
}

TEST(Gauges, ExScoreAndDjLevelAtTheirEdges) {
    harness::reset();
    stats.nnotes = 9;
    judge_run("CCCCCCCGO");  // 7 COOL, 1 GREAT, 1 GOOD
    EXPECT_EQ(play_ex_score(), 15);
    struct level_case { int ex, max; const char* level; };
    const level_case cases[] = {
        {1800, 1800, "AAA"}, {1600, 1800, "AAA"}, {1599, 1800, "AA"}, {1400, 1800, "AA"}, {1399, 1800, "A"},
        {1200, 1800, "A"},   {1000, 1800, "B"},   {800, 1800, "C"},   {600, 1800, "D"},   {400, 1800, "E"},
        {399, 1800, "F"},    {0, 1800, "F"},      {0, 0, "F"},        {16, 18, "AAA"},    {15, 18, "AA"},
    };
    for (const level_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ex) + "/" + std::to_string(c.max));
        EXPECT_STREQ(dj_level(c.ex, c.max), c.level);
    }
}

// BP counts BAD, MISS and every note the play never reached: a play left
// early, and one a hazard BAD ended, count the rest.
TEST(Gauges, BpCountsTheNotesNeverReached) {
    struct bp_case { const char* what; int gauge; double escape_at; int bp; bool finished; };
    const bp_case cases[] = {
        {"left early after the first note", -1, 1.1, 4 + 0, false},
        {"hazard: a BAD on the second note ends the play", GAUGE_HAZARD, 0.0, 1 + 3, true},
        {"played to the end, the last three never pressed", -1, 0.0, 1 + 3, true},
    };
    for (const bp_case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::reset();
        harness::frame_ms = 2;
        settings.opt_gauge = c.gauge;
        chart.length = 4.0;
        for (int i = 0; i < 5; ++i) add_obj(1, VISIBLE_NOTE, 0, 1.0 + i * 0.5, 0);
        stats.nnotes = 5;
        harness::start();
        int pressed = 0;
        frame_outcome out = frame_outcome::go_on;
        for (int n = 0; n < 100000 && out == frame_outcome::go_on; ++n) {
            if (c.escape_at > 0 && play_clock.bottom > c.escape_at)
                harness::events.push_back(harness::key_event(SDL_KEYDOWN, SDLK_ESCAPE));
            out = run_frame();
            // The first note right on time; the second 100 ms late (a BAD).
            if (pressed == 0 && play_clock.bottom > 1.0) press_lane(1, harness::now), ++pressed;
            if (pressed == 1 && play_clock.bottom > 1.55) press_lane(1, harness::now), ++pressed;
        }
        settle_results();
        EXPECT_EQ(sched.pcur >= nobjs(), c.finished);
        EXPECT_EQ(play_bp(), c.bp);
    }
}

TEST(Gauges, LampsFromPlays) {
    struct lamp_case {
        const char* what;
        gauge_kind gauge;
        bool cleared;
        int cool, great, good, bad, miss;
        clear_lamp expected;
    };
    const lamp_case cases[] = {
        {"assist-easy cleared", GAUGE_ASSIST_EASY, true, 5, 0, 0, 1, 4, LAMP_ASSIST_EASY},
        {"easy cleared", GAUGE_EASY, true, 8, 0, 0, 0, 2, LAMP_EASY},
        {"normal cleared", GAUGE_NORMAL, true, 8, 0, 0, 2, 0, LAMP_CLEAR},
        {"classic cleared", GAUGE_CLASSIC, true, 8, 0, 0, 2, 0, LAMP_CLEAR},
        {"hard cleared with misses", GAUGE_HARD, true, 7, 0, 0, 0, 3, LAMP_HARD},
        {"ex-hard cleared", GAUGE_EX_HARD, true, 9, 0, 0, 1, 0, LAMP_EX_HARD},
        {"hard failed", GAUGE_HARD, false, 2, 0, 0, 0, 8, LAMP_FAILED},
        {"easy full combo", GAUGE_EASY, true, 5, 2, 3, 0, 0, LAMP_FULL_COMBO},
        {"hard full combo of COOL and GREAT", GAUGE_HARD, true, 8, 2, 0, 0, 0, LAMP_PERFECT},
        {"normal, every note COOL", GAUGE_NORMAL, true, 10, 0, 0, 0, 0, LAMP_MAX},
        {"hazard cleared is at least a full combo", GAUGE_HAZARD, true, 5, 2, 3, 0, 0, LAMP_FULL_COMBO},
        {"hazard cleared with a mine's MISS", GAUGE_HAZARD, true, 9, 0, 0, 0, 1, LAMP_FULL_COMBO},
        {"hazard failed", GAUGE_HAZARD, false, 3, 0, 0, 1, 0, LAMP_FAILED},
    };
    for (const lamp_case& c : cases) {
        SCOPED_TRACE(c.what);
        play_record r;
        r.notes = 10;
        r.gauge_chosen = c.gauge;
        r.cleared = c.cleared;
        r.cool = c.cool, r.great = c.great, r.good = c.good, r.bad = c.bad, r.miss = c.miss;
        EXPECT_EQ(lamp_of(r), c.expected);
    }
}

// The classic results stay as they are; a gauge of the genre adds one line
// after them, and decides the clear.
TEST(Gauges, ResultsLineOnlyWithAGaugeOfTheGenre) {
    const std::string classic =
        "*** CLEARED! ***\n"
        "COOL     2    GREAT    1    GOOD     0    \n"
        "BAD      1    MISS     0    MAX COMBO 2\n"
        "SCORE 0000800 (max 0001234)\n";
    struct line_case { int gauge; std::string out; };
    const line_case cases[] = {
        {-1, classic},
        {GAUGE_CLASSIC, classic},
        // TOTAL 10: hard recovers nothing, normal gains 2.5 a COOL or GREAT.
        {GAUGE_HARD, classic + "HARD CLEAR 95.0%  EX SCORE 5 / 8 B  BP 1  FAST 0  SLOW 0\n"},
        {GAUGE_NORMAL, "YOU FAILED!\nNORMAL FAILED 24.5%  EX SCORE 5 / 8 B  BP 1  FAST 0  SLOW 0\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.gauge);
        harness::reset();
        settings.opt_gauge = c.gauge;
        chart.total = 10;
        stats.nnotes = 4;
        stats.maxscore = 1234;
        add_obj(1, VISIBLE_NOTE, 0, 1.0, 0);
        judge_run("CBCG");
        grades.score = 800;
        sched.pcur = sched.pcheck = nobjs();
        EXPECT_EQ(results_text(), c.out);
    }
}

// The chosen gauge in the frame of the classic one: its share of 360 pixels,
// a line at a groove gauge's border, blue below it and red from it on.
TEST(Gauges, PlayFieldBar) {
    struct bar_case { gauge_kind kind; double value; int length, colour, border_x, whole; };
    const bar_case cases[] = {
        {GAUGE_NORMAL, 20.0, 72, 0x2050D0, 292, 20},
        {GAUGE_NORMAL, 80.0, 288, 0xC00000, 292, 80},
        {GAUGE_ASSIST_EASY, 59.99, 216, 0x2050D0, 220, 59},
        {GAUGE_HARD, 100.0, 360, 0xC00000, -1, 100},
        {GAUGE_EX_HARD, 0.5, 2, 0xC00000, -1, 0},
    };
    for (const bar_case& c : cases) {
        SCOPED_TRACE(std::string(GAUGE_NAMES[c.kind].option) + " " + std::to_string(c.value));
        const genre_gauge_bar bar = genre_gauge_bar_for(c.value, c.kind);
        EXPECT_EQ(bar.length, c.length);
        EXPECT_EQ(bar.colour, c.colour);
        EXPECT_EQ(bar.border_x, c.border_x);
        EXPECT_EQ(bar.whole_percent, c.whole);
    }
}

// The graph keeps the chosen gauge at every whole percent reached; a gauge
// that empties stops it there and says where.
TEST(Gauges, GraphEveryPercentAndWhereItEmptied) {
    harness::reset();
    settings.opt_gauge = GAUGE_HARD;
    chart.total = 300;
    stats.nnotes = 100;
    sample_gauge_graph(0.0);
    sample_gauge_graph(0.105);
    judge_run("BB");
    sample_gauge_graph(0.5);
    ASSERT_EQ(gauges.graph.size(), 51u);
    EXPECT_EQ(gauges.graph[10], 100.0);
    EXPECT_EQ(gauges.graph[50], 90.0);
    judge_run("BBBBBBBBBBBBBBBBBBBBBBBBBBB");
    EXPECT_TRUE(chosen_gauge_emptied());
    sample_gauge_graph(0.62);
    EXPECT_EQ(gauges.died_at, 62);
    sample_gauge_graph(1.0);
    EXPECT_EQ(gauges.graph.size(), 63u);
    EXPECT_EQ(gauges.graph.back(), 0.0);
    sample_gauge_graph(std::numeric_limits<double>::quiet_NaN());  // an absurd position adds nothing
    EXPECT_EQ(gauges.graph.size(), 63u);
}

}  // namespace
