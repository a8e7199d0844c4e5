// The window on the dummy video driver: size, depth, full screen, cursor and
// caption per mode, and the program's own 32-bit surfaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <SDL.h>

#include "gfx/video.h"
#include "platform/version.h"
#include "shell/options.h"

namespace {

class VideoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The final 0 keeps a driver that the environment already names.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        settings = {};
        video = {};
    }
    // Quitting the video subsystem frees the screen surface, which SDL owns, so video is cleared
    // afterwards to drop the pointer to it.
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        settings = {};
        video = {};
    }
};

} // namespace

TEST_F(VideoWindow, ModeFollowsTheSettings) {
    struct row { const char* what; int mode, fullscreen; int w, h; bool full; bool cursor; };
    // Mode 2 ignores the full screen setting and keeps the cursor; the other modes follow the
    // setting and hide it.
    const row rows[] = {
        {"play, full screen", 0, 1, 800, 600, true, false},
        {"play, windowed", 0, 0, 800, 600, false, false},
        {"autoplay, windowed", 1, 0, 800, 600, false, false},
        {"exclusive, full screen asked", 2, 1, 256, 256, false, true},
        {"exclusive, windowed", 2, 0, 256, 256, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        settings.opt_mode = r.mode;
        settings.opt_fullscreen = r.fullscreen;
        // The cursor's state outlasts a row. Shown again here, it can be hidden afterwards only by
        // init_video, and a row that expects it visible does not inherit the hiding of an earlier
        // one.
        SDL_ShowCursor(SDL_ENABLE);
        init_video();
        ASSERT_NE(video.screen, nullptr);
        EXPECT_EQ(video.screen, SDL_GetVideoSurface());
        EXPECT_EQ(video.screen->w, r.w);
        EXPECT_EQ(video.screen->h, r.h);
        EXPECT_EQ(video.screen->format->BitsPerPixel, 32);
        EXPECT_EQ((video.screen->flags & SDL_FULLSCREEN) != 0, r.full);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), r.cursor ? SDL_ENABLE : SDL_DISABLE);
        char* title = nullptr;
        char* icon = nullptr;
        // The pointers lead to SDL's own strings and must not be freed.
        SDL_WM_GetCaption(&title, &icon);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(std::string(title), VERSION);
        EXPECT_EQ(icon, nullptr);
    }
}

TEST_F(VideoWindow, NewsurfaceIs32BitWithTheProgramsMasks) {
    SDL_Surface* s = newsurface(800, 20);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 800);
    EXPECT_EQ(s->h, 20);
    EXPECT_EQ(s->format->BitsPerPixel, 32);
    EXPECT_EQ(s->format->Rmask, 0xff0000u);
    EXPECT_EQ(s->format->Gmask, 0xff00u);
    EXPECT_EQ(s->format->Bmask, 0xffu);
    EXPECT_EQ(s->format->Amask, 0u);
    EXPECT_EQ(s->flags & SDL_HWSURFACE, 0u);
    // A colour written as 0xRRGGBB reads back as the same pixel value.
    EXPECT_EQ(SDL_MapRGB(s->format, 0x12, 0x34, 0x56), 0x123456u);
    // The caller owns what newsurface returns.
    SDL_FreeSurface(s);
}

// The death test runs the call in a child process, so its exit does not end the test run; the
// message is matched against the child's standard error. A row of 1 << 20 pixels of 4 bytes needs
// 4,194,304 bytes, against the 65,535 that a 16-bit pitch can hold.
TEST_F(VideoWindow, NewsurfaceDiesInsteadOfReturningNull) {
    // SDL cannot allocate this much pixel memory (its pitch overflows 16 bits).
    EXPECT_EXIT(newsurface(1 << 20, 1 << 20), ::testing::ExitedWithCode(1), "memory error");
}
