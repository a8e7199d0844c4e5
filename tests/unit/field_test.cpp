// The play-field drawing: one busy frame checked pixel by pixel and against a
// stored checksum (the golden frame), the score line's pieces, the progress
// marker and the gauge, and fields too wide for their places.
//
// The golden frame: tests/fixtures/golden/play_frame.sum holds the checksum
// of the frame the GoldenFrame test draws. After a deliberate change to the
// drawing (or to the font or the sheet), look at the new frame and rewrite
// the checksum:
//     QUORVELLE_UPDATE_GOLDEN=1 build/tests/unit_tests --gtest_filter='Field.GoldenFrame'
// which also saves the frame as play_frame.bmp in the working directory. A
// failing run saves the frame it drew as play_frame_actual.bmp there.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "chart/keyspec.h"
#include "chart/model.h"
#include "chart/timeline.h"
#include "game/clock.h"
#include "game/field.h"
#include "game/gauges.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/schedule.h"
#include "gfx/font.h"
#include "gfx/layout.h"
#include "gfx/video.h"
#include "lane_specs.h"
#include "shell/options.h"

namespace {

constexpr const char* SEVEN = "16s 11a 12b 13a 14b 15a 18b 19a";
constexpr const char* GOLDEN = QUORVELLE_FIXTURES "/golden/play_frame.sum";

class Field : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        settings = {};
        init_video();
        prepare_font();
        fresh_play(SEVEN, 0);
    }
    void TearDown() override {
        if (layout.sprite) SDL_FreeSurface(layout.sprite);
        layout = {};
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video = {};
        settings = {};
        chart = {};
        keyspec = {};
    }

    // A fresh play of the key specification at bottom 0, speed 1, measures of
    // standard length, tick 10000 ten seconds into a 125-second chart.
    static void fresh_play(const char* keys, int mode, const char* right = nullptr) {
        if (layout.sprite) SDL_FreeSurface(layout.sprite);
        layout = {};
        keyspec = {};
        chart = {};
        chart._shorten.fill(1.0);
        keyspec.nleftkeys = parse_key_spec(keys, 0);
        if (right) keyspec.nrightkeys = parse_key_spec(right, keyspec.nleftkeys);
        settings.opt_mode = mode;
        layout_play_field();
        field_draw = {};
        judge = {};
        sched = {};
        grades = {};
        timeline = {};
        timeline.duration = 125000;
        play_clock = {};
        play_clock.bpm = 150.0;
        play_clock.playspeed = 1.0;
        play_clock.targetspeed = 2.5;
        play_clock.startshorten = 1.0;
        play_clock.origintime = 0;
        play_clock.bottom = 0.0;
        play_clock.measure = 0;
        play_clock.top = top_of_play_area(0.0, 0, 1.0);
        play_clock.now = NOW;
    }
    static constexpr int NOW = 10000;

    // A frame with a note, a long note, a whole-lane long note, a mine, a long
    // note whose start has passed, a held lane, hidden and far objects, a
    // grade with its combo, a score and a gauge above the clearing level.
    static void busy_frame() {
        add_obj(3, LN_START, 0, -0.5, 0);   // passed: its lane is all long note
        add_obj(5, LN_START, 0, -0.2, 0);   // passed: its end shows from below
        add_obj(9, VISIBLE_NOTE, 0, 0.0, 0); // on the judgement line: hidden
        add_obj(2, LN_START, 0, 0.25, 0);
        add_obj(5, LN_END, 0, 0.3, 0);
        add_obj(8, INVISIBLE_NOTE, 0, 0.4, 0);
        add_obj(1, VISIBLE_NOTE, 0, 0.5, 0);
        add_obj(2, LN_END, 0, 0.75, 0);
        add_obj(4, MINE, 0, 0.8, 0);
        add_obj(6, VISIBLE_NOTE, 0, 1.1, 0);
        add_obj(8, VISIBLE_NOTE, 0, 1.3, 0); // beyond top
        add_obj(3, LN_END, 0, 2.0, 0);
        sched.pfront = 2;
        judge.keypressed[0][6] = 1; // the scratch lane is held
        grades.grademode = GRADE_COOL;
        grades.gradetime = NOW + 500;
        grades.scombo = 12;
        grades.score = 123456;
        grades.gauge = 300;
        draw_play_field(NOW);
    }

    static uint64_t frame_checksum(SDL_Surface* s) {
        uint64_t h = 1469598103934665603ull; // FNV-1a over the colours, row by row
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                h ^= static_cast<uint64_t>(getpixel(s, x, y));
                h *= 1099511628211ull;
            }
        return h;
    }

    // The colours of a rectangle of the screen.
    static std::vector<int> pixels(area r) {
        std::vector<int> out;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) out.push_back(getpixel(video.screen, x, y));
        return out;
    }
};

} // namespace

TEST_F(Field, BusyFramePixels) {
    busy_frame();
    struct row {
        const char* what;
        int x, y, colour;
    };
    const row rows[] = {
        {"note at 0.5: top edge 325", 41, 325, 0x808080},
        {"note at 0.5: bottom edge 329", 65, 329, 0x808080},
        {"note at 0.5: above it", 41, 324, 0x000000},
        {"note at 0.5: below it", 41, 330, 0x000000},
        {"long note 0.25-0.75: upper end on the line row 230", 67, 230, 0x8080ff},
        {"long note 0.25-0.75: lower end 429", 67, 429, 0x8080ff},
        {"long note 0.25-0.75: above it", 67, 229, 0x000000},
        {"long note 0.25-0.75: below it", 67, 430, 0x000000},
        {"long note through the whole lane: top", 93, 30, 0x808080},
        {"long note through the whole lane: bottom", 117, 519, 0x808080},
        {"long note from below: upper end 410", 145, 410, 0x808080},
        {"long note from below: reaches the line", 145, 519, 0x808080},
        {"long note from below: above it", 145, 409, 0x000000},
        {"mine at 0.8: edge", 119, 205, 0xc00000},
        {"mine at 0.8: middle", 131, 209, 0x630000},
        {"mine at 0.8: below it", 119, 210, 0x000000},
        {"invisible note: nothing", 171, 365, 0x000000},
        {"note beyond top: nothing", 171, 31, 0x000000},
        {"note on the judgement line: clipped", 197, 519, 0x000000},
        {"held lane: highlight's last row", 20, 519, 0x603030},
        {"held lane: no highlight above row 140", 20, 139, 0x000000},
        {"held lane: note at 1.1 over the highlight", 0, 85, 0xff8080},
        {"measure line 1 across the panel", 5, 130, 0xC0C0C0},
        {"measure line 1 on a separator", 222, 130, 0xC0C0C0},
        {"measure line 1 stops at the panel", 223, 130, 0x000000},
        {"separator", 40, 300, 0x404040},
        {"between the panels: untouched", 500, 300, 0x000000},
        {"gauge: start", 4, 588, 0xC00000},
        {"gauge: 234 pixels", 237, 595, 0xC00000},
        {"gauge: window beyond", 238, 588, 0x000000},
        {"top bar", 0, 0, 0x4c4c4c},
        {"bottom bar", 0, 520, 0x494949},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(getpixel(video.screen, r.x, r.y), r.colour);
    }
}

// A gauge of the genre in the classic gauge's frame: the bar its share of
// 360 pixels, a groove gauge's border as a white line, the whole percent
// beside the frame; the rest of the frame as the classic one leaves it.
TEST_F(Field, ChosenGaugeInTheClassicFrame) {
    struct frame_case {
        const char* what;
        gauge_kind kind;
        double value;
        std::vector<std::pair<int, int>> bar_pixels;  // x and colour on row 592
    };
    const frame_case cases[] = {
        {"hard at 50 %: red to x 183", GAUGE_HARD, 50.0, {{4, 0xC00000}, {183, 0xC00000}, {184, 0x000000}}},
        {"normal at 20 %: blue to x 75, the border at 292", GAUGE_NORMAL, 20.0,
         {{4, 0x2050D0}, {75, 0x2050D0}, {76, 0x000000}, {292, 0xFFFFFF}, {293, 0xFFFFFF}, {294, 0x000000}}},
        {"normal at 80 %: red to the border", GAUGE_NORMAL, 80.0, {{291, 0xC00000}, {292, 0xFFFFFF}}},
    };
    fresh_play(SEVEN, 0);
    busy_frame();
    const std::vector<int> classic_place = pixels({368, 584, 40, 16});
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_play(SEVEN, 0);
        settings.opt_gauge = c.kind;
        gauges = {};
        gauges.value[c.kind] = c.value;
        busy_frame();
        for (const auto& [x, colour] : c.bar_pixels) EXPECT_EQ(getpixel(video.screen, x, 592), colour) << "x " << x;
        EXPECT_NE(pixels({368, 584, 40, 16}), classic_place);  // the whole percent beside the frame
    }
    settings.opt_gauge = -1;
}

TEST_F(Field, GoldenFrame) {
    busy_frame();
    std::ostringstream now;
    now << std::hex << frame_checksum(video.screen) << "\n";
    if (std::getenv("QUORVELLE_UPDATE_GOLDEN")) {
        std::ofstream(GOLDEN) << now.str();
        SDL_SaveBMP(video.screen, "play_frame.bmp");
        GTEST_SKIP() << "golden frame rewritten: " << GOLDEN;
    }
    std::ifstream in(GOLDEN);
    std::stringstream stored;
    stored << in.rdbuf();
    if (stored.str() != now.str()) SDL_SaveBMP(video.screen, "play_frame_actual.bmp");
    EXPECT_EQ(stored.str(), now.str())
        << "the frame differs from the golden one; see play_frame_actual.bmp and the comment "
           "at the top of this file";
}

TEST_F(Field, ScoreLinePiecesKeepTheirOwnText) {
    struct row {
        const char* what;
        int score, now, duration;
        double speed, bottom, bpm;
        score_line want;
    };
    const row rows[] = {
        {"fields at their printed widths", 123456, 75000, 125000, 2.5, 12.5, 150.0,
         {"SCORE 0123456", " 2.5x", "01:15 / 02:05", "@  12.5000", "BPM 150.00"}},
        {"wider fields", 123456789, 6000000, 7260000, 99.0, 123456.0, 123456.0,
         {"SCORE 123456789", "99.0x", "100:00 / 121:00", "@123456.0000", "BPM 123456.00"}},
        {"no duration", 0, 0, 0, 0.1, -1.0, 0.5,
         {"SCORE 0000000", " 0.1x", "00:00 / 00:00", "@  -1.0000", "BPM   0.50"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        grades.score = r.score;
        timeline.duration = r.duration;
        play_clock.targetspeed = r.speed;
        play_clock.bottom = r.bottom;
        play_clock.bpm = r.bpm;
        score_line t = score_line_text(r.now);
        EXPECT_EQ(t.score, r.want.score);
        EXPECT_EQ(t.speed, r.want.speed);
        EXPECT_EQ(t.times, r.want.times);
        EXPECT_EQ(t.position, r.want.position);
        EXPECT_EQ(t.tempo, r.want.tempo);
    }
}

TEST(FieldFigures, ProgressMarker) {
    struct row {
        const char* what;
        int tpanel1;
        int64_t elapsed;
        int duration, x;
    };
    const row rows[] = {
        {"start", 223, 0, 125000, 6},
        {"a tenth in", 223, 12500, 125000, 28},
        {"at the end", 223, 125000, 125000, 229},
        {"past the end", 223, 500000, 125000, 229},
        {"no duration", 223, 1000, 0, 229},
        {"no duration, at the start", 223, 0, 0, 6},
        {"before the start", 223, -5000, 125000, 6},
        {"hours of play: no overflow", 446, 20000000, 30000000, 303},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(progress_marker_x(r.tpanel1, r.elapsed, r.duration), r.x);
    }
}

TEST(FieldFigures, GaugeBar) {
    struct row {
        const char* what;
        int gauge, phase, length, colour;
    };
    const row rows[] = {
        {"full, on the beat", 512, 0, 360, 0xC00000},
        {"full, late in the beat: still the whole frame", 512, 39, 360, 0xC00000},
        {"high, late in the beat: the end retreats", 400, 39, 273, 0xC00000},
        {"clearing level", 150, 0, 117, 0xC00000},
        {"below it, on the beat: the pulse at its brightest", 149, 0, 116, 48 << 18},
        {"below it, late in the beat", 100, 30, 48, 18 << 18},
        {"empty", 0, 0, 5, 48 << 18},
        {"negative", -40, 10, 5, 38 << 18},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        gauge_bar bar = gauge_bar_for(r.gauge, r.phase);
        EXPECT_EQ(bar.length, r.length);
        EXPECT_EQ(bar.colour, r.colour);
    }
    EXPECT_EQ(gauge_phase(1.0, 0.0), 0);
    EXPECT_EQ(gauge_phase(1.0, 0.1), 16);
    EXPECT_EQ(gauge_phase(0.5, 0.3), 24);
    EXPECT_EQ(gauge_phase(1.0, 1e300), INT_MAX % 40); // saturates, never undefined
}

TEST_F(Field, GaugeIsClampedOnlyWhereItIsDrawn) {
    grades.gauge = 600;
    draw_play_field(NOW);
    EXPECT_EQ(grades.gauge, 512);
    EXPECT_EQ(getpixel(video.screen, 4 + 359, 590), 0xC00000); // 360 pixels: the whole window
    EXPECT_EQ(getpixel(video.screen, 4 + 360, 590), 0x404040); // the frame is left alone

    fresh_play(SEVEN, 0, "21a 22b 23a 24b 25a 28b 29a 26s");
    grades.gauge = 600;
    draw_play_field(NOW);
    EXPECT_EQ(grades.gauge, 600); // two panels: no gauge, no clamp
    fresh_play(SEVEN, 1);
    grades.gauge = 600;
    draw_play_field(NOW);
    EXPECT_EQ(grades.gauge, 600); // autoplay: likewise
}

TEST_F(Field, GradeLiftsIntoPlaceAndShowsTheCombo) {
    // The grade starts 20 rows high and settles 300 ms later.
    struct row {
        const char* what;
        int mode, left, combo; // left: ms until gradetime
        int lift;
        bool combo_text, auto_text;
    };
    const row rows[] = {
        {"fresh grade", 0, 700, 5, 20, true, false},
        {"settled", 0, 400, 5, 0, true, false},
        {"combo of 1: grade alone", 0, 300, 1, 0, false, false},
        {"autoplay", 1, 300, 9, 0, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh_play(SEVEN, r.mode);
        grades.grademode = GRADE_GREAT;
        grades.gradetime = NOW + r.left;
        grades.scombo = r.combo;
        draw_play_field(NOW);
        auto lit = [](int y0, int h) {
            for (int y = y0; y < y0 + h; ++y)
                for (int x = 0; x < layout.tpanel1; ++x) {
                    int c = getpixel(video.screen, x, y);
                    if (c != 0x000000 && c != 0x404040 && c != 0xC0C0C0) return true;
                }
            return false;
        };
        EXPECT_TRUE(lit(260 - r.lift, 32));
        EXPECT_FALSE(lit(260 - r.lift - 8, 8));
        EXPECT_EQ(lit(292 - r.lift, 10), r.combo_text); // below the grade's rows
        EXPECT_EQ(lit(304 - r.lift, 14), r.auto_text);  // below the combo's rows
    }
    // After gradetime nothing shows.
    fresh_play(SEVEN, 0);
    grades.gradetime = NOW;
    grades.scombo = 30;
    draw_play_field(NOW);
    EXPECT_EQ(pixels({0, 200, 223, 150}), [] {
        fresh_play(SEVEN, 0);
        draw_play_field(NOW);
        return pixels({0, 200, 223, 150});
    }());
}

TEST_F(Field, WideFieldsNeverWriteOverTheirNeighbours) {
    // Each case draws a frame with ordinary fields and one with a field far
    // wider than its place; outside that place the two frames agree.
    struct row {
        const char* what;
        const char* keys;
        void (*widen)();
        area outside; // must not change
    };
    const row rows[] = {
        {"combo in a narrow panel", "16s 11a", [] {
             grades.scombo = INT_MAX;
         }, {67, 30, 733, 490}},
        {"score of ten digits", SEVEN, [] { grades.score = INT_MAX; }, {0, 30, 800, 570}},
        {"speed beyond its corner", SEVEN, [] { play_clock.targetspeed = 123456.0; },
         {95, 520, 705, 80}},
        {"tempo out of all reason", SEVEN, [] { play_clock.bpm = 1e300; }, {0, 538, 800, 62}},
        {"position out of all reason", SEVEN, [] { play_clock.bottom = -1e300; },
         {0, 520, 800, 18}},
        {"times of a narrow panel", "16s 11a", [] { timeline.duration = INT_MAX; },
         {0, 520, 800, 28}}, // above the marker, which follows the duration
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh_play(r.keys, 0);
        grades.grademode = GRADE_COOL;
        grades.gradetime = NOW + 300;
        grades.scombo = 2;
        draw_play_field(NOW);
        std::vector<int> plain = pixels(r.outside);
        fresh_play(r.keys, 0);
        grades.grademode = GRADE_COOL;
        grades.gradetime = NOW + 300;
        grades.scombo = 2;
        r.widen();
        draw_play_field(NOW);
        EXPECT_EQ(pixels(r.outside), plain);
    }
}

TEST_F(Field, LanesThatDoNotFitAndFarPositionsDrawSafely) {
    // Every channel, 40 pixels wide, with a note in each lane: most lanes lie
    // beyond the screen's edge. The sanitizer build catches a stray write.
    std::string keys = every_channel('s', 0, KEY_CHANNELS);
    fresh_play(keys.c_str(), 0);
    for (int c = 0; c < KEY_CHANNELS; ++c) add_obj(c, c % 2 ? VISIBLE_NOTE : LN_START, 0, 0.5, 0);
    for (int c = 0; c < KEY_CHANNELS; c += 2) add_obj(c, LN_END, 0, 0.9, 0);
    grades.gradetime = NOW + 100;
    grades.scombo = 5;
    draw_play_field(NOW);
    EXPECT_EQ(getpixel(video.screen, 0, 325), 0xff8080);

    // A clock far out of range: nothing in view, no endless measure walk.
    play_clock.bottom = 1e300;
    play_clock.top = 1e300;
    play_clock.measure = INT_MAX;
    play_clock.playspeed = 1e-300;
    draw_play_field(NOW);
}

TEST_F(Field, PanelsShowGreyOnlyBetweenLanes) {
    // The panels are grey and every lane black over them, for any layout:
    // checked along one row against that plain rule.
    struct row {
        const char* what;
        std::string left, right;
    };
    const row rows[] = {
        {"7 keys", SEVEN, ""},
        {"14 keys", SEVEN, "21a 22b 23a 24b 25a 28b 29a 26s"},
        {"panels crossing", every_channel('q', 0, 20), every_channel('s', 20, 40)},
        {"one panel past the edge", every_channel('s', 0, 72), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh_play(r.left.c_str(), 0, r.right.empty() ? nullptr : r.right.c_str());
        draw_play_field(NOW);
        const int y = 100;
        for (int x = 0; x < 800; ++x) {
            bool panel = x < layout.tpanel1 || (layout.tpanel2 != 0 && x >= layout.tpanel2);
            bool lane = false;
            for (int c = 0; c < KEY_CHANNELS; ++c) {
                const key_kind_row* k = layout.tkey[static_cast<size_t>(c)];
                int left = layout.tkeyleft[static_cast<size_t>(c)];
                lane |= k && x >= left && x < left + k->width;
            }
            int want = lane ? 0x000000 : panel ? 0x404040 : getpixel(video.screen, x, y);
            ASSERT_EQ(getpixel(video.screen, x, y), want) << "x " << x;
        }
    }
}
