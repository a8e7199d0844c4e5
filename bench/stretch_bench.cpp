// Times the stage image stretch (bicubic_scale of a 640 x 480 image onto the
// 800 x 600 screen) beside two bare SDL operations over the same area in the
// same run: SDL_SoftStretch of the same image (nearest pixel) and an
// SDL_BlitSurface of an 800 x 600 image. No goal is set; it prints the
// figures and the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <SDL.h>

#include "gfx/video.h"
#include "shell/options.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The best of several rounds, in milliseconds per call.
double best_ms(int rounds, int calls, const std::function<void()>& work) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = clock_type::now();
        for (int k = 0; k < calls; ++k) work();
        const std::chrono::duration<double, std::milli> took = clock_type::now() - start;
        best = std::min(best, took.count() / calls);
    }
    return best;
}

SDL_Surface* patterned(int w, int h) {
    SDL_Surface* s = newsurface(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) putpixel(s, x, y, (x * 7 & 0xff) << 16 | (y * 3 & 0xff) << 8 | ((x ^ y) & 0xff));
    return s;
}

} // namespace

int main() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    settings.opt_mode = 1;
    init_video();
    SDL_Surface* image = patterned(640, 480);
    SDL_Surface* stage = SDL_DisplayFormat(image);
    SDL_Surface* full = patterned(800, 600);
    SDL_Surface* screen = video.screen;

    const double stretch = best_ms(5, 4, [&] { bicubic_scale(stage, screen); });
    const double soft = best_ms(5, 40, [&] { SDL_SoftStretch(stage, nullptr, screen, nullptr); });
    const double blit = best_ms(5, 40, [&] { SDL_BlitSurface(full, nullptr, screen, nullptr); });

    std::printf("bicubic_scale 640x480 -> 800x600: %8.3f ms\n", stretch);
    std::printf("SDL_SoftStretch, same area:      %8.3f ms  (bicubic %.1fx)\n", soft, stretch / soft);
    std::printf("SDL_BlitSurface 800x600:         %8.3f ms  (bicubic %.1fx)\n", blit, stretch / blit);
    SDL_FreeSurface(full);
    SDL_FreeSurface(stage);
    SDL_FreeSurface(image);
    SDL_Quit();
    return 0;
}
