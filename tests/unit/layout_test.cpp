// The play-field layout: lane positions, panels and the BGA corner per key
// specification, the sprite sheet's pixels, and layouts whose lanes do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL.h>

#include "chart/keyspec.h"
#include "gfx/layout.h"
#include "gfx/video.h"
#include "lane_specs.h"
#include "shell/options.h"

namespace {

// Feeds key specifications through the layout code and compares lane positions, panel edges and
// single pixels with worked-out values. use_keys() fills keyspec, lay_out_lanes() turns that into
// positions in layout, and draw_sprite_sheet() paints layout.sprite from them; layout_play_field()
// also puts the first screen on video.screen. The order matters, as each step reads globals that
// the one before it filled. The fixture brings up SDL video for each test, and fresh() releases
// the sheet between layouts.
class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        settings = {};
        // Set after the reset, which would otherwise wipe it, and before init_video() sets up the
        // video.
        settings.opt_fullscreen = 0;
        init_video();
        fresh();
    }
    void TearDown() override {
        // The sheet is freed while SDL video is still up; video is cleared only after the
        // shutdown, so the next test starts without old pointers.
        fresh();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video = {};
        settings = {};
    }
    static void fresh() {
        // layout holds a plain pointer to the sheet, so clearing it first would leak the surface.
        // Pointers to the sheet taken earlier are invalid after this call.
        if (layout.sprite) SDL_FreeSurface(layout.sprite);
        layout = {};
        keyspec = {};
    }
    // Parses the specifications as the key selection does; a right side with
    // one_panel merges into the left panel (#PLAYER 1).
    static void use_keys(const char* left, const char* right, bool one_panel = false) {
        fresh();
        keyspec.nleftkeys = parse_key_spec(left, 0);
        ASSERT_GT(keyspec.nleftkeys, 0);
        if (right) {
            // Right lanes are appended after the left ones, so the result is the end of the whole
            // list, not the size of the right side. Seven keys plus scratch on both sides give 8
            // and 16; one_panel then raises the left end to 16 as well.
            keyspec.nrightkeys = parse_key_spec(right, keyspec.nleftkeys);
            ASSERT_GT(keyspec.nrightkeys, 0);
            if (one_panel) keyspec.nleftkeys = keyspec.nrightkeys;
        }
    }
    static std::vector<int> lane_lefts() {
        std::vector<int> xs;
        // Runs to the larger of the two ends: nrightkeys is 0 without a right side and otherwise
        // already covers the left lanes.
        for (int i = 0; i < keyspec.nrightkeys || i < keyspec.nleftkeys; ++i)
            xs.push_back(layout.tkeyleft[static_cast<size_t>(keyspec.keyorder[static_cast<size_t>(i)])]);
        return xs;
    }
};

constexpr const char* SEVEN = "16s 11a 12b 13a 14b 15a 18b 19a";
constexpr const char* SEVEN_RIGHT = "21a 22b 23a 24b 25a 28b 29a 26s";

} // namespace

TEST_F(Layout, LanesPanelsAndBga) {
    struct row {
        const char* what;
        const char* left;
        const char* right;
        bool one_panel;
        std::vector<int> lefts; // per lane, in specification order
        int tpanel1, tpanel2, tbgax;
    };
    // Each lane takes its width plus one pixel: 40 + 1 for kind s, 25 + 1 for a and b, 30 + 1 for
    // the buttons. Seven keys and a scratch give 41 + 7 * 26 = 223, and the right panel starts at
    // 800 - 223 = 577. tbgax is the middle of the free space less 128, rounded down: (223 + 800) /
    // 2 - 128 = 383, or (223 + 577) / 2 - 128 = 272 between two panels.
    const row rows[] = {
        {"7-key single play", SEVEN, nullptr, false,
         {0, 41, 67, 93, 119, 145, 171, 197}, 223, 0, 383},
        {"14-key double play", SEVEN, SEVEN_RIGHT, false,
         {0, 41, 67, 93, 119, 145, 171, 197, 578, 604, 630, 656, 682, 708, 734, 760}, 223, 577, 272},
        {"14 keys in one panel (#PLAYER 1)", SEVEN, SEVEN_RIGHT, true,
         {0, 41, 67, 93, 119, 145, 171, 197, 223, 249, 275, 301, 327, 353, 379, 405}, 446, 0, 495},
        {"9 buttons", "11q 12w 13e 14r 15t 22r 23e 24w 25q", nullptr, false,
         {0, 31, 62, 93, 124, 155, 186, 217, 248}, 279, 0, 411},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        use_keys(r.left, r.right, r.one_panel);
        lay_out_lanes();
        EXPECT_EQ(lane_lefts(), r.lefts);
        EXPECT_EQ(layout.tpanel1, r.tpanel1);
        EXPECT_EQ(layout.tpanel2, r.tpanel2);
        EXPECT_EQ(layout.tbgax, r.tbgax);
        EXPECT_EQ(layout.tbgay, 172);
        int lanes = 0;
        for (int c = 0; c < KEY_CHANNELS; ++c) {
            // Channels without a lane must stay null, and the others must point into tkeykinds
            // itself, not at a copy. The count afterwards catches a lane that was lost or added.
            const key_kind_row* k = layout.tkey[static_cast<size_t>(c)];
            int kind = keyspec.keykind[static_cast<size_t>(c)];
            if (kind == 0) {
                EXPECT_EQ(k, nullptr) << "channel " << c;
            } else {
                EXPECT_EQ(k, &tkeykinds[static_cast<size_t>(kind)]) << "channel " << c;
                ++lanes;
            }
        }
        EXPECT_EQ(lanes, static_cast<int>(r.lefts.size()));
    }
    // The right panel's last lane ends at the screen's edge.
    use_keys(SEVEN, SEVEN_RIGHT);
    lay_out_lanes();
    // The scratch starts at 760 and is 40 wide.
    EXPECT_EQ(layout.tkeyleft[static_cast<size_t>(keyspec.keyorder[15])] + 40, 800);
}

TEST_F(Layout, SpriteSheetPixels) {
    use_keys(SEVEN, nullptr);
    settings.opt_mode = 0;
    layout_play_field();
    SDL_Surface* s = layout.sprite;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 1200);
    EXPECT_EQ(s->h, 600);
    struct row {
        const char* what;
        int x, y, colour;
    };
    // Columns from 800 on hold the note images; the bars lie to the left of them. With tpanel1 at
    // 223 the window normally starts at 223 + 20 = 243, but in the rounded corner at row 29 it
    // already starts at 223 + 7 = 230.
    const row rows[] = {
        {"kind a note, left column", 825, 0, 0x808080},
        {"kind a note, right column", 849, 599, 0x808080},
        {"kind a note, middle column", 837, 300, 0xbdbdbd},
        {"kind s note, left column", 1120, 10, 0xff8080},
        {"25-pixel mine, left column", 800, 0, 0xc00000},
        {"25-pixel mine, right column", 824, 599, 0xc00000},
        {"25-pixel mine, middle column", 812, 300, 0x630000},
        {"kind b highlight, first row", 75, 140, 0x000000},
        {"kind b highlight, last row", 99, 519, 0x303060},
        {"top bar (0, 0)", 0, 0, 0x4c4c4c},
        {"bottom bar (0, 520)", 0, 520, 0x494949},
        {"top window, first column", 243, 0, 0x000000},
        {"bottom window, last column", 799, 599, 0x000000},
        {"rounded corner, row 10: window 20 beyond the panel", 243, 10, 0x000000},
        {"rounded corner, row 29: window 7 beyond the panel", 230, 29, 0x000000},
        {"rounded corner, row 520: window 7 beyond the panel", 230, 520, 0x000000},
        {"gauge frame", 0, 584, 0x404040},
        {"gauge window", 4, 588, 0x000000},
        {"gauge window, last pixel", 363, 595, 0x000000},
        {"progress track, start", 10, 564, 0x404040},
        {"progress track, end", 232, 564, 0x404040},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(getpixel(s, r.x, r.y), r.colour);
    }
    // Just outside the window and the corner cuts the bands go on.
    for (auto [x, y] : {std::pair{242, 10}, std::pair{229, 29}, std::pair{229, 520},
                        std::pair{233, 564}}) {
        SCOPED_TRACE(testing::Message() << "band at " << x << ", " << y);
        EXPECT_NE(getpixel(s, x, y), 0x000000);
        EXPECT_NE(getpixel(s, x, y), 0x404040);
    }
    // The first screen: the bars over black.
    SDL_Surface* screen = video.screen;
    EXPECT_EQ(getpixel(screen, 0, 0), 0x4c4c4c);
    EXPECT_EQ(getpixel(screen, 0, 520), 0x494949);
    EXPECT_EQ(getpixel(screen, 400, 300), 0x000000);

    // The top bar's lightest band, where a wide panel leaves it uncovered.
    use_keys(SEVEN, SEVEN_RIGHT, true);
    layout_play_field();
    EXPECT_EQ(getpixel(layout.sprite, 334, 0), 0xd4d4d4);
}

TEST_F(Layout, GaugeFrameOnlyInSinglePanelPlay) {
    struct row {
        const char* what;
        int mode;
        const char* right;
        bool frame;
    };
    const row rows[] = {
        {"play, one panel", 0, nullptr, true},
        {"autoplay, one panel", 1, nullptr, false},
        {"play, two panels", 0, SEVEN_RIGHT, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        use_keys(SEVEN, r.right);
        settings.opt_mode = r.mode;
        // Positions come first, because the sheet's windows are placed by the panel edges.
        lay_out_lanes();
        draw_sprite_sheet();
        // Both the frame and the black inside it must be there to count as a gauge, so a band that
        // happens to match one colour is not mistaken for it.
        EXPECT_EQ(getpixel(layout.sprite, 0, 584) == 0x404040 &&
                      getpixel(layout.sprite, 4, 588) == 0x000000,
                  r.frame);
    }
}

TEST_F(Layout, TwoPanelsRoundBothWindows) {
    use_keys(SEVEN, SEVEN_RIGHT);
    settings.opt_mode = 0;
    lay_out_lanes();
    draw_sprite_sheet();
    SDL_Surface* s = layout.sprite;
    // The window runs from tpanel1 + 20 to tpanel2 - 20.
    EXPECT_EQ(getpixel(s, 243, 0), 0x000000);
    // The right edge is exclusive: 577 - 20 = 557 is the first band column and 556 the last black
    // one.
    EXPECT_EQ(getpixel(s, 556, 0), 0x000000);
    EXPECT_NE(getpixel(s, 557, 0), 0x000000);
    // The right corner mirrors the left one: 7 beyond the panel at row 29.
    EXPECT_EQ(getpixel(s, 577 - 7 - 1, 29), 0x000000);
    EXPECT_NE(getpixel(s, 577 - 6 - 1, 29), 0x000000);
}

TEST_F(Layout, LanesThatDoNotFitStayInsideTheSurfaces) {
    struct row {
        const char* what;
        std::string left, right;
    };
    // Kind s takes 41 pixels a lane, so 72 of them need 2952 and 36 need 1476, both far beyond the
    // 800-pixel screen.
    const row rows[] = {
        {"one panel of 72 wide lanes", every_channel('s', 0, 72), ""},
        {"two panels of 36 wide lanes", every_channel('s', 0, 36), every_channel('s', 36, 72)},
        {"two panels 30 pixels apart", every_channel('a', 0, 14), every_channel('a', 14, 29)},
        {"left panel ending at 781", every_channel('a', 0, 30) + "2Ya", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // An empty right side is passed as null, since use_keys() would try to parse an empty
        // string and fail its assertion.
        use_keys(r.left.c_str(), r.right.empty() ? nullptr : r.right.c_str());
        settings.opt_mode = 0;
        layout_play_field(); // the sanitizer build catches any write outside
        // The note images beyond the bars' columns are untouched.
        EXPECT_EQ(getpixel(layout.sprite, 800, 15), 0xc00000);
        EXPECT_EQ(getpixel(layout.sprite, 825, 564), 0x808080);
        EXPECT_EQ(getpixel(layout.sprite, 1120, 540), 0xff8080);
    }
}
