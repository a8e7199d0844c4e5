// The video surface: opens the window of the mode's size, makes the 32-bit
// software surfaces the program draws into, and the pixel operations on them
// (colours, blending, the bicubic stretch). Owns video.screen.
#include "gfx/video.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "chart/model.h"
#include "config/settings.h"
#include "platform/errors.h"
#include "platform/version.h"

namespace {

struct video_mode {
    int width, height;
    Uint32 flags;
};

// Play and autoplay fill the screen unless windowed; exclusive mode is always
// a small window. Full screen asks for SDL_FULLSCREEN alone, no double buffer.
video_mode mode_for_settings() {
    if (settings.opt_mode >= 2) return {256, 256, SDL_DOUBLEBUF};
    return {800, 600, settings.opt_fullscreen ? Uint32{SDL_FULLSCREEN} : Uint32{SDL_DOUBLEBUF}};
}

// Surfaces of the program's own layout (0xRRGGBB in the low 24 bits, no
// alpha) are read and written directly; others go through SDL's conversion.
bool is_plain_rgb32(const SDL_PixelFormat* f) {
    return f->BytesPerPixel == 4 && f->Rmask == 0xff0000 && f->Gmask == 0xff00 &&
           f->Bmask == 0xff && f->Amask == 0;
}

Uint32* pixel_at(SDL_Surface* surface, int x, int y) {
    return static_cast<Uint32*>(surface->pixels) + y * (surface->pitch / 4) + x;
}

Uint32 map_rgb(const SDL_PixelFormat* f, int colour) {
    return SDL_MapRGB(const_cast<SDL_PixelFormat*>(f), static_cast<Uint8>(colour >> 16),
                      static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour));
}

int channel_from_sum(int sum) {
    if (sum < 0) return 0;
    if (sum >= (1 << 24)) return 255;
    return sum >> 16;
}

// Source pixels of one target coordinate along one axis: the four taps and
// their weights. A tap outside the source adds nothing, so it gets weight 0
// and an index inside the source, which keeps the sums branch-free.
struct taps {
    int index[4] = {};
    int weight[4] = {};
};

// Maps target coordinate t of an axis of n1 + 1 target pixels onto a source
// axis of s1 + 1 pixels, corners onto corners.
taps taps_for(int t, int s1, int n1) {
    taps result;
    const int64_t exact = static_cast<int64_t>(t) * s1; // in units of 1/n1 source pixels
    const int s = static_cast<int>(exact / n1);
    for (int i = 0; i < 4; ++i) {
        const int source = s - 1 + i;
        const bool inside = source >= 0 && source <= s1;
        result.index[i] = inside ? source : 0;
        result.weight[i] =
            inside ? bicubic_kernel(static_cast<int>(static_cast<int64_t>(source) * n1 - exact), n1) : 0;
    }
    return result;
}

std::vector<taps> taps_for_axis(int target_size, int source_size) {
    // A target of one pixel takes the source's first pixel (no division by 0).
    const int n1 = target_size > 1 ? target_size - 1 : 1;
    std::vector<taps> axis(static_cast<size_t>(target_size));
    for (int t = 0; t < target_size; ++t) axis[static_cast<size_t>(t)] = taps_for(t, source_size - 1, n1);
    return axis;
}

// The whole source as 0xRRGGBB colours, row by row.
std::vector<int> read_colours(SDL_Surface* source) {
    std::vector<int> colours(static_cast<size_t>(source->w) * static_cast<size_t>(source->h));
    size_t k = 0;
    for (int y = 0; y < source->h; ++y)
        for (int x = 0; x < source->w; ++x) colours[k++] = getpixel(source, x, y);
    return colours;
}

} // namespace

void init_video() {
    const video_mode mode = mode_for_settings();
    video.screen = SDL_SetVideoMode(mode.width, mode.height, 32, mode.flags);
    if (!video.screen) die("SDL Video Initialization Failure: %s", SDL_GetError());
    if (settings.opt_mode < 2) SDL_ShowCursor(SDL_DISABLE);
    SDL_WM_SetCaption(VERSION, nullptr);
}

void init_select_video() {
    const Uint32 flags = settings.opt_fullscreen ? Uint32{SDL_FULLSCREEN} : Uint32{SDL_DOUBLEBUF};
    video.screen = SDL_SetVideoMode(800, 600, 32, flags);
    if (!video.screen) die("SDL Video Initialization Failure: %s", SDL_GetError());
    SDL_WM_SetCaption(VERSION, nullptr);
}

SDL_Surface* newsurface(int width, int height) {
    SDL_Surface* surface =
        SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xff0000, 0xff00, 0xff, 0);
    // Every caller draws into the result at once; a null surface would crash
    // there. A worker thread holding memory_errors_throw gets an exception.
    if (!surface) die_memory_error();
    return surface;
}

int getpixel(SDL_Surface* surface, int x, int y) {
    const Uint32 pixel = *pixel_at(surface, x, y);
    if (is_plain_rgb32(surface->format)) return static_cast<int>(pixel & 0xffffff);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return (r << 16) | (g << 8) | b;
}

void putpixel(SDL_Surface* surface, int x, int y, int colour) {
    *pixel_at(surface, x, y) = is_plain_rgb32(surface->format)
                                   ? static_cast<Uint32>(colour) & 0xffffff
                                   : map_rgb(surface->format, colour);
}

Uint32 map(int colour) { return map_rgb(video.screen->format, colour); }

int blend(int a, int b, int num, int den) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = (a >> shift) & 0xff;
        const int cb = (b >> shift) & 0xff;
        const int delta = (ca - cb) * num / den;
        // Shifting as unsigned: a negative delta borrows from the channel's
        // bits exactly as the two's complement shift would.
        b = static_cast<int>(static_cast<Uint32>(b) + (static_cast<Uint32>(delta) << shift));
    }
    return b;
}

void putblendedpixel(SDL_Surface* surface, int x, int y) {
    putpixel(surface, x, y, blend(getpixel(surface, x, y), 0x101010, 64, 255));
}

int bicubic_kernel(int distance, int scale) {
    // 64-bit intermediates give the same values as 32-bit ones for the sizes
    // the program uses, and no overflow for larger ones.
    const int64_t a = std::llabs(static_cast<int64_t>(distance));
    const int64_t s = scale;
    if (a >= 2 * s) return 0;
    const int64_t a2s = a * a / s;
    const int64_t poly = a < s ? s * s - 2 * a * a + a * a2s
                               : 4 * s * s - 8 * a * s + 5 * a * a - a * a2s;
    return static_cast<int>(poly * 2048 / s / s);
}

void bicubic_scale(SDL_Surface* source, SDL_Surface* target) {
    const int sw = source->w, sh = source->h;
    if (sw < 1 || sh < 1) return;
    const std::vector<int> colours = read_colours(source);
    const std::vector<taps> columns = taps_for_axis(target->w, sw);
    std::vector<taps> rows = taps_for_axis(target->h, sh);
    for (taps& t : rows)
        for (int& index : t.index) index *= sw; // row starts in colours
    // Each target pixel depends only on its own 16 taps, so going row by row
    // gives the same sums as going column by column.
    for (int y = 0; y < target->h; ++y) {
        const taps& ty = rows[static_cast<size_t>(y)];
        for (int x = 0; x < target->w; ++x) {
            const taps& tx = columns[static_cast<size_t>(x)];
            int r = 0, g = 0, b = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    const int c = colours[static_cast<size_t>(ty.index[j] + tx.index[i])];
                    const int w = (tx.weight[i] * ty.weight[j]) >> 6;
                    r += ((c >> 16) & 0xff) * w;
                    g += ((c >> 8) & 0xff) * w;
                    b += (c & 0xff) * w;
                }
            putpixel(target, x, y,
                     (channel_from_sum(r) << 16) | (channel_from_sum(g) << 8) | channel_from_sum(b));
        }
    }
}
