// Times a frame of BGA drawing on the 800 x 600 screen of the dummy video
// driver: a playing movie on the base layer, a colour-keyed overlay and an
// overlay with per-pixel alpha, beside the bare SDL fill and blits of the
// same area and surfaces in the same run. Prints PASS when the BGA frame is
// within 2 x the bare blits; with --check the exit status is 1 otherwise.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>

#include "game/bga_draw.h"
#include "game/schedule.h"
#include "gfx/video.h"
#include "resources/loader.h"
#include "resources/movie.h"
#include "shell/options.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int FRAMES = 2000;
constexpr int ROUNDS = 7;

// Pictures converted as the loader converts them.
SDL_Surface* keyed_overlay() {
    SDL_Surface* s = newsurface(256, 256);
    SDL_FillRect(s, nullptr, 0);
    for (int i = 0; i < 256; i += 32) {
        SDL_Rect stripe = {static_cast<Sint16>(i), 0, 12, 256};
        SDL_FillRect(s, &stripe, 0x40ff80);
    }
    SDL_Surface* d = SDL_DisplayFormat(s);
    SDL_FreeSurface(s);
    SDL_SetColorKey(d, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    return d;
}

SDL_Surface* alpha_overlay() {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 32, 0xff0000, 0xff00, 0xff, 0xff000000);
    auto* px = static_cast<Uint32*>(s->pixels);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            int dx = x - 128, dy = y - 128;
            Uint32 a = dx * dx + dy * dy < 90 * 90 ? 160u : 0u;
            px[y * s->pitch / 4 + x] = a << 24 | 0xffa040;
        }
    SDL_Surface* d = SDL_DisplayFormatAlpha(s);
    SDL_FreeSurface(s);
    SDL_SetAlpha(d, SDL_SRCALPHA | SDL_RLEACCEL, 255);
    return d;
}

// The base layer: a 256 x 256 MPEG-1 movie made by ffmpeg, playing; a still
// picture when ffmpeg is missing.
bool open_base_movie(image_resource& res, const std::string& path) {
    std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=256x256:r=30:d=4 "
                      "-c:v mpeg1video -f mpeg " + path;
    if (std::system(cmd.c_str()) != 0) return false;
    res.surface = newsurface(256, 256);
    SDL_FillRect(res.surface, nullptr, 0);
    res.movie = open_movie(SDL_RWFromFile(path.c_str(), "rb"), res.surface);
    if (!res.movie) return false;
    movie_rewind(res.movie);
    movie_play(res.movie);
    return true;
}

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

double time_bga_frames(SDL_Surface* screen) {
    auto start = clock_type::now();
    for (int i = 0; i < FRAMES; ++i) draw_bga_square(screen, 1000);
    return seconds_since(start) / FRAMES;
}

// The same fill and blits as SDL calls alone: no layer lookup, no lock.
double time_bare_frames(SDL_Surface* screen, SDL_Surface* const layers[3]) {
    bga_position at = bga_square_position();
    auto start = clock_type::now();
    for (int i = 0; i < FRAMES; ++i) {
        SDL_Rect square = {static_cast<Sint16>(at.x), static_cast<Sint16>(at.y), 256, 256};
        SDL_FillRect(screen, &square, 0);
        for (int l = 0; l < 3; ++l) {
            SDL_Rect from = {0, 0, 256, 256};
            SDL_Rect to = {static_cast<Sint16>(at.x), static_cast<Sint16>(at.y), 0, 0};
            SDL_UpperBlit(layers[l], &from, screen, &to);
        }
    }
    return seconds_since(start) / FRAMES;
}

} // namespace

int main(int argc, char** argv) {
    bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    settings.opt_mode = 1; // the 800 x 600 screen of play and autoplay
    settings.opt_fullscreen = 0;
    init_video();
    char tmpl[] = "/tmp/quorvelle-bga-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string movie_path = dir + "/base.mpg";

    image_resource& base = resources.imgres[1];
    bool movie = open_base_movie(base, movie_path);
    if (!movie) {
        if (!base.surface) base.surface = newsurface(256, 256);
        SDL_FillRect(base.surface, nullptr, 0x3060a0);
    }
    resources.imgres[2].surface = keyed_overlay();
    resources.imgres[3].surface = alpha_overlay();
    sched.bga = {1, 2, 3, 0};
    SDL_Surface* layers[3] = {base.surface, resources.imgres[2].surface, resources.imgres[3].surface};

    // Warm up SDL's blit maps and the movie's first frames.
    time_bga_frames(video.screen);
    time_bare_frames(video.screen, layers);
    double best_bga = 1e9, best_bare = 1e9;
    for (int r = 0; r < ROUNDS; ++r) {
        best_bga = std::min(best_bga, time_bga_frames(video.screen));
        best_bare = std::min(best_bare, time_bare_frames(video.screen, layers));
    }
    int frames_shown = base.movie ? movie_frames_shown(base.movie) : 0;
    double ratio = best_bga / best_bare;
    std::printf("== BGA frame on 800 x 600: %s base layer, colour-keyed and alpha overlays\n",
                movie ? "a playing 256 x 256 MPEG-1 movie on the" : "a still picture on the (no ffmpeg)");
    std::printf("  BGA frame    %8.2f us   (best of %d x %d frames)\n", best_bga * 1e6, ROUNDS, FRAMES);
    std::printf("  bare blits   %8.2f us   (fill and three SDL blits of the same surfaces)\n", best_bare * 1e6);
    std::printf("  ratio        %8.2f x the bare blits (goal: 2 x at most); movie frames shown meanwhile: %d\n",
                ratio, frames_shown);
    bool pass = ratio <= 2.0;
    std::printf("%s: BGA frame within 2 x the bare blits\n", pass ? "PASS" : "FAIL");

    if (base.movie) close_movie(base.movie);
    std::remove(movie_path.c_str());
    rmdir(dir.c_str());
    return check && !pass ? 1 : 0;
}
