// The loading screen on the dummy video driver: a golden checksum of the whole
// screen over a generated stage image, the quiet form, the screen without a
// stage image, the progress line's restore and the cutting of long texts.
//
// The golden file tests/fixtures/golden/loading_screen.fnv holds the FNV-1a
// hash of the 800 x 600 colours. After a deliberate change to the font or the
// screen, regenerate it with
//     QUORVELLE_UPDATE_GOLDEN=1 build/tests/unit_tests --gtest_filter='LoadingScreen.*'
// which rewrites the file and saves the screen as loading_screen.bmp in the
// working directory: look at it before committing the new hash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <SDL.h>

#include "chart/model.h"
#include "gfx/font.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "resources/loading_screen.h"
#include "resources/paths.h"
#include "shell/options.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string GOLDEN = std::string(QUORVELLE_FIXTURES) + "/golden/loading_screen.fnv";
const std::string GOLDEN_JAPANESE = std::string(QUORVELLE_FIXTURES) + "/golden/loading_screen_japanese.fnv";
// Installed by fonts-noto-cjk (scripts/install-deps.sh); a fixed file keeps the
// image independent of the fonts a machine has.
constexpr char CJK_FONT[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

uint64_t screen_hash(SDL_Surface* s) {
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const int c = getpixel(s, x, y);
            for (int k = 16; k >= 0; k -= 8) h = (h ^ static_cast<uint64_t>((c >> k) & 0xff)) * 1099511628211ull;
        }
    return h;
}

// A 64 x 48 stage image of soft colour bands with a bright diagonal.
void write_stage_image(const fs::path& path) {
    SDL_Surface* img = newsurface(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            int c = (x * 3 + 40) << 16 | (y * 4 + 30) << 8 | (150 - x - y);
            if (std::abs(x - y) < 2) c = 0xf0e0a0;
            putpixel(img, x, y, c);
        }
    SDL_SaveBMP(img, path.c_str());
    SDL_FreeSurface(img);
}

bool region_is(SDL_Surface* s, int y0, int rows, int colour) {
    for (int y = y0; y < y0 + rows; ++y)
        for (int x = 0; x < s->w; ++x)
            if (getpixel(s, x, y) != colour) return false;
    return true;
}

class LoadingScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        settings = {};
        settings.opt_mode = 1;
        settings.opt_fullscreen = 0;
        init_video();
        prepare_font();
        chart = {};
        resource_paths = {};
        resource_paths.basedir = dir.string();
        write_stage_image(dir / "stage.bmp");
        chart.string[S_TITLE] = "First Light (a title much too long for the loading screen)";
        chart.string[S_GENRE] = "SYNTH POP";
        chart.string[S_ARTIST] = "The Quorvelle developers";
        chart.string[S_STAGEFILE] = "Stage.png"; // found as stage.bmp
    }
    void TearDown() override {
        end_loading_screen();
        close_text_font();
        unsetenv("QUORVELLE_FONT");
        chart = {};
        settings = {};
        resource_paths = {};
        video = {};
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    scratch_dir scratch{"stage"};
    fs::path dir = scratch.path;
};

} // namespace

// Compares the screen with a golden hash, or rewrites it (with the screen
// saved beside it as a bitmap) when asked to.
void expect_golden_screen(const std::string& golden_file, const char* bitmap) {
    const uint64_t hash = screen_hash(video.screen);
    char text[32];
    std::snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(hash));
    if (const char* update = std::getenv("QUORVELLE_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(golden_file) << text;
        SDL_SaveBMP(video.screen, bitmap);
        std::fprintf(stderr, "wrote %s and %s/%s\n", golden_file.c_str(), fs::current_path().c_str(), bitmap);
    }
    std::ifstream in(golden_file);
    std::string golden;
    std::getline(in, golden);
    EXPECT_EQ(golden + "\n", text) << "see the comment at the top of this file to regenerate";
}

TEST_F(LoadingScreen, MatchesTheGoldenImage) {
    draw_loading_screen("Level 12 | BPM 150.00? | 1 note [7KEY-LN]");
    draw_loading_progress("sounds/kick.wav");
    expect_golden_screen(GOLDEN, "loading_screen.bmp");
    // Plain ASCII never asks for the TrueType font.
    EXPECT_EQ(text_renderer.renders, 0u);
}

TEST_F(LoadingScreen, JapaneseTextsInTheFontMatchTheirGoldenImage) {
    setenv("QUORVELLE_FONT", CJK_FONT, 1);
    chart.string[S_TITLE] = "\x96\xe9\x96\xbe\x82\xaf\x82\xcc\x83\x5c\x83\x69\x83\x5e"; // 夜明けのソナタ, CP932
    chart.string[S_GENRE] = "ピアノ・ロック";
    chart.string[S_ARTIST] = "星野 ひかり feat. 月子";
    draw_loading_screen("Level 12 | BPM 150.00? | 1 note [7KEY-LN]");
    draw_loading_progress("sounds/kick.wav");
    ASSERT_TRUE(truetype_font_in_use());
    expect_golden_screen(GOLDEN_JAPANESE, "loading_screen_japanese.bmp");
}

TEST_F(LoadingScreen, WithoutAFontJapaneseTextsAreOneBoxPerCharacter) {
    setenv("QUORVELLE_FONT", "/nonexistent/font.ttf", 1);
    testing::internal::CaptureStderr();
    chart.string[S_TITLE] = "\x83\x5c\x83\x69\x83\x5e"; // ソナタ, CP932
    chart.string[S_GENRE] = "\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e"; // ピアノ
    chart.string[S_ARTIST] = "A\xe6\x98\x9f";                            // A星
    draw_loading_screen("Level 1");
    const uint64_t boxes = screen_hash(video.screen);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings; // one warning line
    chart.string[S_TITLE] = chart.string[S_GENRE] = "\x7f\x7f\x7f"; // the built-in font's box
    chart.string[S_ARTIST] = "A\x7f";
    draw_loading_screen("Level 1");
    EXPECT_EQ(screen_hash(video.screen), boxes);
}

TEST_F(LoadingScreen, QuietShowsOnlyTheStageImage) {
    settings.opt_showinfo = 0;
    draw_loading_screen("Level 1");
    EXPECT_EQ(loading_screen.stagefile_tmp, nullptr);
    // Row 0 is the plain stretch of the image's first row: no bar, no text.
    SDL_Surface* stage = SDL_LoadBMP((dir / "stage.bmp").c_str());
    SDL_Surface* expected = newsurface(800, 600);
    SDL_Surface* converted = SDL_DisplayFormat(stage);
    bicubic_scale(converted, expected);
    for (int x = 0; x < 800; ++x) ASSERT_EQ(getpixel(video.screen, x, 0), getpixel(expected, x, 0)) << x;
    const uint64_t before = screen_hash(video.screen);
    draw_loading_progress("kick.wav");
    EXPECT_EQ(screen_hash(video.screen), before);
    SDL_FreeSurface(converted);
    SDL_FreeSurface(expected);
    SDL_FreeSurface(stage);
}

TEST_F(LoadingScreen, WithoutStageImageTheLoadingTextStays) {
    chart.string[S_STAGEFILE] = "missing.png";
    chart.string[S_TITLE] = chart.string[S_GENRE] = chart.string[S_ARTIST] = "";
    draw_loading_screen("");
    // The bars over black are the darkened black; the middle keeps its text.
    EXPECT_TRUE(region_is(video.screen, 0, 42, 0x0c0c0c));
    EXPECT_TRUE(region_is(video.screen, 580, 20, 0x0c0c0c));
    EXPECT_TRUE(region_is(video.screen, 42, 242, 0x000000));
    EXPECT_FALSE(region_is(video.screen, 284, 32, 0x000000));
    EXPECT_EQ(getpixel(video.screen, 400 - 19 * 8 + 1, 284 + 2 * 14), 0x000000); // left of "l"
}

TEST_F(LoadingScreen, ProgressRestoresTheBottomBar) {
    draw_loading_screen("Level 3 | BPM 128.00 | 2 notes [7KEY]");
    ASSERT_NE(loading_screen.stagefile_tmp, nullptr);
    draw_loading_progress("a/rather/long/name/of/a/sound/that/covers/much/of/the/bar.wav");
    draw_loading_progress(nullptr);
    // Same as drawing "loading..." on the bar as first drawn.
    SDL_Surface* bar = newsurface(800, 600);
    SDL_Rect at = {0, 580, 0, 0};
    SDL_BlitSurface(loading_screen.stagefile_tmp, nullptr, bar, &at);
    printstr(bar, 797, 582, 1, 2, "loading...", 0x808080, 0xc0c0c0);
    for (int y = 580; y < 600; ++y)
        for (int x = 0; x < 800; ++x) ASSERT_EQ(getpixel(video.screen, x, y), getpixel(bar, x, y)) << x << "," << y;
    SDL_FreeSurface(bar);
    end_loading_screen();
    EXPECT_EQ(loading_screen.stagefile_tmp, nullptr);
}

TEST(LoadingScreenText, TitleAndRightTextsShareTheTopBar) {
    struct row { const char* what; int title, genre, artist; int title_room, right_room; };
    const row rows[] = {
        {"short texts keep their length", 20, 9, 24, 20, 24},
        {"a long title yields to the artist", 60, 9, 24, 36, 25},
        {"title and texts of the screen's width", 49, 0, 0, 49, 0},
        {"long right texts are cut first: the title keeps 36", 60, 120, 3, 36, 25},
        {"a long genre leaves the title of 36 whole", 36, 120, 3, 36, 25},
        {"a long genre leaves the title of 40 its 36", 40, 3, 120, 36, 25},
        {"a title of 30 keeps its length beside a long genre", 30, 120, 20, 30, 37},
        {"short right texts leave the title more than 36", 60, 10, 0, 43, 11},
        {"a short title gives the rest to the right", 10, 120, 120, 10, 77},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const top_bar_room room = fit_top_bar(r.title, r.genre, r.artist);
        EXPECT_EQ(room.title, r.title_room);
        EXPECT_EQ(room.right, r.right_room);
        // Nothing runs off the screen, and the two sides stay apart when both are cut.
        EXPECT_LE(6 + 16 * room.title, 800);
        EXPECT_GE(792 - 8 * room.right, 0);
        const int right = std::min(room.right, std::max(r.genre, r.artist));
        if (right > 0) {
            EXPECT_LE(6 + 16 * std::min(room.title, r.title) + 8, 792 - 8 * right);
        }
    }
}

TEST(LoadingScreenText, ProgressTakesTheRoomRightOfTheInformation) {
    EXPECT_EQ(progress_room(0), 99);
    EXPECT_EQ(progress_room(41), 57);                // (797 - 3 - 328 - 8) / 8
    EXPECT_EQ(progress_room(INFO_KEPT_GLYPHS), 38);  // the longest information line
}

TEST(LoadingScreenText, LongTextsAreCutToTheGlyphsThatFit) {
    struct row { const char* what; std::string text; int fit; std::string drawn; };
    const row rows[] = {
        {"title of 49 fits", std::string(49, 'T'), 49, std::string(49, 'T')},
        {"title of 50 is cut", std::string(50, 'T'), 49, std::string(46, 'T') + "..."},
        {"name of 120 is cut", std::string(120, 'n'), 99, std::string(96, 'n') + "..."},
        {"empty", "", 49, ""},
        {"no room but for dots", "abcdef", 2, ".."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(fit_text(r.text, r.fit), r.drawn);
    }
}
