// The movie unit on tiny movies made with ffmpeg at test time: frames reach
// the surface at their own size or scaled to fit, at the movie's own pace,
// looping; stop holds the picture, rewind restarts it, also through the BGA
// channel's scheduling; damaged files open cleanly or not at all and never
// hang a play or a close.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "chart/model.h"
#include "game/bga_draw.h"
#include "game/schedule.h"
#include "gfx/video.h"
#include "resources/loader.h"
#include "resources/movie.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool have_ffmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// A movie made by ffmpeg from a lavfi graph; the path, or empty on failure.
std::string make_movie(const fs::path& dir, const std::string& name, const std::string& graph,
                       const std::string& codec) {
    fs::path out = dir / name;
    std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i \"" + graph + "\" " + codec + " " + out.string();
    return std::system(cmd.c_str()) == 0 ? out.string() : std::string();
}

struct rgb {
    int r, g, b;
};
rgb to_rgb(Uint32 v) { return {static_cast<int>(v >> 16 & 0xff), static_cast<int>(v >> 8 & 0xff), static_cast<int>(v & 0xff)}; }

class Movie : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg makes the movies";
    }
    void TearDown() override {
        for (bga_movie* m : opened) close_movie(m);
        for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
    }
    bga_movie* open(const std::string& path, SDL_Surface** surface_out = nullptr) {
        SDL_Surface* s = newsurface(256, 256);
        SDL_FillRect(s, nullptr, 0);
        surfaces.push_back(s);
        bga_movie* m = open_movie(SDL_RWFromFile(path.c_str(), "rb"), s);
        if (m) opened.push_back(m);
        if (surface_out) *surface_out = s;
        return m;
    }
    void close(bga_movie* m) {
        close_movie(m);
        std::erase(opened, m);
    }
    static rgb pixel(bga_movie* m, SDL_Surface* s, int x, int y) {
        auto lock = lock_movie_surface(m);
        return to_rgb(static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x]);
    }
    static bool is_red(rgb c) { return c.r > 180 && c.g < 70 && c.b < 70; }
    static bool is_blue(rgb c) { return c.b > 180 && c.r < 70 && c.g < 70; }
    static bool is_black(rgb c) { return c.r < 20 && c.g < 20 && c.b < 20; }
    // Waits up to limit for pred, polling.
    template <class Pred> static bool eventually(Pred pred, std::chrono::milliseconds limit = 1500ms) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return pred();
    }
    // Red for half a second, then blue for half a second, at 30 fps.
    std::string red_then_blue(const std::string& name, const std::string& codec) {
        return make_movie(dir, name,
                          "color=c=red:s=64x64:r=30:d=0.5[a];color=c=blue:s=64x64:r=30:d=0.5[b];"
                          "[a][b]concat=n=2:v=1",
                          codec);
    }
    scratch_dir scratch{"movie"};
    fs::path dir = scratch.path;
    std::vector<bga_movie*> opened;
    std::vector<SDL_Surface*> surfaces;
};

TEST(MovieNames, SuffixesInAnyCase) {
    struct row {
        const char* name;
        bool movie;
    };
    const row rows[] = {
        {"a.mpg", true},   {"A.MPEG", true}, {"b.m1v", true},  {"b.M2V", true},  {"c.mp4", true},
        {"c.m4v", true},   {"d.AVI", true},  {"d.wmv", true},  {"e.webm", true}, {"e.mkv", true},
        {"f.ogv", true},   {"f.FLV", true},  {"g.bmp", false}, {"mpg", false},   {"h.mpg.png", false},
        {"h.mov", false},  {"i.mp3", false}, {"", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(is_movie_name(r.name), r.movie);
    }
}

// A frame up to 256 x 256 lies at its own size in the top-left corner; a
// larger one is scaled down to fit with its aspect ratio kept, centred.
TEST_F(Movie, FramesAtTheirSizeOrScaledToFit) {
    struct row {
        const char* what;
        const char* size;
        int inside_x, inside_y;   // a pixel inside the shown frame
        int outside_x, outside_y; // a pixel just outside it
    };
    const row rows[] = {
        {"64 x 48 at its own size", "64x48", 63, 47, 64, 10},
        {"64 x 48, below", "64x48", 10, 47, 10, 48},
        {"512 x 256 to 256 x 128, rows 64 to 191", "512x256", 250, 64, 10, 63},
        {"512 x 256, below", "512x256", 5, 191, 10, 192},
        {"240 x 640 to 96 x 256, columns 80 to 175", "240x640", 80, 250, 79, 10},
        {"240 x 640, right", "240x640", 175, 5, 176, 10},
        {"640 x 480 to 256 x 192, rows 32 to 223", "640x480", 128, 32, 128, 31},
        {"640 x 480, below", "640x480", 128, 223, 128, 224},
        {"256 x 256 fills the square", "256x256", 255, 255, 0, 0},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string path = make_movie(dir, "m" + std::to_string(n++) + ".mpg",
                                      std::string("color=c=red:s=") + r.size + ":r=25:d=0.2", "-c:v mpeg1video");
        ASSERT_FALSE(path.empty());
        SDL_Surface* s = nullptr;
        bga_movie* m = open(path, &s);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(movie_frames_shown(m), 0) << "a stopped movie shows nothing";
        movie_play(m);
        ASSERT_TRUE(eventually([&] { return movie_frames_shown(m) > 0; }));
        EXPECT_TRUE(is_red(pixel(m, s, r.inside_x, r.inside_y)));
        if (r.outside_x != 0 || r.outside_y != 0) {
            EXPECT_TRUE(is_black(pixel(m, s, r.outside_x, r.outside_y)));
        }
        close(m);
    }
}

// Frames follow the movie's timestamps (30 a second here, however often the
// caller looks) and the movie starts over at its end.
TEST_F(Movie, PlaysAtItsOwnPaceAndLoops) {
    struct row {
        const char* what;
        const char* name;
        const char* codec;
    };
    const row rows[] = {
        {"MPEG-1 program stream", "pace.mpg", "-c:v mpeg1video -f mpeg"},
        {"MPEG-4 part 2 in MP4", "pace.mp4", "-c:v mpeg4"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // 15 frames: half a second.
        std::string path = make_movie(dir, r.name, "testsrc=s=32x32:r=30:d=0.5", r.codec);
        ASSERT_FALSE(path.empty());
        bga_movie* m = open(path);
        ASSERT_NE(m, nullptr);
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(movie_frames_shown(m), 0);
        movie_play(m);
        std::this_thread::sleep_for(1200ms);
        int shown = movie_frames_shown(m);
        // 36 frames in 1.2 s: more than one pass, far fewer than as fast as possible.
        EXPECT_GE(shown, 28);
        EXPECT_LE(shown, 40);
        close(m);
    }
}

// Every container and codec charts use plays at its pace and starts over at
// its end (all at once here, each on its own thread).
TEST_F(Movie, EveryKindOfMovieLoops) {
    struct row {
        const char* name;
        const char* codec;
    };
    const row rows[] = {
        {"es.m1v", "-c:v mpeg1video -f mpeg1video"}, {"es.m2v", "-c:v mpeg2video -f mpeg2video"},
        {"ps2.mpeg", "-c:v mpeg2video -f vob"},       {"a.avi", "-c:v mpeg4"},
        {"b.flv", "-c:v flv1"},                        {"c.wmv", "-c:v wmv2"},
        {"d.mkv", "-c:v mpeg4"},                       {"e.m4v", "-c:v mpeg4 -f mp4"},
        {"f.webm", "-c:v libvpx -deadline realtime"},  {"g.ogv", "-c:v libtheora"},
    };
    std::vector<std::pair<const char*, bga_movie*>> playing;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = make_movie(dir, r.name, "testsrc=s=32x32:r=30:d=0.5", r.codec);
        if (path.empty()) continue; // an encoder this ffmpeg lacks
        bga_movie* m = open(path);
        ASSERT_NE(m, nullptr);
        playing.push_back({r.name, m});
    }
    for (const auto& [name, m] : playing) movie_play(m);
    std::this_thread::sleep_for(1200ms);
    for (const auto& [name, m] : playing) {
        SCOPED_TRACE(name);
        int shown = movie_frames_shown(m);
        EXPECT_GE(shown, 26);
        EXPECT_LE(shown, 40);
    }
}

// Stop keeps the picture and shows no new frame; rewind and play start from
// the first frame again.
TEST_F(Movie, StopHoldsAndRewindRestarts) {
    std::string path = red_then_blue("rb.mpg", "-c:v mpeg1video -f mpeg");
    ASSERT_FALSE(path.empty());
    SDL_Surface* s = nullptr;
    bga_movie* m = open(path, &s);
    ASSERT_NE(m, nullptr);
    movie_play(m);
    ASSERT_TRUE(eventually([&] { return is_red(pixel(m, s, 5, 5)); }));
    ASSERT_TRUE(eventually([&] { return is_blue(pixel(m, s, 5, 5)); }));
    movie_stop(m);
    std::this_thread::sleep_for(50ms);
    int held = movie_frames_shown(m);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(movie_frames_shown(m), held);
    EXPECT_TRUE(is_blue(pixel(m, s, 5, 5)));
    movie_rewind(m);
    movie_play(m);
    EXPECT_TRUE(eventually([&] { return is_red(pixel(m, s, 5, 5)); }, 300ms));
    // Rewinding while playing restarts too.
    ASSERT_TRUE(eventually([&] { return is_blue(pixel(m, s, 5, 5)); }));
    movie_rewind(m);
    EXPECT_TRUE(eventually([&] { return is_red(pixel(m, s, 5, 5)); }, 300ms));
}

// The BGA channel through the scheduler's default seam: a movie put on a
// layer starts from its beginning (also when it is already there), and the
// one it replaces stops.
TEST_F(Movie, BgaObjectsRewindAndStopMovies) {
    std::string a = red_then_blue("a.mpg", "-c:v mpeg1video -f mpeg");
    std::string b = red_then_blue("b.webm", "-c:v libvpx -deadline realtime");
    if (b.empty()) b = red_then_blue("b.mkv", "-c:v mpeg4");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    SDL_Surface *sa = nullptr, *sb = nullptr;
    bga_movie* ma = open(a, &sa);
    bga_movie* mb = open(b, &sb);
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(mb, nullptr);
    resources.imgres[5] = {sa, ma};
    resources.imgres[6] = {sb, mb};
    sched = {};
    sched_io = default_schedule_io();
    auto put = [](int key) { apply_due_object(obj{0.0, BGA_CHANNEL, BGA_BASE, key, 0, false}, 0, 0.0); };

    put(5);
    ASSERT_TRUE(eventually([&] { return is_blue(pixel(ma, sa, 5, 5)); }));
    put(5);
    EXPECT_TRUE(eventually([&] { return is_red(pixel(ma, sa, 5, 5)); }, 300ms));
    EXPECT_EQ(movie_frames_shown(mb), 0);
    put(6);
    std::this_thread::sleep_for(50ms);
    int held = movie_frames_shown(ma);
    EXPECT_TRUE(eventually([&] { return movie_frames_shown(mb) > 0; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(movie_frames_shown(ma), held);
    EXPECT_EQ(sched.bga[BGA_BASE], 6);
    resources.imgres[5] = {};
    resources.imgres[6] = {};
    sched = {};
}

// The BGA square blits a playing movie's surface while frames arrive: every
// blit sees whole frames (the sanitizer build checks the hand-over).
TEST_F(Movie, BgaSquareShowsAPlayingMovie) {
    std::string path = red_then_blue("draw.mpg", "-c:v mpeg1video -f mpeg");
    ASSERT_FALSE(path.empty());
    SDL_Surface* s = nullptr;
    bga_movie* m = open(path, &s);
    ASSERT_NE(m, nullptr);
    resources.imgres[8] = {s, m};
    sched = {};
    sched.bga[BGA_BASE] = 8;
    movie_play(m);
    SDL_Surface* screen = newsurface(256, 256);
    bool red = false, blue = false;
    for (int i = 0; i < 300 && !(red && blue); ++i) {
        draw_bga_square(screen, 0);
        rgb c = to_rgb(static_cast<Uint32*>(screen->pixels)[5 * screen->pitch / 4 + 5]);
        red = red || is_red(c);
        blue = blue || is_blue(c);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
    SDL_FreeSurface(screen);
    resources.imgres[8] = {};
    sched = {};
}

// Damaged movies: each either fails to open or plays, is rewound over and
// over and closes, all promptly; none crashes or hangs.
TEST_F(Movie, DamagedFilesNeverHang) {
    std::string good = make_movie(dir, "good.mpg", "testsrc=s=64x64:r=25:d=1", "-c:v mpeg1video -f mpeg");
    std::string elem = make_movie(dir, "good.m1v", "testsrc=s=64x64:r=25:d=1", "-c:v mpeg1video -f mpeg1video");
    std::string mp4 = make_movie(dir, "good.mp4", "testsrc=s=64x64:r=25:d=1", "-c:v mpeg4");
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(elem.empty());
    ASSERT_FALSE(mp4.empty());
    auto bytes_of = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct row {
        std::string what, data;
    };
    std::vector<row> rows;
    std::mt19937 rng(7);
    for (const std::string& src : {good, elem, mp4}) {
        std::string whole = bytes_of(src);
        std::string base = fs::path(src).filename().string();
        for (size_t cut : {10u, 27u, 200u, 700u, 2000u, 5000u})
            if (cut < whole.size()) rows.push_back({base + " cut to " + std::to_string(cut), whole.substr(0, cut)});
        std::string holed = whole;
        for (size_t i = holed.size() / 3; i < holed.size() / 3 + 512 && i < holed.size(); ++i)
            holed[i] = static_cast<char>(rng());
        rows.push_back({base + " overwritten in the middle", holed});
        std::string garbage_tail = whole.substr(0, 64);
        for (int i = 0; i < 20000; ++i) garbage_tail += static_cast<char>(rng());
        rows.push_back({base + " header then garbage", garbage_tail});
    }
    std::string noise;
    for (int i = 0; i < 50000; ++i) noise += static_cast<char>(rng());
    rows.push_back({"random bytes", noise});
    rows.push_back({"all zeros", std::string(30000, '\0')});
    rows.push_back({"text", "this is not a movie at all\n"});
    rows.push_back({"empty", ""});
    // A pack header and a system header, nothing else.
    const unsigned char pack_system[27] = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01,
                                           0x80, 0x1B, 0x91, 0x00, 0x00, 0x01, 0xBB, 0x00, 0x09,
                                           0x80, 0x1B, 0x91, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0xE8};
    rows.push_back({"pack and system header", std::string(reinterpret_cast<const char*>(pack_system), 27)});
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::path p = dir / ("bad" + std::to_string(n++) + ".mpg");
        std::ofstream(p, std::ios::binary) << r.data;
        auto start = std::chrono::steady_clock::now();
        bga_movie* m = open(p.string());
        if (m) {
            movie_play(m);
            for (int i = 0; i < 8; ++i) {
                std::this_thread::sleep_for(20ms);
                movie_stop(m);
                movie_rewind(m);
                movie_play(m);
            }
            close(m);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    }
}

// A movie with an MP2 sound track put back on its layer several times a
// second, and closed while it plays: its sound is never decoded, nothing
// deadlocks.
TEST_F(Movie, MovieWithSoundRestartedOftenAndClosedWhilePlaying) {
    std::string path = make_movie(dir, "sound.mpg",
                                  "testsrc=s=128x96:r=25:d=2[out0];sine=f=440:d=2[out1]",
                                  "-c:v mpeg1video -c:a mp2 -f mpeg");
    ASSERT_FALSE(path.empty());
    SDL_Surface* s = nullptr;
    bga_movie* m = open(path, &s);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 30; ++i) {
        movie_stop(m);
        movie_rewind(m);
        movie_play(m);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_GT(movie_frames_shown(m), 0);
    close(m);
}

// Frames up to 4096 x 4096 play (scaled to fit); a movie whose frames are
// wider or higher is refused from its headers, in containers that give the
// size and in an elementary stream that gives it only in the picture data.
TEST_F(Movie, FramesBeyond4096AreRefused) {
    struct row {
        const char* name;
        const char* size;
        const char* codec;
        bool opens;
    };
    const row rows[] = {
        {"wide-ok.mkv", "4096x16", "-c:v ffv1", true},
        {"wide.mkv", "4098x16", "-c:v ffv1", false},
        {"high.mkv", "16x4098", "-c:v ffv1", false},
        {"high-ok.mp4", "16x4096", "-c:v mpeg4", true},
        {"wide.mp4", "4112x16", "-c:v mpeg4", false},
        {"wide.m2v", "4112x16", "-c:v mpeg2video -f mpeg2video", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = make_movie(dir, r.name, std::string("testsrc=s=") + r.size + ":r=25:d=0.2", r.codec);
        if (path.empty()) continue; // an encoder this ffmpeg lacks
        bga_movie* m = open(path);
        EXPECT_EQ(m != nullptr, r.opens);
        if (m) close(m);
    }
}

// Closing a movie whose thread is reading a gigabyte of zeros (a sparse
// file) waits for it at most 100 ms.
TEST_F(Movie, ClosingWhileReadingPaddingIsPrompt) {
    std::string path = make_movie(dir, "padded.mkv", "testsrc=s=64x64:r=25:d=0.5", "-c:v mpeg4");
    ASSERT_FALSE(path.empty());
    fs::resize_file(path, fs::file_size(path) + (std::uintmax_t{1} << 30));
    bga_movie* m = open(path);
    ASSERT_NE(m, nullptr);
    movie_play(m);
    std::this_thread::sleep_for(800ms); // past the frames, into the zeros
    auto start = std::chrono::steady_clock::now();
    close(m);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);
}

// A movie padded with zeros to a gigabyte (a sparse file) shows its frames,
// then stops reading: its last frame stays and its thread takes next to no
// processor time, where it used to scan the zeros for the whole play. Each
// kind of container is read by a demuxer of its own.
TEST_F(Movie, PaddingEndsTheMovieAndItsReading) {
    struct row {
        const char* name;
        const char* codec;
    };
    const row rows[] = {
        {"padded.mpg", "-c:v mpeg1video -f mpeg"},
        {"padded.mkv", "-c:v mpeg4"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = red_then_blue(r.name, r.codec);
        ASSERT_FALSE(path.empty());
        fs::resize_file(path, fs::file_size(path) + (std::uintmax_t{1} << 30));
        SDL_Surface* s = nullptr;
        bga_movie* m = open(path, &s);
        ASSERT_NE(m, nullptr);
        movie_play(m);
        EXPECT_TRUE(eventually([&] { return is_blue(pixel(m, s, 10, 10)); }));
        std::this_thread::sleep_for(800ms); // past the last frame (at 1 s), into the zeros
        const int frames = movie_frames_shown(m);
        const std::clock_t cpu_before = std::clock();
        std::this_thread::sleep_for(1000ms);
        const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC;
        EXPECT_LT(cpu_ms, 150.0) << "processor time while the movie should rest";
        EXPECT_EQ(movie_frames_shown(m), frames) << "the movie went round again";
        EXPECT_TRUE(is_blue(pixel(m, s, 10, 10)));
        close(m);
    }
}

} // namespace
