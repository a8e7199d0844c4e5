// The scroll settings: the speed a visible time gives at each base tempo, notes
// reaching the top of the uncovered lane that long before their time frame by
// frame, the covers on screen, the cover and duration keys with their repeat,
// the remembered settings, and the play clock's own time source.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/field.h"
#include "game/scroll.h"
#include "game/scroll_memory.h"
#include "gfx/font.h"
#include "gfx/layout.h"
#include "library/preferences.h"
#include "play_harness.h"
#include "scratch_dir.h"

namespace {

// The lane numbers used below are these channels less ten: 1 for 11, 2 for 12, and 6 for the
// scratch on 16.
constexpr const char* SEVEN = "16s 11a 12b 13a 14b 15a 18b 19a";

// Starts from an empty keyspec, so neither keys nor a preset name left by an earlier test remain.
void seven_keys() {
    keyspec = {};
    keyspec.nleftkeys = parse_key_spec(SEVEN, 0);
}

// A tempo change: at is a position in measures. make_chart casts bpm to int, so a fraction would
// be cut off.
struct tempo { double at, bpm; };

// A chart at bpm with tempo changes, STOPs and notes on lane 11 (channel 1).
void make_chart(double bpm, const std::vector<tempo>& tempos, const std::vector<double>& notes,
                const std::vector<double>& stops = {}) {
    harness::reset(bpm);
    seven_keys();
    for (const tempo& t : tempos) add_obj(BPM_CHANNEL, BPM_DIRECT, static_cast<int>(t.bpm), t.at, 0);
    // The 500 is the length of each STOP in milliseconds, the same for every position given.
    for (double s : stops) add_obj(STOP_CHANNEL, STOP_BY_MSEC, 500, s, 0);
    for (double n : notes) add_obj(1, VISIBLE_NOTE, 0, n, 0);
    // The sort must be stable: objects at one position keep the order they were added in, tempo
    // before STOP before note. With a tempo of 240 and a note both at 1, the tempo comes first,
    // which is what the row about a change on a note's own position relies on.
    std::stable_sort(chart.objs.begin(), chart.objs.end(),
                     [](const obj& a, const obj& b) { return a.time < b.time; });
}

}  // namespace

TEST(Scroll, SpeedFromVisibleTimeAndBaseTempo) {
    // One chart and one choice, with the base tempo and speed they must give. Positions are in
    // measures, duration in milliseconds, cover and lift in thousandths of the lane.
    struct row {
        const char* what;
        double initbpm;
        std::vector<tempo> tempos;
        std::vector<double> notes;
        std::vector<double> stops;
        int choice, duration, cover, lift;
        double base, speed;
    };
    // The speeds follow 1.25 * 240000 / (base * duration), times the uncovered share of the lane.
    // For 150 BPM and 500 ms that is 300000 / 75000 = 4.0, and a cover of 300 with a lift of 200
    // leaves half of it, 2.0. For the main tempo the notes are counted per tempo: in the second
    // row one note falls at 120 and three at 240, so 240 wins, while in the tie each tempo has one
    // note and the earlier 100 stands.
    const row rows[] = {
        {"one tempo", 150, {}, {1, 2}, {}, BASE_MAIN, 500, 0, 0, 150, 4.0},
        {"most notes at the doubled tempo", 120, {{1, 240}}, {0.5, 1.25, 1.5, 1.75}, {}, BASE_MAIN, 500, 0, 0, 240, 2.5},
        {"a change on a note's own position is in force at it", 120, {{1, 240}}, {0.5, 1, 1.5}, {}, BASE_MAIN, 500, 0, 0, 240, 2.5},
        {"the start tempo", 120, {{1, 240}}, {0.5, 1.25, 1.5}, {}, BASE_START, 1000, 0, 0, 120, 2.5},
        {"the highest tempo", 120, {{1, 240}, {2, 60}}, {0.5}, {}, BASE_MAX, 1000, 0, 0, 240, 1.25},
        {"the lowest tempo", 120, {{1, 240}, {2, 60}}, {0.5}, {}, BASE_MIN, 1000, 0, 0, 60, 5.0},
        {"a tie goes to the tempo reached first", 100, {{1, 200}}, {0.5, 1.5}, {}, BASE_MAIN, 1000, 0, 0, 100, 3.0},
        {"STOPs alone keep the start tempo", 150, {}, {0.5, 1.5, 2.5}, {0.25, 1.0, 2.0}, BASE_MAIN, 500, 0, 0, 150, 4.0},
        {"one note", 100, {{1, 200}}, {2}, {}, BASE_MAIN, 1000, 0, 0, 200, 1.5},
        {"no notes: the start tempo", 130, {{1, 260}}, {}, {}, BASE_MAIN, 1000, 0, 0, 130, 1.25 * 240 / 130},
        {"half covered: half the speed", 150, {}, {1}, {}, BASE_MAIN, 500, 500, 0, 150, 2.0},
        {"cover and lift add up", 150, {}, {1}, {}, BASE_MAIN, 500, 300, 200, 150, 2.0},
        {"all covered: the slowest speed", 150, {}, {1}, {}, BASE_MAIN, 500, 1000, 0, 150, MIN_SCROLL_SPEED},
        {"the shortest visible time", 150, {}, {1}, {}, BASE_MAIN, 100, 0, 0, 150, 20.0},
        {"no usable tempo: 120", 0, {}, {1}, {}, BASE_MAIN, 1000, 0, 0, 120, 2.5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        make_chart(r.initbpm, r.tempos, r.notes, r.stops);
        const double base = chart_base_bpm(r.choice);
        EXPECT_DOUBLE_EQ(base, r.base);
        EXPECT_NEAR(speed_for(r.duration, base, r.cover, r.lift), r.speed, 1e-12);
        // The way back: the visible time that speed shows.
        if (r.speed > MIN_SCROLL_SPEED) {
            // Left out for the slowest speed: there the lane is wholly covered and the speed is
            // the lower bound, so the 500 ms chosen cannot be worked back from it.
            EXPECT_NEAR(visible_ms(r.speed, base, r.cover, r.lift), r.duration, 1e-9);
        }
    }
    // The green number is three fifths of the visible milliseconds, rounded down: 1001 gives 600.6
    // and so 600.
    EXPECT_EQ(green_number(500), 300);
    EXPECT_EQ(green_number(1001), 600);
}

namespace {

// Plays frame by frame from tick 0 with the scroll chosen; returns the first
// frame tick at which the note at position p shows (its top at or below the
// top of the uncovered lane), checking every frame's row against the row the
// visible time gives.
int first_shown_tick(const scroll_settings& s, double p, int note_tick, double rows_per_ms) {
    start_scroll(s);
    harness::start();
    // The uncovered lane runs from edge to line. A cover of 300 takes 150 of its 500 rows and puts
    // edge at 175; a lift of 100 takes 50 and puts line at 475. The hidden cover enters neither,
    // since it does not change when a note first shows at the top.
    const int edge = 25 + rows_of(s.lane_cover), line = 525 - rows_of(s.lift);
    // Stays -1 if the note has not shown by its own time, which then fails the caller's lower
    // bound.
    int shown = -1;
    for (int t = 0; t < note_tick; t += harness::frame_ms) {
        harness::frame_at(t);
        const int row = note_row(p);
        // Within a frame (a tempo change takes effect from the frame after it).
        const double within = 1.0 + rows_per_ms * harness::frame_ms;
        // Rows far above the lane are not compared. In the case with a tempo change the note is
        // still up there while the old tempo runs, and the one rows_per_ms given holds for the new
        // tempo.
        if (row >= LANE_TOP - 20) {
            // Counted back from the line: a note with 100 ms to go at 0.6 rows per ms belongs 60
            // rows above it.
            EXPECT_NEAR(row, line - rows_per_ms * (note_tick - t), within) << "tick " << t;
        }
        // The first frame that qualifies is kept; later ones find shown already set.
        if (shown < 0 && row >= edge) shown = t;
    }
    return shown;
}

}  // namespace

TEST(Scroll, NotesReachTheUncoveredTopTheVisibleTimeBeforeTheirTime) {
    // note_tick is when the note is due, and visible is how long before that it must appear, which
    // differs from the chosen duration once the tempo has changed.
    struct row {
        const char* what;
        scroll_settings s;
        double bpm_at_4;  // 0: no change
        int note_tick, visible;
    };
    // At 150 BPM a measure lasts 1600 ms; the note lies at measure 8.
    const row rows[] = {
        {"no cover", {500, BASE_MAIN, 0, 0, 0}, 0, 12800, 500},
        {"cover, lift and hidden", {500, BASE_MAIN, 300, 100, 200}, 0, 12800, 500},
        {"a long visible time", {1800, BASE_MAIN, 150, 0, 0}, 0, 12800, 1800},
        // Floating: the speed stays as it started, so the tempo doubled at
        // measure 4 (the base being the start) halves the time shown.
        {"a doubled tempo halves it", {500, BASE_START, 300, 0, 0}, 300, 6400 + 3200, 250},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // With a change to 300 BPM at measure 4, the first four measures take 4 * 1600 = 6400 ms
        // and the four up to the note 4 * 800 = 3200 ms, hence the note tick in the last row.
        make_chart(150, r.bpm_at_4 > 0 ? std::vector<tempo>{{4, r.bpm_at_4}} : std::vector<tempo>{}, {8});
        harness::frame_ms = 4;
        const double share = uncovered_share(r.s.lane_cover, r.s.lift);
        // The uncovered rows are crossed in the visible time. With cover 300 and lift 100 that is
        // 300 rows in 500 ms, or 0.6 rows per ms.
        const double rows_per_ms = LANE_SPAN * share / r.visible;
        const int shown = first_shown_tick(r.s, 8.0, r.note_tick, rows_per_ms);
        // Frames are 4 ms apart, so the first sight may be off by one frame either way: for a note
        // due at 12800 with 500 ms visible, from 12296 up to but not including 12304.
        EXPECT_GE(shown, r.note_tick - r.visible - harness::frame_ms);
        EXPECT_LT(shown, r.note_tick - r.visible + harness::frame_ms);
        // Read after the whole run, so in the last case it also shows that the tempo change at
        // measure 4 left the speed as it was at the start.
        EXPECT_DOUBLE_EQ(play_clock.playspeed,
                         speed_for(r.s.duration_ms, chart_base_bpm(r.s.base_bpm), r.s.lane_cover, r.s.lift));
    }
}

namespace {

// Draws single frames on a real SDL screen and reads the pixels back. No play is started: the
// clock fields the drawing needs are set by hand to a standstill at 150 BPM and speed 1. One
// measure is then 400 rows, so a note at position p has its top at row 525 - 400 * p.
struct covers_fixture : testing::Test {
    void SetUp() override {
        // A failure here skips the test body, but googletest still runs TearDown.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        harness::reset(150);
        init_video();
        prepare_font();
        seven_keys();
        layout_play_field();
        field_draw = {};
        timeline.duration = 125000;
        play_clock.bpm = 150.0;
        play_clock.playspeed = play_clock.targetspeed = 1.0;
        play_clock.startshorten = 1.0;
        play_clock.top = top_of_play_area(0.0, 0, 1.0);
        play_clock.now = 10000;
    }
    void TearDown() override {
        // The sprite may be null when SetUp stopped early. It is freed while the video subsystem
        // is still up, and layout and video are then cleared so that the next test finds no
        // pointers to surfaces that are gone.
        if (layout.sprite) SDL_FreeSurface(layout.sprite);
        layout = {};
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video = {};
        scroll = {};
        harness::reset();
    }
    // Draws one frame with the settings s and returns its pixels row by row, so that (x, y) is at
    // y * SCREEN_W + x. The picture also stays on video.screen, where the tests sample it, and
    // scroll keeps s, which note_row and line_row then work with.
    static std::vector<int> frame(const scroll_settings& s) {
        scroll = {};
        scroll.chosen = s;
        // Set by hand because start_scroll, which the other tests go through, is not called here.
        scroll.base = 150;
        field_draw = {};
        draw_play_field(10000);
        std::vector<int> px;
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) px.push_back(getpixel(video.screen, x, y));
        return px;
    }
};

bool in_lane(int x) {
    // A channel without a lane has a null entry in tkey and is passed over. The left column of a
    // lane counts as inside, the column at left plus width does not.
    for (int c = 0; c < KEY_CHANNELS; ++c)
        if (const key_kind_row* k = layout.tkey[static_cast<size_t>(c)])
            if (x >= layout.tkeyleft[static_cast<size_t>(c)] && x < layout.tkeyleft[static_cast<size_t>(c)] + k->width)
                return true;
    return false;
}

}  // namespace

TEST_F(covers_fixture, CoversLieOverTheLanesOnlyAndHideTheNotesUnderThem) {
    // Notes at 0.9 (row 165, under a cover of 300: rows up to 175), at 0.5
    // (row 325, uncovered) and at 0.05 (row 505, under the hidden cover).
    add_obj(1, VISIBLE_NOTE, 0, 0.9, 0);
    add_obj(2, VISIBLE_NOTE, 0, 0.5, 0);
    add_obj(3, VISIBLE_NOTE, 0, 0.05, 0);
    // Drawn before the covered frame: the getpixel calls below read the screen and need the
    // covered picture to be the last one on it.
    const std::vector<int> bare = frame({});
    const scroll_settings s{0, BASE_MAIN, 300, 0, 100};
    const std::vector<int> covered = frame(s);
    const int cover_colour = getpixel(video.screen, layout.tkeyleft[1] + 1, LANE_TOP + 1);
    EXPECT_LT((cover_colour >> 16 & 0xFF) + (cover_colour >> 8 & 0xFF) + (cover_colour & 0xFF), 3 * 0x30)
        << "a dark cover";
    // A cover of 300 fills rows 25 to 174, so 174 is its last row, where the edge lies.
    const int edge = getpixel(video.screen, layout.tkeyleft[1] + 1, 174);
    EXPECT_NE(edge, cover_colour) << "a thin edge";
    EXPECT_EQ(getpixel(video.screen, layout.tkeyleft[1] + 1, 173), cover_colour) << "one row thin";
    int changed_outside = 0, changed_uncovered = 0;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            const size_t i = static_cast<size_t>(y * SCREEN_W + x);
            // The upper cover ends before row 175. The hidden cover of 100 takes 50 rows up from
            // 530, so it begins at 480, and the lane's bottom cuts it off.
            const bool under = in_lane(x) && ((y >= LANE_TOP && y < 175) || (y >= 480 && y < 530 && y < LANE_BOTTOM));
            if (under) {
                // Just two colours are allowed under the covers, so a note showing through at any
                // pixel fails.
                EXPECT_TRUE(covered[i] == cover_colour || covered[i] == edge) << x << "," << y;
            } else if (covered[i] != bare[i]) {
                (in_lane(x) ? changed_uncovered : changed_outside)++;
            }
        }
    EXPECT_EQ(changed_outside, 0) << "panels, bars and the rest untouched";
    EXPECT_EQ(changed_uncovered, 0) << "the uncovered lane as without covers";
    // The notes under the covers drew in the bare frame.
    EXPECT_NE(bare[static_cast<size_t>(165 * SCREEN_W + layout.tkeyleft[1] + 1)], cover_colour);
    // Row 506 lies inside the note whose top is at 505. It must differ between the two frames, or
    // the check of the hidden cover would pass with no note there to hide.
    EXPECT_NE(bare[static_cast<size_t>(506 * SCREEN_W + layout.tkeyleft[3] + 1)],
              covered[static_cast<size_t>(506 * SCREEN_W + layout.tkeyleft[3] + 1)]);
}

TEST_F(covers_fixture, LiftRaisesTheLineAndCoversBelowIt) {
    add_obj(1, VISIBLE_NOTE, 0, 0.5, 0);
    frame({});
    // Taken while the scroll set by the first frame is in force, since the second frame replaces
    // it.
    const int bare_row = note_row(0.5);
    frame({0, BASE_MAIN, 0, 200, 0});
    // A lift of 200 is 100 rows, so the note's top moves from row 325 to 225.
    EXPECT_EQ(note_row(0.5), bare_row - 100);
    // A measure line is counted from 530, the bottom of a note lying on the line, not from its top
    // at 525: less the 100 rows of lift and 400 for one measure, it is at row 30.
    EXPECT_EQ(line_row(1.0), 530 - 100 - 400);
    const int cover_colour = getpixel(video.screen, layout.tkeyleft[1] + 1, 500);
    // Another lane further down has the same colour, so the cover below the raised line spans
    // lanes and rows alike.
    EXPECT_EQ(getpixel(video.screen, layout.tkeyleft[2] + 1, 519), cover_colour);
    EXPECT_NE(getpixel(video.screen, layout.tkeyleft[1] + 1, 430), cover_colour) << "the edge on the line";
}

TEST_F(covers_fixture, WhiteAndGreenNumbersShowForASecondAfterAChange) {
    // Draws at tick 10000 with the numbers due to vanish at shown_until, and counts white and
    // green pixels left of the panel in the 40 rows below the cover's edge at 175: white in the
    // upper 20, green in the lower 20.
    auto frame_at_tick = [](int shown_until) {
        scroll = {};
        scroll.chosen = {500, BASE_MAIN, 300, 0, 0};
        scroll.base = 150;
        scroll.shown_until = shown_until;
        field_draw = {};
        draw_play_field(10000);
        int white = 0, green = 0;
        for (int y = 175; y < 215; ++y)
            for (int x = 0; x < layout.tpanel1; ++x) {
                const int c = getpixel(video.screen, x, y);
                const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
                // White means three equal channels above 0x70, so dim greys do not count; green
                // means that its channel is more than twice each of the others.
                white += r > 0x70 && r == g && g == b && y < 195;
                green += g > 0x70 && r < g / 2 && b < g / 2 && y >= 195;
            }
        return std::make_pair(white, green);
    };
    const auto shown = frame_at_tick(10001);  // the last tick of the second after a change
    EXPECT_GT(shown.first, 20) << "the white number";
    EXPECT_GT(shown.second, 20) << "the green number";
    // The end is exclusive: at the very tick of shown_until the numbers are already gone.
    const auto gone = frame_at_tick(10000);
    EXPECT_EQ(gone.first, 0);
    EXPECT_EQ(gone.second, 0);
}

namespace {

// Hands ticks straight to the scroll's key functions or runs 10 ms frames. The single note at
// measure 40 is due at 64 s, far beyond the ticks used here, so it plays no part.
struct keys_fixture : testing::Test {
    void SetUp() override {
        make_chart(150, {}, {40});
        harness::frame_ms = 10;
    }
    // Clears the chosen settings and any key still held, so that neither reaches the next test.
    void TearDown() override { scroll = {}; }
    static void start(const scroll_settings& s) {
        start_scroll(s);
        harness::start();
    }
};

}  // namespace

TEST_F(keys_fixture, CoverAndDurationKeysStepByOneTappedAndTenHeld) {
    start({500, BASE_MAIN, 400, 0, 0});
    EXPECT_TRUE(take_scroll_action(COVER_DOWN, 1, false, 1000));
    EXPECT_EQ(scroll.chosen.lane_cover, 401);
    EXPECT_TRUE(take_scroll_action(COVER_DOWN, 0, false, 1100));
    // The second runs from the press at 1000; the release at 1100 does not lengthen it.
    EXPECT_TRUE(scroll_numbers_shown(1999));
    EXPECT_FALSE(scroll_numbers_shown(2000));
    // Held from 2000 to 3000: 1, then 10 every 50 ms from 2500 (11 steps).
    take_scroll_action(COVER_UP, 1, false, 2000);
    for (int t = 2000; t <= 3000; t += 10) repeat_scroll_keys(t);
    take_scroll_action(COVER_UP, 0, false, 3000);
    // Half a second more of calls after the release must add no step.
    for (int t = 3000; t <= 3500; t += 10) repeat_scroll_keys(t);
    EXPECT_EQ(scroll.chosen.lane_cover, 401 - 1 - 11 * 10);
    // The speed follows the cover, the duration stays.
    EXPECT_DOUBLE_EQ(play_clock.targetspeed, speed_for(500, 150, scroll.chosen.lane_cover, 0));
    // Moving the cover from 400 to 290 changes the speed and not the duration: the notes cross a
    // longer uncovered lane in the same 500 ms.
    EXPECT_EQ(scroll.chosen.duration_ms, 500);
    take_scroll_action(DURATION_SHORTER, 1, false, 4000);
    take_scroll_action(DURATION_SHORTER, 0, false, 4010);
    take_scroll_action(DURATION_LONGER, 1, false, 5000);
    for (int t = 5000; t <= 5600; t += 10) repeat_scroll_keys(t);  // 1 + 3 x 10
    EXPECT_EQ(scroll.chosen.duration_ms, 499 + 31);
    take_scroll_action(DURATION_LONGER, 0, false, 5600);
    // Bounds: the cover 0..1000, the duration 100..5000.
    move_cover(-5000, 6000);
    EXPECT_EQ(scroll.chosen.lane_cover, 0);
    change_duration(99999, 6000);
    EXPECT_EQ(scroll.chosen.duration_ms, MAX_DURATION_MS);
    change_duration(-99999, 6000);
    EXPECT_EQ(scroll.chosen.duration_ms, MIN_DURATION_MS);
    // False tells the caller that the action was not taken and is still to be handled elsewhere.
    EXPECT_FALSE(take_scroll_action(1, 1, false, 6000)) << "a lane key is not the scroll's";
}

TEST_F(keys_fixture, SpeedKeysChangeTheVisibleTimeOnlyWhenOneIsChosen) {
    // Default settings have a duration of 0, meaning that no visible time is chosen, so the speed
    // keys are refused here.
    start({});
    EXPECT_FALSE(take_scroll_action(SPEED_UP, 1, false, 1000)) << "the speed table's, as before";
    start({800, BASE_MAIN, 0, 0, 0});
    EXPECT_TRUE(take_scroll_action(SPEED_DOWN, 1, false, 1000));
    take_scroll_action(SPEED_DOWN, 0, false, 1010);
    // Slower means visible for longer, so SPEED_DOWN adds a millisecond and SPEED_UP takes one
    // away.
    EXPECT_EQ(scroll.chosen.duration_ms, 801);
    take_scroll_action(SPEED_UP, 1, false, 2000);
    // Ends at 2520, so just one repeat falls due, at 2500: one for the press and ten for the
    // repeat.
    for (int t = 2000; t <= 2520; t += 10) repeat_scroll_keys(t);
    EXPECT_EQ(scroll.chosen.duration_ms, 801 - 1 - 10);
    // The refused press at the top and the repeat while held give no beep.
    EXPECT_EQ(harness::beeps, 2) << "a beep a press, as the speed keys give";
}

TEST_F(keys_fixture, StartButtonAndScratchMoveTheCoverInPlay) {
    bindings.keymap[SDLK_PAGEUP] = COVER_UP;
    // Both tables are sized first so that button 9 and axis 3 have an entry.
    bindings.joybmap.assign(10, NO_ACTION);
    bindings.joyamap.assign(4, NO_ACTION);
    bindings.joybmap[9] = START_BUTTON;
    bindings.joyamap[3] = 6;  // the scratch, channel 16
    start({0, BASE_MAIN, 500, 0, 0});
    auto button = [](Uint8 type) {
        SDL_Event e{};
        e.type = type;
        e.jbutton.type = type;
        e.jbutton.button = 9;
        return e;
    };
    auto axis = [](Sint16 value) {
        SDL_Event e{};
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.axis = 3;
        e.jaxis.value = value;
        return e;
    };
    using harness::timed_events;
    // The events fall between the 10 ms frames, and each is taken up by the next frame_at.
    timed_events.push_back({95, harness::key_event(SDL_KEYDOWN, SDLK_PAGEUP)});  // up: 1
    timed_events.push_back({98, harness::key_event(SDL_KEYUP, SDLK_PAGEUP)});
    timed_events.push_back({105, button(SDL_JOYBUTTONDOWN)});
    timed_events.push_back({115, axis(20000)});   // down: 1
    timed_events.push_back({125, axis(30000)});   // turned on: 1 more
    timed_events.push_back({135, axis(0)});
    timed_events.push_back({145, axis(-20000)});  // up, held 0.6 s: 1 + 2 x 10
    timed_events.push_back({745, axis(0)});
    timed_events.push_back({755, button(SDL_JOYBUTTONUP)});
    timed_events.push_back({765, axis(20000)});   // the start released: the scratch again
    timed_events.push_back({775, axis(0)});
    for (int t = 0; t < 1000; t += 10) harness::frame_at(t);
    // 500 less 1 for the key is 499, the two steps down give 501, and the turn up takes 21: one at
    // once, then ten at each of the two repeats that fall due before the axis returns at 745.
    EXPECT_EQ(scroll.chosen.lane_cover, 500 - 1 + 2 - 21);
    // Turns made while the start button is held move the cover and must not reach the lane as
    // presses.
    EXPECT_EQ(harness::presses, std::vector<int>{6}) << "only the last turn pressed the lane";
    // Turned down alone: 2 steps.
    harness::timed_events.push_back({1005, button(SDL_JOYBUTTONDOWN)});
    // The same axis value comes twice, and each report counts as a step while the start button is
    // held.
    harness::timed_events.push_back({1015, axis(20000)});
    harness::timed_events.push_back({1025, axis(20000)});
    harness::timed_events.push_back({1035, axis(0)});
    for (int t = 1000; t < 1100; t += 10) harness::frame_at(t);
    EXPECT_EQ(scroll.chosen.lane_cover, 480 + 2);
}

namespace {

// Points the settings store at a folder of the test's own. scratch must be declared before dir,
// which is initialised from it.
struct memory_fixture : testing::Test {
    scratch_dir scratch{"scroll"};
    std::string dir = scratch.str();
    void SetUp() override {
        setenv("QUORVELLE_DATA_DIR", dir.c_str(), 1);
        // Closes a store that an earlier test may have left open, so that the next use opens the
        // one in the new folder.
        close_prefs();
        settings = {};
        keyspec = {};
    }
    void TearDown() override {
        // Runs before scratch is destroyed, so the store is closed by the time its folder is
        // removed.
        close_prefs();
        settings = {};
        scroll = {};
        scroll_memory = {};
    }
    // Looks for the file itself rather than asking the store, which could create it.
    bool prefs_file() const { return ::access((dir + "/prefs.db").c_str(), F_OK) == 0; }
};

}  // namespace

TEST_F(memory_fixture, SettingsAreKeptPerKeyLayoutAndOptionsGoOverThem) {
    keyspec.preset = "7";
    choose_scroll();
    EXPECT_EQ(scroll.chosen, scroll_settings{});
    keep_scroll_choice();
    EXPECT_FALSE(prefs_file()) << "nothing chosen, nothing written";

    settings.duration_ms = 650;
    settings.lane_cover = 250;
    choose_scroll();
    // The cover moved in play is what gets kept: 260, not the 250 given as an option.
    move_cover(10, 0);
    keep_scroll_choice();
    ASSERT_TRUE(prefs_file());
    EXPECT_EQ(remembered_scroll("7"), (scroll_settings{650, BASE_MAIN, 260, 0, 0}));
    EXPECT_EQ(remembered_scroll("14"), scroll_settings{}) << "another layout keeps its own";

    // Stands for a later start without options, where everything comes from what was kept.
    settings = {};
    choose_scroll();
    EXPECT_EQ(scroll.chosen, (scroll_settings{650, BASE_MAIN, 260, 0, 0})) << "used when no option is given";
    // An option replaces its own field alone: lift and base tempo change, while the remembered 650
    // and 260 stay.
    settings.lift = 100;
    settings.base_bpm = "min";
    EXPECT_EQ(with_scroll_options(remembered_scroll("7")), (scroll_settings{650, BASE_MIN, 260, 100, 0}));
    settings = {};
    // The remembered 650 ms must give way, as a visible time would set the speed itself.
    settings.speed_given = true;  // a speed on the command line: the speed keys' way
    EXPECT_EQ(with_scroll_options(remembered_scroll("7")).duration_ms, 0);

    keyspec.preset.reset();
    EXPECT_EQ(scroll_layout_name(), "custom");
}

TEST_F(memory_fixture, BadRememberedValuesGiveTheDefaultsWithOneWarning) {
    // Two bad values, one out of range and one not a number, beside two good ones: each bad one
    // falls back to its default of 0 and the good ones are still used.
    ASSERT_TRUE(pref_set("scroll.7.duration", "99999"));
    ASSERT_TRUE(pref_set("scroll.7.lane_cover", "abc"));
    ASSERT_TRUE(pref_set("scroll.7.base_bpm", "max"));
    ASSERT_TRUE(pref_set("scroll.7.hidden", "300"));
    testing::internal::CaptureStderr();
    const scroll_settings s = remembered_scroll("7");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, (scroll_settings{0, BASE_MAX, 0, 0, 300}));
    EXPECT_NE(err.find("scroll.7.duration"), std::string::npos) << err;
    // The bad cover is passed over in silence because the duration has already been warned about.
    EXPECT_EQ(err.find("lane_cover"), std::string::npos) << "one warning: " << err;

    // A damaged settings file: moved aside by the settings store, defaults used.
    close_prefs();
    // Overwritten while the store is closed, so the next read has to open the damaged file.
    std::ofstream(dir + "/prefs.db", std::ios::trunc) << std::string(4096, 'x');
    testing::internal::CaptureStderr();
    EXPECT_EQ(remembered_scroll("7"), scroll_settings{});
    const std::string damaged = testing::internal::GetCapturedStderr();
    EXPECT_NE(damaged.find("damaged"), std::string::npos) << damaged;
}

TEST(PlayClock, StepsOfTheWallClockDoNotMoveTheChartPosition) {
    struct fake_clocks { int64_t monotonic_ns = 5'000'000'000, wall_ns = 1'700'000'000'000'000'000; };
    // Static, so that the lambda below can reach it without a capture; the assignment after it
    // resets the values if the test runs more than once.
    static fake_clocks clocks;
    clocks = {};
    // Takes the place of clock_gettime with the same arguments, and returns 0 for success as it
    // does. The nanoseconds are split into whole seconds and the rest.
    read_clock = [](clockid_t id, timespec* t) {
        const int64_t ns = id == CLOCK_MONOTONIC ? clocks.monotonic_ns : clocks.wall_ns;
        t->tv_sec = static_cast<time_t>(ns / 1000000000);
        t->tv_nsec = static_cast<long>(ns % 1000000000);
        return 0;
    };
    make_chart(120, {}, {100});
    get_ticks = monotonic_ticks;
    tick_source = {};
    // Started once the fake clocks are in place, so that the starting tick and the later ones come
    // from the same source.
    harness::start();
    std::vector<double> positions;
    for (int frame = 0; frame < 40; ++frame) {
        clocks.monotonic_ns += 10'000'000;                            // 10 ms a frame
        if (frame == 10) clocks.wall_ns += 3600LL * 1'000'000'000;    // a step of an hour forward
        if (frame == 20) clocks.wall_ns -= 7200LL * 1'000'000'000;    // and two hours back
        tick_clock();
        positions.push_back(play_clock.bottom);
    }
    // Both are globals that other tests run on, so they are put back as soon as the frames are
    // done.
    read_clock = clock_gettime;
    get_ticks = [] { return harness::now; };
    // 10 ms at 120 BPM: 1/200 of a measure a frame, every frame.
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_NEAR(positions[i] - positions[i - 1], 10.0 * 120 / 240000, 1e-12) << "frame " << i;
    // The differences above begin with the second frame; this total of 0.2 measures also catches
    // an error in the first.
    EXPECT_NEAR(positions.back(), 40 * 10.0 * 120 / 240000, 1e-12);
}
