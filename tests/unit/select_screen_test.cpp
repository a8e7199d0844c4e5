// The song select and result screens on the dummy video driver: golden
// checksums of both screens with the font fixed by QUORVELLE_FONT, the rank
// letters and press timing of the result, the pictures the panel accepts,
// and what travels between the select screen and a play's child process.
//
// The golden files tests/fixtures/golden/select_screen.fnv and
// result_screen.fnv hold FNV-1a hashes of the 800 x 600 colours. After a
// deliberate change to a screen, regenerate them with
//     QUORVELLE_UPDATE_GOLDEN=1 build/tests/unit_tests --gtest_filter='SelectScreen.*'
// and look at the bitmaps it saves in the working directory before committing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>

#include "game/results.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "screens/picture_loader.h"
#include "screens/play_child.h"
#include "screens/result_screen.h"
#include "screens/select_screen.h"
#include "shell/options.h"
#include "play_harness.h"
#include "scratch_dir.h"

// Declared by hand, so a changed parameter list at the definition shows up as a link error, not as
// a compile error here.
void expect_golden_screen(const std::string& golden_file, const char* bitmap);  // loading_screen_test.cpp

namespace {

const std::string GOLDEN_SELECT = std::string(QUORVELLE_FIXTURES) + "/golden/select_screen.fnv";
const std::string GOLDEN_RESULT = std::string(QUORVELLE_FIXTURES) + "/golden/result_screen.fnv";
// The golden checksums depend on the glyphs of this font: a machine that lacks it, or has other
// outlines in it, can fail both golden tests with the screens unchanged.
constexpr char CJK_FONT[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// One chart of a folder; calls with the same folder make charts of one song. Difficulty 4 alone
// gets a subtitle and a tempo range, so one list covers rows with and without them.
chart_row library_chart(const std::string& folder, const std::string& title, int difficulty, int level) {
    chart_row r;
    r.root = "/music/bms";
    r.folder = folder;
    r.path = folder + "/" + std::to_string(difficulty) + ".bme";
    // Scores are matched to charts by this field. The path serves as long as no folder is given
    // the same difficulty twice: "first_light/4.bme" is unique in the list below.
    r.sha256 = r.path;
    r.title = title;
    r.subtitle = difficulty == 4 ? "[ANOTHER]" : "";
    r.artist = "Quorvelle developers";
    r.genre = "SYNTH POP";
    r.layout = "7KEY";
    r.difficulty = difficulty;
    r.playlevel = level;
    r.notes = 400 + 100 * level;
    r.bpm_min = 120;
    r.bpm_max = difficulty == 4 ? 240 : 120;
    r.length_ms = 125000;
    return r;
}

// A 200 x 50 banner of colour bands, as a BMP file's bytes.
std::string banner_bytes() {
    // The caller gets plain bytes and no surface: both the image and the stream over the buffer
    // are released before returning.
    SDL_Surface* img = newsurface(200, 50);
    // Each channel stays within its byte, so none carries into the next: red runs from 40 to 239,
    // green from 30 to 226, blue from 200 down to 101.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) putpixel(img, x, y, (x + 40) << 16 | (y * 4 + 30) << 8 | (200 - x / 2));
    // A memory stream can't grow, so the buffer is made large enough first: 40000 bytes for four
    // bytes a pixel, and 1024 more for the headers.
    std::string bytes(200 * 50 * 4 + 1024, '\0');
    SDL_RWops* rw = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
    // The last argument, 0, leaves the stream open, since its position is still needed.
    SDL_SaveBMP_RW(img, rw, 0);
    // After the save the position is the end of the file, so this cuts off the unused tail. It has
    // to be read before the stream is closed.
    bytes.resize(static_cast<size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(img);
    return bytes;
}

// Gives each test the same start: default options in a window, a fresh screen and the fixed font.
// Options, video and font are globals that outlive the fixture, so TearDown resets them for the
// tests that follow.
class SelectScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        settings = {};
        settings.opt_fullscreen = 0;
        init_select_video();
        // The font is closed before the variable changes, so that one opened by an earlier test
        // isn't carried into the golden images.
        close_text_font();
        setenv("QUORVELLE_FONT", CJK_FONT, 1);
    }
    void TearDown() override {
        close_text_font();
        unsetenv("QUORVELLE_FONT");
        settings = {};
        // Drops the screen pointer, so that nothing later draws through it once the video
        // subsystem has quit.
        video = {};
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

}  // namespace

TEST_F(SelectScreen, SelectScreenMatchesTheGoldenImage) {
    std::vector<chart_row> rows = {
        library_chart("first_light", "First Light", 2, 4),
        library_chart("first_light", "First Light", 4, 11),
        library_chart("first_light", "First Light", 3, 8),
        library_chart("yoake", "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91\xe3\x81\xae\xe3\x82\xbd\xe3\x83\x8a\xe3\x82\xbf", 2, 6),
        library_chart("zz_last", "Last Song With A Title Much Too Long For The Row Of The List", 1, 2),
    };
    chart_score played;
    played.sha256 = rows[1].sha256;
    played.best_score = 250000, played.max_score = 300000, played.lamp = LAMP_EX_HARD, played.play_count = 3;
    played.best_ex_score = 1502, played.max_ex_score = 1700, played.lowest_bp = 7;
    chart_score failed;
    failed.sha256 = rows[3].sha256;
    failed.lamp = LAMP_FAILED, failed.play_count = 1;
    select_list list;
    build_select_list(list, rows, {played, failed});
    apply_select_key(list, {CMD_ENTER});   // opens First Light
    apply_select_key(list, {CMD_DOWN});
    apply_select_key(list, {CMD_DOWN});    // its ANOTHER
    select_view view;
    view.root = "/music/bms";
    view.gauge = GAUGE_HARD;
    view.message = "Couldn't load BMS file: broken.bms";
    view.picture = decode_picture(banner_bytes(), PICTURE_W, PICTURE_H);
    ASSERT_NE(view.picture, nullptr);
    draw_select_screen(video.screen, list, view);
    SDL_FreeSurface(view.picture);
    EXPECT_EQ(selected_chart(list), 1);
    expect_golden_screen(GOLDEN_SELECT, "select_screen.bmp");
}

TEST_F(SelectScreen, LongTitlesKeepTheirBracketedDifficultyWhole) {
    struct row { std::string title; int width; std::string ends; };
    const std::vector<row> rows = {
        {"A Title Far Too Long For The Room Of One Row In The List [ANOTHER]", 300, " [ANOTHER]"},
        {"\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91\xe3\x81\xae\xe3\x82\xbd\xe3\x83\x8a\xe3\x82\xbf"
         "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91\xe3\x81\xae\xe3\x82\xbd\xe3\x83\x8a\xe3\x82\xbf (HYPER)",
         160, " (HYPER)"},
        {"A Title Far Too Long For The Room Of One Row", 200, "..."},
        {"Short [HYPER]", 300, "Short [HYPER]"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        const std::string fitted = fit_title(r.title, 18, r.width);
        EXPECT_LE(text_width(fitted, 18), r.width) << fitted;
        ASSERT_GE(fitted.size(), r.ends.size());
        EXPECT_EQ(fitted.substr(fitted.size() - r.ends.size()), r.ends) << fitted;
        if (fitted != r.title) {
            EXPECT_NE(fitted.find("..."), std::string::npos) << fitted;
        }
    }
}

TEST_F(SelectScreen, AChartWithoutAPictureShowsItsTitleNotABlackBox) {
    select_list list;
    build_select_list(list, {library_chart("nopic", "Title Card Song", 3, 8)}, {});
    select_view view;
    view.root = "/music/bms";
    draw_select_screen(video.screen, list, view);
    // The box is tinted, with white text in it, and the difficulty's colour along its foot.
    constexpr int BOX_X = 480, BOX_Y = 56, BOX_W = 300, BOX_H = 120;
    int black = 0, white = 0;
    for (int y = BOX_Y; y < BOX_Y + BOX_H; ++y)
        for (int x = BOX_X; x < BOX_X + BOX_W; ++x) {
            const Uint32 p = getpixel(video.screen, x, y) & 0xffffff;
            black += p == 0;
            white += p == 0xffffff;
        }
    EXPECT_EQ(black, 0);
    EXPECT_GT(white, 100);
    // With its picture the box shows the picture instead.
    view.picture = decode_picture(banner_bytes(), PICTURE_W, PICTURE_H);
    draw_select_screen(video.screen, list, view);
    EXPECT_EQ(getpixel(video.screen, BOX_X + BOX_W / 2, BOX_Y + BOX_H / 2) & 0xffffff,
              getpixel(view.picture, view.picture->w / 2, view.picture->h / 2) & 0xffffff);
    SDL_FreeSurface(view.picture);
}

TEST_F(SelectScreen, ResultScreenMatchesTheGoldenImage) {
    result_view v;
    v.title = "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91\xe3\x81\xae\xe3\x82\xbd\xe3\x83\x8a\xe3\x82\xbf";
    v.result.finished = v.result.cleared = true;
    v.result.scocnt = {3, 1, 12, 80, 304};
    v.result.maxcombo = 211, v.result.score = 280123, v.result.maxscore = 300000;
    v.result.presses = {20, 29, 397, 397 * 2.5, 397 * 180.0};
    v.result.notes = 400, v.result.judge_offset = 5;
    v.result.ex_score = 2 * 304 + 80, v.result.bp = 4;
    v.result.gauge_chosen = GAUGE_HARD, v.result.gauge_value = 61.35;
    v.result.clears = {true, true, true, true, true, false, false};
    for (int i = 0; i <= 100; ++i) v.result.graph.push_back(i < 40 ? 100.0 : 100.0 - (i - 40) * 0.65);
    v.before.play_count = 2, v.before.best_score = 270000, v.before.lamp = LAMP_CLEAR;
    draw_result_screen(video.screen, v);
    expect_golden_screen(GOLDEN_RESULT, "result_screen.bmp");
    EXPECT_EQ(result_summary(v),
              v.title + "\nCLEARED\nCOOL    304\nGREAT    80\nGOOD     12\nBAD       1\nMISS      3\n"
                        "MAX COMBO 211\nSCORE 0280123 / 0300000\nEX SCORE 688 / 800  AA\nBP 4\nLAMP HARD\n"
                        "GAUGE HARD 61.3%\n  CLASSIC CLEAR\n  ASSIST EASY ASSIST EASY\n  EASY EASY\n  NORMAL CLEAR\n"
                        "  EX-HARD FAILED\n  HAZARD FAILED\nBEST 0270000  +10123\n"
                        "NEW RECORD\nFAST 20  SLOW 29\nMEAN +2.5 ms  SPREAD 13.2 ms\nOFFSET +5 ms\n");
}

TEST(ResultScreen, RankLettersAtTheirNinths) {
    struct row { int score, max; const char* letter; };
    // A score exactly on a ninth takes the better letter: 8 of 9 is AAA, while 7999 of 9000 is one
    // point short of 8000 and is AA. With a maximum of 0 the letter is F.
    const std::vector<row> rows = {
        {9, 9, "AAA"}, {8, 9, "AAA"}, {7999, 9000, "AA"}, {7, 9, "AA"}, {6, 9, "A"}, {5, 9, "B"},
        {4, 9, "C"},   {3, 9, "D"},   {2, 9, "E"},        {1, 9, "F"},  {0, 9, "F"}, {0, 0, "F"},
        // Large scores do not overflow the comparison.
        {2000000000, 2000000000, "AAA"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.score) + "/" + std::to_string(r.max));
        EXPECT_STREQ(rank_letter(r.score, r.max), r.letter);
    }
}

// The result a play hands back, from a simulated play: the first of two
// notes pressed, the second never, Escape just after it passed. The second
// counts as a MISS, so the lamp is CLEAR (not PERFECT), the press timing is
// the one press, and all of it survives the pipe.
TEST(ResultScreen, RecordsLampsAndPressTiming) {
    harness::reset(120.0, 0);
    harness::frame_ms = 2;
    chart.length = 2.0;
    add_obj(1, VISIBLE_NOTE, 0, 1.0, 0);
    add_obj(1, VISIBLE_NOTE, 0, 1.5, 0);
    stats.nnotes = 2;
    harness::start();
    bool pressed = false;
    while (true) {
        if (play_clock.bottom > 1.515) harness::events.push_back(harness::key_event(SDL_KEYDOWN, SDLK_ESCAPE));
        if (run_frame() == frame_outcome::ended) break;
        if (!pressed && play_clock.bottom > 1.0) press_lane(1, harness::now), pressed = true;
    }
    settle_results();
    const play_result r = current_play_result(std::string(64, 'a'), "16s 11a");
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.scocnt[GRADE_COOL], 1);
    EXPECT_EQ(r.scocnt[GRADE_MISS], 1);
    EXPECT_EQ(lamp_of_result(r), LAMP_CLEAR);
    EXPECT_EQ(r.presses.judged, 1);
    EXPECT_GT(press_mean_ms(r.presses), 0.0);  // pressed after the note reached the line
    EXPECT_EQ(press_spread_ms(r.presses), 0.0);
    const std::optional<play_result> back = decode_play_result(encode_play_result(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(lamp_of_result(*back), LAMP_CLEAR);
    EXPECT_EQ(back->sha256, r.sha256);
    EXPECT_EQ(back->keyspec, "16s 11a");

    result_view v;
    v.result = r;
    EXPECT_TRUE(is_new_record(v));  // a first play
    v.before.play_count = 1, v.before.best_score = r.score;
    EXPECT_FALSE(is_new_record(v)); // an equal score is no record
    // Presses at -10, +10, +30 ms: mean +10, spread sqrt(800/3).
    const press_stats p{1, 1, 3, 30.0, 100.0 + 100.0 + 900.0};
    EXPECT_DOUBLE_EQ(press_mean_ms(p), 10.0);
    EXPECT_NEAR(press_spread_ms(p), 16.3299, 1e-3);
    EXPECT_EQ(press_mean_ms({}), 0.0);
    EXPECT_EQ(press_spread_ms({}), 0.0);
    EXPECT_EQ(press_timing_text(p), "MEAN +10.0 ms  SPREAD 16.3 ms");
    EXPECT_EQ(press_timing_text({}), "MEAN \xe2\x80\x94  SPREAD \xe2\x80\x94");
}

TEST(ResultScreen, AFailedFirstPlayOfNothingIsNoRecord) {
    result_view v;
    v.title = "Song";
    v.result.finished = true;
    v.result.scocnt = {8, 0, 0, 0, 0};
    v.result.maxscore = 16;
    EXPECT_FALSE(is_new_record(v));
    const std::string summary = result_summary(v);
    EXPECT_EQ(summary.find("NEW RECORD"), std::string::npos) << summary;
    EXPECT_NE(summary.find("MEAN \xe2\x80\x94  SPREAD \xe2\x80\x94\n"), std::string::npos) << summary;
    v.result.score = 2;
    EXPECT_TRUE(is_new_record(v));
}

TEST(PlayChild, ResultTravelsAndMalformedTextIsRefused) {
    play_result r;
    r.finished = true, r.cleared = false;
    r.scocnt = {1, 2, 3, 4, 5};
    r.maxcombo = 6, r.score = 7, r.maxscore = 8, r.gauge = 9;
    r.presses = {10, 11, 12, -3.25, 1e6 / 3};
    auto back = decode_play_result(encode_play_result(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(encode_play_result(*back), encode_play_result(r));
    EXPECT_EQ(back->presses.sum_sq_ms, r.presses.sum_sq_ms);
    for (const char* bad : {"", "RESULT", "RESULT 1 1 1 2 3", "RESULTS 1 0 1 2 3 4 5 6 7 8 9 10 11 12 0 0",
                            "RESULT 1 0 1 2 3 4 5 6 7 8 9 10 11 12 nan 0", "RESULT 1 0 x 2 3 4 5 6 7 8 9 10 11 12 0 0",
                            "RESULT 1 0 1 2 3 4 5 6 7 8 9 10 11 12 0 0 5 0 notahash 16s"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_play_result(bad));
    }
}

TEST(PlayChild, LastLineOfTheErrorStream) {
    EXPECT_EQ(last_line(""), "");
    EXPECT_EQ(last_line("one\ntwo\n"), "two");
    EXPECT_EQ(last_line("*** Warning: x\nCouldn't load BMS file: a.bms\n"), "Couldn't load BMS file: a.bms");
    // A carriage return starts the line over, as progress output does, so only the text after the
    // last one counts here.
    EXPECT_EQ(last_line("loading 1/3\rloading 2/3\r" + std::string(72, ' ') + "\rSDL Mixer Initialization Failure\n"),
              "SDL Mixer Initialization Failure");
    // The blanks that wipe a progress line are no text of their own, so the message before them is
    // still found.
    EXPECT_EQ(last_line("message\r" + std::string(72, ' ') + "\r"), "message");
}

TEST(PlayChild, ArgumentsCarryTheOptionsInForce) {
    settings = {};
    EXPECT_EQ(play_arguments("/lib/a b/c.bms", false, false), (std::vector<std::string>{"--", "/lib/a b/c.bms"}));
    EXPECT_EQ(play_arguments("-x.bms", true, true), (std::vector<std::string>{"-v", "-w", "--", "-x.bms"}));
    settings.playspeed = 2.5;
    settings.opt_fullscreen = 0;
    settings.opt_showinfo = 0;
    settings.opt_modf = 3;
    settings.opt_bga = 1;
    settings.preset = "9-bme";
    settings.leftkeys = "11a 12b";
    settings.rightkeys = "";
    settings.opt_joystick = 0;
    EXPECT_EQ(play_arguments("c.bms", false, false),
              (std::vector<std::string>{"--speed=2.5", "-w", "-q", "-S", "-M", "--preset=9-bme", "-K", "11a 12b", "",
                                        "-j0", "--", "c.bms"}));
    settings.opt_mode = 1;  // -v given with the folder: every play by itself
    EXPECT_EQ(play_arguments("c.bms", false, false)[1], "-v");
    settings.opt_mode = 2;
    EXPECT_EQ(play_arguments("c.bms", false, false)[1], "-x");
    EXPECT_EQ(play_arguments("c.bms", true, false)[1], "-v");
    settings.opt_mode = 0;
    settings.opt_bga = 2;
    settings.opt_modf = 0;
    settings.preset.reset();
    settings.leftkeys.reset();
    settings.rightkeys.reset();
    settings.opt_joystick = -1;
    EXPECT_EQ(play_arguments("c.bms", false, false),
              (std::vector<std::string>{"--speed=2.5", "-w", "-q", "-B", "--", "c.bms"}));
    // The select's gauge goes with every play; classic adds nothing.
    EXPECT_EQ(play_arguments("c.bms", false, false, GAUGE_EX_HARD),
              (std::vector<std::string>{"--speed=2.5", "-w", "-q", "-B", "--gauge=ex-hard", "--", "c.bms"}));
    EXPECT_EQ(play_arguments("c.bms", false, false, GAUGE_CLASSIC).size(), 6u);
    settings = {};
}

TEST(PicturePanel, OnlyBoundedPngJpegAndBmpAreDecoded) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    const std::string bmp = banner_bytes();
    SDL_Surface* picture = decode_picture(bmp, PICTURE_W, PICTURE_H);
    ASSERT_NE(picture, nullptr);
    // 200 x 50 fits 300 x 120 as it is; a narrower room scales it keeping its shape.
    EXPECT_EQ(picture->w, 200);
    EXPECT_EQ(picture->h, 50);
    SDL_FreeSurface(picture);
    // The width decides: 100 / 200 is the smaller ratio, so both sides are halved and 50 becomes
    // 25.
    picture = decode_picture(bmp, 100, 100);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->w, 100);
    EXPECT_EQ(picture->h, 25);
    SDL_FreeSurface(picture);

    // A PNG signature and a header chunk declaring 16383 x 16383.
    std::string huge_png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) +
                           std::string("\0\0\x3f\xff\0\0\x3f\xff\x08\x06\0\0\0", 13);
    // A JPEG (made by ImageMagick) is read through its frame header's sides.
    std::ifstream jpeg_file(std::string(QUORVELLE_FIXTURES) + "/stage/banner.jpg", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A missing
    // fixture gives an empty string, which fails at the null check below.
    const std::string jpeg((std::istreambuf_iterator<char>(jpeg_file)), std::istreambuf_iterator<char>());
    picture = decode_picture(jpeg, PICTURE_W, PICTURE_H);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->w, 64);
    EXPECT_EQ(picture->h, 32);
    SDL_FreeSurface(picture);

    std::string huge_bmp = bmp;
    // The width is four little-endian bytes from offset 18, so 00 40 00 with the zero already at
    // 21 reads as 0x4000.
    huge_bmp[18] = '\0', huge_bmp[19] = '\x40', huge_bmp[20] = '\0';  // 16384 wide
    // A JPEG's start and a frame header declaring 20000 x 20000.
    const std::string huge_jpeg("\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x4e\x20\x4e\x20\x03"
                                "\x01\x22\x00\x02\x11\x01\x03\x11\x01", 27);
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"a JPEG declaring 20000 x 20000", huge_jpeg},
        {"a JPEG with no frame header", std::string("\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xd9\0\0", 12)},
        {"empty", ""},
        {"a GIF of no size", "GIF89a\0\0\0\0"},
        {"a PNG declaring 16383 x 16383", huge_png},
        {"a BMP declaring 16384 wide", huge_bmp},
        {"a BMP cut short", bmp.substr(0, 40)},
        {"text", "not a picture at all"},
    };
    for (const auto& [what, bytes] : refused) {
        SCOPED_TRACE(what);
        SDL_Surface* s = decode_picture(bytes, PICTURE_W, PICTURE_H);
        EXPECT_EQ(s, nullptr);
        // The check above doesn't end the test, so a picture accepted by mistake is still freed.
        if (s) SDL_FreeSurface(s);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

// The picture answering the last request, waited for up to five seconds.
SDL_Surface* wait_for_picture() {
    for (int i = 0; i < 500; ++i) {
        if (SDL_Surface* picture = take_picture()) return picture;
        SDL_Delay(10);
    }
    return nullptr;
}

uint64_t decoded_so_far() {
    std::lock_guard lock(pictures.mutex);
    return pictures.loaded;
}

// Waits until the worker has answered every request made so far.
bool wait_until_answered() {
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(pictures.mutex);
            if (pictures.ready_asked == pictures.asked) return true;
        }
        SDL_Delay(10);
    }
    return false;
}

}  // namespace

// Scrolling from one chart to the next of the same song, which names the same
// banner file: the panel gets the picture again for the second chart, though
// the first one's was already taken. Only the last request is ever handed over.
TEST(PicturePanel, EveryRequestIsAnsweredAlsoForThePictureJustTaken) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    const scratch_dir scratch("pictures");
    const std::string dir = scratch.str();
    std::ofstream(dir + "/banner.bmp", std::ios::binary) << banner_bytes();
    std::ofstream(dir + "/other.bmp", std::ios::binary) << banner_bytes();
    start_picture_loader();

    want_picture(dir, "banner.bmp");
    SDL_Surface* first = wait_for_picture();
    ASSERT_NE(first, nullptr);
    SDL_FreeSurface(first);
    want_picture(dir, "banner.bmp");  // the next difficulty, same banner
    SDL_Surface* again = wait_for_picture();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->w, 200);
    SDL_FreeSurface(again);

    // Asked for one, then another before the first could be taken: only the
    // second is handed over (found without regard to case), and only once.
    want_picture(dir, "banner.bmp");
    want_picture(dir, "OTHER.BMP");
    ASSERT_TRUE(wait_until_answered());
    SDL_Surface* last = take_picture();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(take_picture(), nullptr);
    SDL_FreeSurface(last);

    // A name that is no picture is answered with none: the worker has seen
    // the request, and nothing is ready for it.
    const uint64_t loaded = decoded_so_far();
    want_picture(dir, "missing.png");
    ASSERT_TRUE(wait_until_answered());
    EXPECT_GT(decoded_so_far(), loaded);
    EXPECT_EQ(take_picture(), nullptr);
    stop_picture_loader();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
