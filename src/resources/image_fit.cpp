// Scaling a still image into the BGA square. The scaling is FFmpeg's
// (libswscale), averaging over the covered area, which keeps a large
// picture's detail from breaking up; it works on the 32-bit layout of the
// usual display format, and an image of any other format goes through it and
// back.
#include "resources/image_fit.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// 0xAARRGGBB in a native 32-bit word: FFmpeg's AV_PIX_FMT_RGB32.
constexpr Uint32 R_MASK = 0x00ff0000, G_MASK = 0x0000ff00, B_MASK = 0x000000ff, A_MASK = 0xff000000;

struct surface_deleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_deleter>;

surface_ptr argb_surface(int w, int h) {
    return surface_ptr(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, R_MASK, G_MASK, B_MASK, A_MASK));
}

// image in the 0xAARRGGBB layout, its alpha channel copied (opaque without one).
surface_ptr to_argb(SDL_Surface* image) {
    surface_ptr model = argb_surface(1, 1);
    if (!model) return nullptr;
    return surface_ptr(SDL_ConvertSurface(image, model->format, SDL_SWSURFACE));
}

// Rows of w pixels, aligned, with a row to spare: the scaler's fast paths
// want aligned rows and may read or write past a row's last pixel.
struct padded_pixels {
    int stride;
    std::vector<uint32_t> pixels;
    padded_pixels(int w, int h)
        : stride((w + 15) & ~15), pixels(static_cast<size_t>(stride) * static_cast<size_t>(h + 1)) {}
    uint32_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride); }
};

// The source picture scaled into square, centred, size.w x size.h.
bool scale_centred(const SDL_Surface* from, SDL_Surface* square, fitted_size size, image_scaler& scaler) {
    scaler.context = sws_getCachedContext(scaler.context, from->w, from->h, AV_PIX_FMT_RGB32, size.w, size.h,
                                          AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler.context) return false;
    padded_pixels source(from->w, from->h);
    for (int y = 0; y < from->h; ++y)
        std::memcpy(source.row(y), static_cast<const uint8_t*>(from->pixels) + static_cast<ptrdiff_t>(y) * from->pitch,
                    static_cast<size_t>(from->w) * 4);
    padded_pixels staging(size.w, size.h);
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(source.row(0)), nullptr, nullptr, nullptr};
    const int src_stride[4] = {source.stride * 4, 0, 0, 0};
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(staging.row(0)), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {staging.stride * 4, 0, 0, 0};
    if (sws_scale(scaler.context, src, src_stride, 0, from->h, dst, dst_stride) <= 0) return false;
    const int x0 = (square->w - size.w) / 2, y0 = (square->h - size.h) / 2;
    for (int y = 0; y < size.h; ++y)
        std::memcpy(static_cast<uint8_t*>(square->pixels) + static_cast<ptrdiff_t>(y0 + y) * square->pitch + x0 * 4,
                    staging.row(y),
                    static_cast<size_t>(size.w) * 4);
    return true;
}

// The layout FFmpeg scales, with or without alpha: the usual display format.
bool is_argb32(const SDL_PixelFormat* f) {
    return f->BytesPerPixel == 4 && f->Rmask == R_MASK && f->Gmask == G_MASK && f->Bmask == B_MASK &&
           (f->Amask == 0 || f->Amask == A_MASK);
}

// Without an alpha channel the top byte is no part of the colour, yet a
// colour key compares whole pixels: it stays 0.
void clear_unused_byte(SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch);
        for (int x = 0; x < s->w; ++x) row[x] &= ~A_MASK;
    }
}

// image's colour key and surface alpha on out.
void copy_transparency(SDL_Surface* out, const SDL_Surface* image) {
    // Run-length encoding asked for, done (SDL_RLEACCEL) or not yet (SDL_RLEACCELOK).
    const Uint32 rle = image->flags & (SDL_RLEACCEL | SDL_RLEACCELOK) ? SDL_RLEACCEL : 0;
    if (image->flags & SDL_SRCCOLORKEY) SDL_SetColorKey(out, SDL_SRCCOLORKEY | rle, image->format->colorkey);
    if (image->flags & SDL_SRCALPHA) SDL_SetAlpha(out, SDL_SRCALPHA | rle, image->format->alpha);
    else SDL_SetAlpha(out, 0, 255);
}

// An image of the display format scales straight from its own pixels.
SDL_Surface* fit_argb32(SDL_Surface* image, int side, fitted_size size, image_scaler& scaler) {
    const SDL_PixelFormat* f = image->format;
    surface_ptr square(SDL_CreateRGBSurface(SDL_SWSURFACE, side, side, 32, f->Rmask, f->Gmask, f->Bmask, f->Amask));
    if (!square) return nullptr;
    SDL_FillRect(square.get(), nullptr, 0);
    if (SDL_LockSurface(image) != 0) return nullptr; // also decodes a run-length encoded image
    const bool ok = scale_centred(image, square.get(), size, scaler);
    SDL_UnlockSurface(image);
    if (!ok) return nullptr;
    if (f->Amask == 0) clear_unused_byte(square.get());
    copy_transparency(square.get(), image);
    return square.release();
}

// square back in image's format, with image's colour key and surface alpha.
SDL_Surface* in_format_of(SDL_Surface* square, SDL_Surface* image) {
    SDL_Surface* out = SDL_ConvertSurface(square, image->format, SDL_SWSURFACE);
    if (out) copy_transparency(out, image);
    return out;
}

// Any other format goes through the 32-bit layout and back.
SDL_Surface* fit_through_argb32(SDL_Surface* image, int side, fitted_size size, image_scaler& scaler) {
    surface_ptr source = to_argb(image);
    surface_ptr square = argb_surface(side, side);
    if (!source || !square) return nullptr;
    SDL_FillRect(square.get(), nullptr, 0);
    if (!scale_centred(source.get(), square.get(), size, scaler)) return nullptr;
    return in_format_of(square.get(), image);
}

} // namespace

image_scaler::~image_scaler() { sws_freeContext(context); }

fitted_size fit_in_square(int w, int h, int side) {
    if (w <= side && h <= side) return {w, h};
    if (w >= h) return {side, std::max(1, static_cast<int>(static_cast<int64_t>(h) * side / w))};
    return {std::max(1, static_cast<int>(static_cast<int64_t>(w) * side / h)), side};
}

SDL_Surface* fit_image_to_square(SDL_Surface* image, int side, image_scaler& scaler) {
    if (!image || image->w < 1 || image->h < 1 || side < 1) return nullptr;
    if (image->w <= side && image->h <= side) return nullptr;
    const fitted_size size = fit_in_square(image->w, image->h, side);
    if (is_argb32(image->format)) return fit_argb32(image, side, size, scaler);
    return fit_through_argb32(image, side, size, scaler);
}
