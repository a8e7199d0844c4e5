// The BGA square: black first, then the base and both overlays in order (an
// overlay's colour key or alpha lets the layers below through), or the poor
// layer alone while a MISS shows it; keys without an image show nothing.
#include <gtest/gtest.h>

#include <SDL.h>

#include "chart/model.h"
#include "game/bga_draw.h"
#include "game/grade.h"
#include "game/loop.h"
#include "game/schedule.h"
#include "game/status.h"
#include "gfx/layout.h"
#include "gfx/video.h"
#include "resources/loader.h"
#include "shell/options.h"

namespace {

Uint32 at(SDL_Surface* s, int x, int y) { return static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] & 0xffffff; }

// A 256 x 256 image of one colour with a black (transparent) or, with
// alpha, half-transparent right half.
SDL_Surface* layer_image(Uint32 colour, bool keyed) {
    SDL_Surface* s = newsurface(256, 256);
    SDL_FillRect(s, nullptr, colour);
    SDL_Rect right = {128, 0, 128, 256};
    SDL_FillRect(s, &right, 0);
    if (keyed) SDL_SetColorKey(s, SDL_SRCCOLORKEY, 0);
    return s;
}

class BgaDraw : public ::testing::Test {
protected:
    void SetUp() override {
        settings = {};
        sched = {};
        grades = {};
        resources.imgres.fill({});
        screen = newsurface(256, 256);
        SDL_FillRect(screen, nullptr, 0x123456);
        resources.imgres[1].surface = layer_image(0xff0000, false); // base: opaque left, black right
        resources.imgres[2].surface = layer_image(0x00ff00, true);  // overlay: keyed right half
        resources.imgres[3].surface = newsurface(256, 256);         // second overlay: a 16 x 16 blue corner
        SDL_FillRect(resources.imgres[3].surface, nullptr, 0);
        SDL_Rect corner = {0, 0, 16, 16};
        SDL_FillRect(resources.imgres[3].surface, &corner, 0x0000ff);
        SDL_SetColorKey(resources.imgres[3].surface, SDL_SRCCOLORKEY, 0);
        resources.imgres[4].surface = layer_image(0xffff00, false); // poor
    }
    void TearDown() override {
        for (image_resource& r : resources.imgres)
            if (r.surface) SDL_FreeSurface(r.surface);
        resources.imgres.fill({});
        SDL_FreeSurface(screen);
        sched = {};
        grades = {};
    }
    SDL_Surface* screen = nullptr;
};

TEST_F(BgaDraw, LayersInOrderOrThePoorLayerAlone) {
    struct probe {
        int x, y;
        Uint32 colour;
    };
    struct row {
        const char* what;
        std::array<int, 4> bga;
        int now, poorlimit;
        std::vector<probe> probes;
    };
    const row rows[] = {
        {"nothing on the layers: a black square", {-1, -1, -1, 0}, 1000, 0, {{5, 5, 0}, {200, 200, 0}}},
        {"base only", {1, -1, -1, 0}, 1000, 0, {{5, 100, 0xff0000}, {200, 100, 0}}},
        {"overlay's key shows the base", {1, 2, -1, 0}, 1000, 0, {{5, 100, 0x00ff00}, {200, 100, 0}}},
        {"second overlay on top", {1, 2, 3, 0}, 1000, 0, {{5, 5, 0x0000ff}, {20, 20, 0x00ff00}}},
        {"a key without an image shows nothing", {9, 9, 9, 0}, 1000, 0, {{5, 5, 0}}},
        {"the poor layer alone while the MISS shows it", {1, 2, 3, 4}, 1000, 1600,
         {{5, 5, 0xffff00}, {200, 100, 0}}},
        {"poor ends at poorlimit", {1, -1, -1, 4}, 1600, 1600, {{5, 5, 0xff0000}}},
        {"poor without an image: a black square", {1, -1, -1, 9}, 1000, 1600, {{5, 5, 0}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SDL_FillRect(screen, nullptr, 0x123456);
        sched.bga = r.bga;
        grades.poorlimit = r.poorlimit;
        draw_bga_square(screen, r.now);
        for (const probe& p : r.probes) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            EXPECT_EQ(at(screen, p.x, p.y), p.colour);
        }
    }
}

// Play and autoplay draw the square where the layout put it, exclusive mode
// at the window's corner; without a window nothing is drawn.
TEST_F(BgaDraw, SquarePositionByMode) {
    layout_state saved = layout;
    layout.tbgax = 40;
    layout.tbgay = 20;
    SDL_Surface* big = newsurface(400, 300);
    sched.bga = {1, -1, -1, 0};
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        settings.opt_mode = mode;
        int x = mode == 2 ? 0 : 40, y = mode == 2 ? 0 : 20;
        EXPECT_EQ(bga_square_position().x, x);
        EXPECT_EQ(bga_square_position().y, y);
        SDL_FillRect(big, nullptr, 0x123456);
        draw_bga_square(big, 0);
        EXPECT_EQ(at(big, x, y), 0xff0000u);
        EXPECT_EQ(at(big, x + 200, y + 255), 0u);   // the black right half of the base
        EXPECT_EQ(at(big, x + 256, y), 0x123456u);  // outside the square
        EXPECT_EQ(at(big, x, y + 256), 0x123456u);
    }
    draw_bga_square(nullptr, 0); // sound only: no window
    SDL_FreeSurface(big);
    layout = saved;
}

// The frame's drawing (here in exclusive mode) draws the square unless the
// BGA is off (-B, opt_bga 2), and flips the screen.
TEST_F(BgaDraw, FrameDrawsTheSquareUnlessTheBgaIsOff) {
    loop_io saved = frame_io;
    static int flips = 0;
    frame_io.flip = [](SDL_Surface*) { ++flips; };
    video.screen = screen;
    sched.bga = {1, -1, -1, 0};
    settings.opt_mode = 2;
    for (int bga : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "opt_bga " << bga);
        settings.opt_bga = bga;
        status_line = {};
        SDL_FillRect(screen, nullptr, 0x123456);
        flips = 0;
        testing::internal::CaptureStderr();
        draw_frame(1000);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(flips, 1);
        EXPECT_EQ(at(screen, 5, 5), bga == 2 ? 0x123456u : 0xff0000u);
        EXPECT_EQ(at(screen, 200, 5), bga == 2 ? 0x123456u : 0u);
    }
    video.screen = nullptr;
    frame_io = saved;
}

} // namespace
