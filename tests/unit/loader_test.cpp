// The loading phase: the information line, the console output of exclusive
// mode, warnings, what each BGA setting loads, the #BGA copies and the sound
// lengths. A fake clock stands in for SDL's timer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "chart/model.h"
#include "game/clock.h"
#include "platform/errors.h"
#include "resources/loader.h"
#include "resources/paths.h"
#include "shell/options.h"
#include "test_mixer.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

int fake_now = 0;
int fake_step = 20;
int fake_ticks() { return fake_now += fake_step; }

int key(const char* text) {
    int v = -1;
    key2index(text, v);
    return v;
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Fresh chart, settings and loader state around each test, in exclusive mode
// (no second video mode) with a temporary resource directory.
class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        settings.opt_mode = 2;
        get_ticks = fake_ticks;
        fake_now = 0;
        fake_step = 20;
        resource_paths.basedir = dir.string();
    }
    void TearDown() override {
        free_loaded_images();
        reset();
        get_ticks = monotonic_ticks;
    }
    static void reset() {
        chart = {};
        settings = {};
        stats = {};
        keyspec = {};
        resources = {};
        loader = {};
        image_budget = {};
        resource_paths = {};
        console = {};
    }
    std::string run_loading() {
        testing::internal::CaptureStderr();
        play_show_stagefile();
        return testing::internal::GetCapturedStderr();
    }
    scratch_dir scratch{"loader"};
    fs::path dir = scratch.path;
};

const std::string BLANK = "\r" + std::string(72, ' ') + "\r";
const std::string RULE = std::string(72, '-') + "\n";

TEST_F(Loader, InfoLine) {
    struct row {
        const char* what;
        int level;
        double bpm;
        int bpmchange, nnotes, nkeys, ln;
        const char* line;
    };
    const row rows[] = {
        {"one note, changes, long notes", 12, 150, 1, 1, 7, 1, "Level 12 | BPM 150.00? | 1 note [7KEY-LN]"},
        {"no notes", 0, 130, 0, 0, 5, 0, "Level 0 | BPM 130.00 | 0 notes [5KEY]"},
        {"two notes", -3, 99.999, 0, 2, 14, 0, "Level -3 | BPM 100.00 | 2 notes [14KEY]"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        chart.value[V_PLAYLEVEL] = r.level;
        chart.initbpm = r.bpm;
        stats.hasbpmchange = r.bpmchange;
        stats.nnotes = r.nnotes;
        stats.haslongnote = r.ln;
        keyspec.nkeys = r.nkeys;
        EXPECT_EQ(format_info_line(), r.line);
    }
    reset();
    chart.initbpm = 1e300; // "%.2f" prints 301 digits
    std::string line = format_info_line();
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(line.substr(0, 16), "Level 0 | BPM 10");
}

// The block between two rules, one self-overwriting progress line per 47 ms
// (a name cut to 63 characters), the warnings with upper-case keys, and the
// forced "Loading done.".
TEST_F(Loader, ExclusiveConsoleOutput) {
    chart.string[S_TITLE] = "Song";
    chart.string[S_GENRE] = "Genre";
    chart.string[S_ARTIST] = "Artist";
    chart.value[V_PLAYLEVEL] = 3;
    chart.initbpm = 120;
    stats.nnotes = 2;
    keyspec.nkeys = 5;
    settings.opt_bga = 2;
    const std::string longname = std::string(70, 'a') + ".wav";
    chart.sndpath[1] = longname;
    chart.imgpath[1] = "skipped.bmp";
    chart.sndpath[10] = "b.wav";
    chart.sndpath[1295] = "z.wav";
    // Ticks: 20 the deadline, 40 the long name (shown), 60 the image and 80
    // b.wav (within 46 ms), 100 z.wav (shown), 120 the forced final update.
    std::string err = run_loading();
    EXPECT_EQ(err,
              RULE + "Title:    Song\nGenre:    Genre\nArtist:   Artist\n"
                     "Level 3 | BPM 120.00 | 2 notes [5KEY]\n" +
                  RULE + BLANK + "Loading: " + longname.substr(0, 63) + BLANK +
                  "*** Warning: failed to load sound #WAV01 (" + longname + ")\n"
                  "*** Warning: failed to load sound #WAV0A (b.wav)\n" +
                  BLANK + "Loading: z.wav" + BLANK +
                  "*** Warning: failed to load sound #WAVZZ (z.wav)\n" + BLANK + "Loading done.");
    EXPECT_GE(fake_now, loader.deadline);
    EXPECT_EQ(loader.deadline, 3020);
    EXPECT_TRUE(chart.sndpath[1].empty());
    EXPECT_TRUE(chart.imgpath[1].empty());
    EXPECT_TRUE(chart.sndpath[1295].empty());
    for (const sound_resource& s : resources.sndres) EXPECT_EQ(s.mixer_channel, -1);
    EXPECT_EQ(resources.imgres[1].surface, nullptr);
}

// Shift-JIS titles and names reach the console as UTF-8; the "Loading:" name
// is cut to 63 columns of whole characters.
TEST_F(Loader, ShiftJisOnTheConsole) {
    chart.string[S_TITLE] = "\x8b\xc8";    // the kanji for song
    chart.string[S_ARTIST] = "\xe6\x9b\xb2"; // the same in UTF-8
    settings.opt_bga = 2;
    std::string sjis_name, utf8_name;
    for (int k = 0; k < 40; ++k) {
        sjis_name += "\x83\x5c";
        utf8_name += "\xe3\x82\xbd";
    }
    chart.sndpath[1] = sjis_name + ".wav";
    std::string err = run_loading();
    EXPECT_NE(err.find("Title:    \xe6\x9b\xb2\nGenre:    \nArtist:   \xe6\x9b\xb2\n"), std::string::npos) << err;
    // 31 wide characters are 62 columns; a 32nd would make 64.
    EXPECT_NE(err.find("Loading: " + utf8_name.substr(0, 31 * 3) + BLANK), std::string::npos) << err;
    EXPECT_NE(err.find("*** Warning: failed to load sound #WAV01 (" + utf8_name + ".wav)\n"), std::string::npos);
}

TEST_F(Loader, QuietLoadingStillWarnsAndWaits) {
    settings.opt_showinfo = 0;
    settings.opt_bga = 2;
    chart.sndpath[static_cast<size_t>(key("0a"))] = "gone.ogg";
    std::string err = run_loading();
    EXPECT_EQ(err, "*** Warning: failed to load sound #WAV0A (gone.ogg)\n");
    EXPECT_GE(fake_now, 3000);
}


SDL_Surface* rgb_surface(int w, int h, Uint32 colour) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xff0000, 0xff00, 0xff, 0);
    SDL_FillRect(s, nullptr, colour);
    return s;
}

Uint32 pixel(SDL_Surface* s, int x, int y) {
    SDL_LockSurface(s); // decodes a run-length encoded surface
    Uint32 v = static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] & 0xffffff;
    SDL_UnlockSurface(s);
    return v;
}

void save_bmp(const fs::path& p, Uint32 colour) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 24, 0xff0000, 0xff00, 0xff, 0);
    SDL_FillRect(s, nullptr, colour);
    ASSERT_EQ(SDL_SaveBMP(s, p.c_str()), 0);
    SDL_FreeSurface(s);
}

// Still images load with -M (opt_bga 1) too, movies only with opt_bga 0, and
// nothing with -B; what was skipped is not reported. The movies here are
// missing, so with opt_bga 0 they are reported as failed.
TEST_F(Loader, WhatEachBgaSettingLoads) {
    struct row {
        const char* what;
        int opt_bga;
        bool images;
        std::vector<std::string> warnings;
    };
    const row rows[] = {
        {"all", 0, true,
         {"failed to load image #BMP03 (missing.bmp)", "failed to load image #BMP04 (intro.mpg)",
          "failed to load image #BMP05 (INTRO.MPG)"}},
        {"no movies", 1, true, {"failed to load image #BMP03 (missing.bmp)"}},
        {"no BGA", 2, false, {}},
    };
    save_bmp(dir / "pic.bmp", 0x00ff00);
    bool png = have("ffmpeg") &&
               std::system(("ffmpeg -loglevel error -f lavfi -i color=c=red@0.5:s=8x8 -frames:v 1 "
                            "-pix_fmt rgba " + (dir / "Alpha.png").string()).c_str()) == 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        settings.opt_mode = 2;
        settings.opt_showinfo = 0;
        settings.opt_bga = r.opt_bga;
        resource_paths.basedir = dir.string();
        chart.imgpath[1] = "PIC.BMP";
        if (png) chart.imgpath[2] = "alpha.bmp";
        chart.imgpath[3] = "missing.bmp";
        chart.imgpath[4] = "intro.mpg";
        chart.imgpath[5] = "INTRO.MPG";
        std::string expected;
        for (const std::string& w : r.warnings) expected += "*** Warning: " + w + "\n";
        EXPECT_EQ(run_loading(), expected);
        SDL_Surface* pic = resources.imgres[1].surface;
        SDL_Surface* alpha = resources.imgres[2].surface;
        if (!r.images) {
            EXPECT_EQ(pic, nullptr);
            EXPECT_EQ(alpha, nullptr);
            continue;
        }
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->format->BitsPerPixel, 32);
        EXPECT_TRUE(pic->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(pic->format->colorkey, 0u);
        EXPECT_EQ(pixel(pic, 1, 1), 0x00ff00u);
        if (png) {
            ASSERT_NE(alpha, nullptr);
            EXPECT_TRUE(alpha->flags & SDL_SRCALPHA);
            EXPECT_NE(alpha->format->Amask, 0u);
        }
        for (int i = 3; i <= 5; ++i) EXPECT_EQ(resources.imgres[static_cast<size_t>(i)].surface, nullptr);
        for (image_resource& res : resources.imgres)
            if (res.surface) SDL_FreeSurface(res.surface);
        resources = {};
    }
}

// Movies of every container the tests can make load with their 256 x 256
// frame surface, without a video mode; a movie cut to 10 bytes, text, a
// program stream of sound alone, and a name of no movie type with no image
// behind it are reported.
TEST_F(Loader, Movies) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the movies";
    std::string make = "ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48:rate=25 -t 0.4 ";
    ASSERT_EQ(std::system((make + "-c:v mpeg1video -f mpeg " + (dir / "Intro.MPG").string()).c_str()), 0);
    ASSERT_EQ(std::system((make + "-c:v mpeg1video -f mpeg1video " + (dir / "elem.m1v").string()).c_str()), 0);
    ASSERT_EQ(std::system((make + "-c:v mpeg4 " + (dir / "clip.MP4").string()).c_str()), 0);
    {
        std::ifstream in(dir / "elem.m1v", std::ios::binary);
        char head[10];
        in.read(head, sizeof head);
        std::ofstream(dir / "cut.mpg", std::ios::binary).write(head, sizeof head);
    }
    std::ofstream(dir / "text.mpeg") << "not a movie\n";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i sine=d=0.3 -c:a mp2 -f mpeg " +
                           (dir / "sound.mpg").string()).c_str()), 0);
    settings.opt_showinfo = 0;
    chart.imgpath[1] = "intro.mpg";
    chart.imgpath[2] = "elem.m1v";
    chart.imgpath[3] = "clip.mp4";
    chart.imgpath[4] = "cut.mpg";
    chart.imgpath[5] = "text.mpeg";
    chart.imgpath[6] = "clip.mov"; // not a movie name: an image, and none is there
    chart.imgpath[8] = "sound.mpg";
    chart.blitcmd = {};
    xv_push(chart.blitcmd, bga_blit{7, 1, 0, 0, 256, 256, 0, 0}); // from a movie: no effect
    xv_push(chart.blitcmd, bga_blit{1, 7, 0, 0, 256, 256, 0, 0}); // into a movie: no effect
    std::string err = run_loading();
    EXPECT_EQ(err,
              "*** Warning: failed to load image #BMP04 (cut.mpg)\n"
              "*** Warning: failed to load image #BMP05 (text.mpeg)\n"
              "*** Warning: failed to load image #BMP06 (clip.mov)\n"
              "*** Warning: failed to load image #BMP08 (sound.mpg)\n");
    for (size_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(resources.imgres[k].movie, nullptr);
        ASSERT_NE(resources.imgres[k].surface, nullptr);
        EXPECT_EQ(resources.imgres[k].surface->w, 256);
        EXPECT_EQ(resources.imgres[k].surface->h, 256);
    }
    EXPECT_EQ(resources.imgres[7].surface, nullptr);
}

TEST_F(Loader, BgaCopies) {
    // Source 1: 300 x 300 red. Destination 2: 400 x 400 blue. 3 has no image.
    struct row {
        const char* what;
        bga_blit cmd;
        int dst_key;
        std::vector<std::pair<SDL_Rect, Uint32>> probes; // pixel (x, y) of dst has colour
        bool dst_made;
    };
    const row rows[] = {
        {"300 x 300 copies 256 x 256; negative corner counts as 0", {2, 1, -5, -7, 300, 300, 0, 0}, 2,
         {{{0, 0, 0, 0}, 0xff0000}, {{255, 255, 0, 0}, 0xff0000}, {{256, 10, 0, 0}, 0x0000ff},
          {{10, 256, 0, 0}, 0x0000ff}}, true},
        {"a rectangle inside, at an offset", {2, 1, 10, 20, 30, 60, 100, 50}, 2,
         {{{100, 50, 0, 0}, 0xff0000}, {{119, 89, 0, 0}, 0xff0000}, {{120, 50, 0, 0}, 0x0000ff},
          {{100, 90, 0, 0}, 0x0000ff}, {{99, 50, 0, 0}, 0x0000ff}}, true},
        {"new black target", {3, 1, 0, 0, 16, 16, 8, 8}, 3,
         {{{8, 8, 0, 0}, 0xff0000}, {{23, 23, 0, 0}, 0xff0000}, {{7, 8, 0, 0}, 0}, {{24, 24, 0, 0}, 0}}, true},
        {"negative width: skipped", {3, 1, 50, 0, 10, 16, 0, 0}, 3, {}, false},
        {"negative height: skipped", {3, 1, 0, 50, 16, 10, 0, 0}, 3, {}, false},
        {"no source image", {3, 4, 0, 0, 16, 16, 0, 0}, 3, {}, false},
        {"offset beyond 16 bits: nothing copied", {3, 1, 0, 0, 16, 16, 70000, 0}, 3,
         {{{4, 4, 0, 0}, 0}}, true},
        {"within one image", {1, 1, 0, 0, 100, 100, 50, 50}, 1, {{{149, 149, 0, 0}, 0xff0000}}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        resources = {};
        resources.imgres[1].surface = rgb_surface(300, 300, 0xff0000);
        resources.imgres[2].surface = rgb_surface(400, 400, 0x0000ff);
        chart.blitcmd = {};
        xv_push(chart.blitcmd, r.cmd);
        apply_bga_commands();
        EXPECT_EQ(chart.blitcmd.count, 0);
        EXPECT_EQ(chart.blitcmd.capacity, 0);
        SDL_Surface* dst = resources.imgres[static_cast<size_t>(r.dst_key)].surface;
        if (!r.dst_made) {
            EXPECT_EQ(dst, nullptr);
        } else {
            ASSERT_NE(dst, nullptr);
            if (r.dst_key == 3) {
                EXPECT_EQ(dst->w, 256);
                EXPECT_EQ(dst->h, 256);
                EXPECT_TRUE(dst->flags & SDL_SRCCOLORKEY);
                EXPECT_EQ(dst->format->colorkey, 0u);
            }
            for (const auto& [at, colour] : r.probes) {
                SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
                EXPECT_EQ(pixel(dst, at.x, at.y), colour);
            }
        }
        for (image_resource& res : resources.imgres)
            if (res.surface) SDL_FreeSurface(res.surface);
        resources = {};
    }
}

// A still image larger than the square is scaled down whole and centred once
// the #BGA copies are done, which take their rectangles in its own pixels;
// one that fits stays exactly as it was.
TEST_F(Loader, LargeStillImagesFitTheSquareAfterTheCopies) {
    // 640 x 480: red left half, blue right half.
    SDL_Surface* big = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 480, 24, 0xff0000, 0xff00, 0xff, 0);
    SDL_Rect right = {320, 0, 320, 480};
    SDL_FillRect(big, nullptr, 0xff0000);
    SDL_FillRect(big, &right, 0x0000ff);
    ASSERT_EQ(SDL_SaveBMP(big, (dir / "big.bmp").c_str()), 0);
    SDL_FreeSurface(big);
    save_bmp(dir / "small.bmp", 0x00ff00);
    settings.opt_showinfo = 0;
    chart.imgpath[1] = "big.bmp";
    chart.imgpath[2] = "small.bmp";
    // From (400, 100) of the big image, blue there, to (0, 0) of key 3.
    xv_push(chart.blitcmd, bga_blit{3, 1, 400, 100, 420, 120, 0, 0});
    EXPECT_EQ(run_loading(), "");
    SDL_Surface* fitted = resources.imgres[1].surface;
    ASSERT_NE(fitted, nullptr);
    EXPECT_EQ(fitted->w, 256);
    EXPECT_EQ(fitted->h, 256);
    EXPECT_TRUE(fitted->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(pixel(fitted, 10, 31), 0u);          // 256 x 192 at rows 32 to 223
    EXPECT_EQ(pixel(fitted, 10, 32), 0xff0000u);
    EXPECT_EQ(pixel(fitted, 250, 223), 0x0000ffu);
    EXPECT_EQ(pixel(fitted, 250, 224), 0u);
    SDL_Surface* copy = resources.imgres[3].surface;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(pixel(copy, 0, 0), 0x0000ffu);
    EXPECT_EQ(pixel(copy, 19, 19), 0x0000ffu);
    EXPECT_EQ(pixel(copy, 20, 20), 0u);
    SDL_Surface* small = resources.imgres[2].surface;
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->w, 4);
    EXPECT_EQ(small->h, 4);
}

// A BMP of w x h in one colour.
void save_bmp_of(const fs::path& p, int w, int h, Uint32 colour) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xff0000, 0xff00, 0xff, 0);
    SDL_FillRect(s, nullptr, colour);
    ASSERT_EQ(SDL_SaveBMP(s, p.c_str()), 0);
    SDL_FreeSurface(s);
}

// Keys naming one file (in any case, through the extension fallback or a
// link to it) share one decoded surface, fitted to the square as it was decoded. Keys a
// #BGA copy uses are kept at their own size and share among themselves; a
// copy into one of them goes into a surface of its own, so the others still
// show the file.
TEST_F(Loader, KeysNamingOneFileShareItsImage) {
    save_bmp_of(dir / "big.bmp", 512, 512, 0x00ff00);
    save_bmp(dir / "red.bmp", 0xff0000);
    settings.opt_showinfo = 0;
    chart.imgpath[1] = "big.bmp";
    chart.imgpath[2] = "BIG.BMP";
    chart.imgpath[3] = "big.png";
    chart.imgpath[4] = "big.bmp"; // copied into
    chart.imgpath[5] = "big.bmp"; // copied from
    chart.imgpath[6] = "red.bmp";
    fs::create_symlink("big.bmp", dir / "link.bmp");
    chart.imgpath[8] = "link.bmp";
    xv_push(chart.blitcmd, bga_blit{4, 6, 0, 0, 4, 4, 300, 300});
    xv_push(chart.blitcmd, bga_blit{7, 5, 296, 296, 304, 304, 0, 0});
    EXPECT_EQ(run_loading(), "");
    SDL_Surface* fitted = resources.imgres[1].surface;
    ASSERT_NE(fitted, nullptr);
    EXPECT_EQ(resources.imgres[2].surface, fitted);
    EXPECT_EQ(resources.imgres[3].surface, fitted);
    EXPECT_EQ(resources.imgres[8].surface, fitted);
    EXPECT_EQ(fitted->w, 256);
    EXPECT_EQ(pixel(fitted, 128, 128), 0x00ff00u);
    SDL_Surface* copied_into = resources.imgres[4].surface;
    SDL_Surface* copied_from = resources.imgres[5].surface;
    ASSERT_NE(copied_into, nullptr);
    ASSERT_NE(copied_from, nullptr);
    EXPECT_NE(copied_into, copied_from);
    EXPECT_NE(copied_into, fitted);
    // Both fitted after the copies: 512 x 512 halves, so (300, 300) is (150, 150).
    EXPECT_EQ(copied_into->w, 256);
    EXPECT_EQ(copied_from->w, 256);
    EXPECT_EQ(pixel(copied_into, 151, 151), 0xff0000u);
    EXPECT_EQ(pixel(copied_from, 151, 151), 0x00ff00u);
    ASSERT_NE(resources.imgres[7].surface, nullptr);
    EXPECT_EQ(pixel(resources.imgres[7].surface, 2, 2), 0x00ff00u);
    // Charged once each: three squares, the copy target's own copy and the red image.
    EXPECT_EQ(image_budget.used_bytes, 4 * 256 * 256 * 4 + 4 * 4 * 4);
}

// The images share one budget, charged in key order from each header before
// decoding: an image that would go past it is not loaded and is warned
// about, later ones that fit still load, and a file already loaded costs
// nothing more.
TEST_F(Loader, ImagesShareOneBudget) {
    for (int k = 1; k <= 4; ++k) save_bmp_of(dir / (std::to_string(k) + ".bmp"), 300, 300, 0x0000ff);
    save_bmp(dir / "small.bmp", 0xff0000);
    save_bmp(dir / "other.bmp", 0x00ff00);
    settings.opt_showinfo = 0;
    image_budget.limit_bytes = 1 << 20; // four squares
    chart.imgpath[1] = "1.bmp";
    chart.imgpath[2] = "2.bmp";
    chart.imgpath[3] = "3.bmp";
    chart.imgpath[4] = "small.bmp";
    chart.imgpath[5] = "4.bmp";
    chart.imgpath[6] = "1.bmp";
    chart.imgpath[7] = "other.bmp";
    EXPECT_EQ(run_loading(), "*** Warning: image #BMP05 (4.bmp) not loaded: the chart's images would take more "
                             "than 1 MiB (QUORVELLE_IMAGE_BUDGET)\n");
    for (int k : {1, 2, 3, 4, 6, 7}) EXPECT_NE(resources.imgres[static_cast<size_t>(k)].surface, nullptr) << k;
    EXPECT_EQ(resources.imgres[5].surface, nullptr);
    EXPECT_EQ(resources.imgres[6].surface, resources.imgres[1].surface);
    EXPECT_EQ(image_budget.used_bytes, 3 * 256 * 256 * 4 + 2 * 4 * 4 * 4);
}

TEST(ImageBudget, ValuesOfTheVariable) {
    struct row {
        const char* value;
        std::optional<int64_t> mib;
    };
    const row rows[] = {
        {nullptr, 324}, {"1", 1}, {"2048", 2048}, {"1048576", 1048576}, {" 64", 64},
        {"0", std::nullopt}, {"-5", std::nullopt}, {"1048577", std::nullopt}, {"12x", std::nullopt},
        {"", std::nullopt}, {"1.5", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(unset)");
        EXPECT_EQ(image_budget_mib(r.value), r.mib);
    }
    EXPECT_EQ(int64_t{DEFAULT_IMAGE_BUDGET_MIB} << 20, int64_t{1296} * 256 * 256 * 4);
}

class LoaderWithMixer : public Loader {
protected:
    static void SetUpTestSuite() {
        open_test_mixer();
    }
    static void TearDownTestSuite() {
        close_test_mixer();
    }
};

// A sound named .wav that exists as an OGG of another case loads, and its
// length is what the duration walk sees.
TEST_F(LoaderWithMixer, SoundsLoadThroughTheLookup) {
    if (!have("sox")) GTEST_SKIP() << "sox makes the fixture";
    fs::create_directories(dir / "Snd");
    ASSERT_EQ(std::system(("sox -V1 -n -r 48000 -c 2 " + (dir / "Snd" / "TONE.ogg").string() +
                           " synth 0.25 sine 440").c_str()), 0);
    settings.opt_showinfo = 0;
    settings.opt_bga = 2;
    chart.sndpath[7] = "snd\\tone.wav";
    EXPECT_EQ(run_loading(), "");
    ASSERT_NE(resources.sndres[7].chunk, nullptr);
    EXPECT_NEAR(sound_length_ms(7), 250.0, 3.0);
    EXPECT_EQ(sound_length_ms(8), 0.0);
    EXPECT_EQ(sound_length_ms(-1), 0.0);
    EXPECT_EQ(sound_length_ms(NUM_KEYS), 0.0);
    Mix_FreeChunk(resources.sndres[7].chunk);
}

// A 16-bit stereo WAV at 44100 Hz of the given number of frames.
void save_wav(const fs::path& p, Uint32 frames) {
    std::string b;
    auto u16 = [&](Uint32 v) { b += char(v & 0xff); b += char(v >> 8 & 0xff); };
    auto u32 = [&](Uint32 v) { u16(v & 0xffff); u16(v >> 16); };
    b += "RIFF";
    u32(36 + frames * 4);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    b += "data";
    u32(frames * 4);
    for (Uint32 i = 0; i < frames * 2; ++i) u16(i * 97 & 0x7fff);
    std::ofstream(p, std::ios::binary) << b;
}

// Sounds decode on several threads, yet the chunks, the warnings and their
// order are those of loading one key after the other.
TEST_F(LoaderWithMixer, ManySoundsLoadInKeyOrder) {
    settings.opt_showinfo = 0;
    settings.opt_bga = 2;
    std::string expected;
    for (int k = 1; k <= 200; ++k) {
        const std::string name = "s" + std::to_string(k) + ".wav";
        chart.sndpath[static_cast<size_t>(k)] = name;
        if (k % 7 == 0) {
            expected += "*** Warning: failed to load sound #WAV" + key_name(k) + " (" + name + ")\n";
        } else if (k % 11 == 0) {
            std::ofstream(dir / name) << "not a sound";
            expected += "*** Warning: failed to load sound #WAV" + key_name(k) + " (" + name + ")\n";
        } else {
            save_wav(dir / name, static_cast<Uint32>(k * 100));
        }
    }
    EXPECT_EQ(run_loading(), expected);
    for (int k = 1; k <= 200; ++k) {
        SCOPED_TRACE(k);
        Mix_Chunk* chunk = resources.sndres[static_cast<size_t>(k)].chunk;
        if (k % 7 == 0 || k % 11 == 0) {
            EXPECT_EQ(chunk, nullptr);
            continue;
        }
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->alen, static_cast<Uint32>(k * 100 * 4));
        Mix_FreeChunk(chunk);
    }
}

} // namespace
