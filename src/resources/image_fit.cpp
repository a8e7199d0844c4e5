// Scaling a still image into the BGA square. The scaling is FFmpeg's
// (libswscale), averaging over the covered area, which keeps a large
// picture's detail from breaking up; it works on one 32-bit layout with
// alpha, and the result goes back to the image's own format.
#include "resources/image_fit.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// 0xAARRGGBB in a native 32-bit word: FFmpeg's AV_PIX_FMT_RGB32.
constexpr Uint32 R_MASK = 0x00ff0000, G_MASK = 0x0000ff00, B_MASK = 0x000000ff, A_MASK = 0xff000000;

struct surface_deleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_deleter>;

struct sws_deleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

surface_ptr argb_surface(int w, int h) {
    return surface_ptr(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, R_MASK, G_MASK, B_MASK, A_MASK));
}

// image in the 0xAARRGGBB layout, its alpha channel copied (opaque without one).
surface_ptr to_argb(SDL_Surface* image) {
    surface_ptr model = argb_surface(1, 1);
    if (!model) return nullptr;
    return surface_ptr(SDL_ConvertSurface(image, model->format, SDL_SWSURFACE));
}

bool scale_into(SDL_Surface* from, SDL_Surface* to) {
    std::unique_ptr<SwsContext, sws_deleter> sws(sws_getContext(from->w, from->h, AV_PIX_FMT_RGB32, to->w, to->h,
                                                                AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr,
                                                                nullptr));
    if (!sws) return false;
    const uint8_t* src[4] = {static_cast<const uint8_t*>(from->pixels), nullptr, nullptr, nullptr};
    const int src_stride[4] = {from->pitch, 0, 0, 0};
    uint8_t* dst[4] = {static_cast<uint8_t*>(to->pixels), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {to->pitch, 0, 0, 0};
    return sws_scale(sws.get(), src, src_stride, 0, from->h, dst, dst_stride) > 0;
}

// The scaled picture centred on a transparent black square.
surface_ptr centred_on_square(SDL_Surface* picture, int side) {
    surface_ptr square = argb_surface(side, side);
    if (!square) return nullptr;
    SDL_FillRect(square.get(), nullptr, 0);
    SDL_Rect at = {static_cast<Sint16>((side - picture->w) / 2), static_cast<Sint16>((side - picture->h) / 2), 0, 0};
    SDL_SetAlpha(picture, 0, 255); // copy the alpha channel as it is
    if (SDL_BlitSurface(picture, nullptr, square.get(), &at) != 0) return nullptr;
    return square;
}

// square back in image's format, with image's colour key and surface alpha.
SDL_Surface* in_format_of(SDL_Surface* square, SDL_Surface* image) {
    SDL_Surface* out = SDL_ConvertSurface(square, image->format, SDL_SWSURFACE);
    if (!out) return nullptr;
    // Run-length encoding asked for, done (SDL_RLEACCEL) or not yet (SDL_RLEACCELOK).
    const Uint32 rle = image->flags & (SDL_RLEACCEL | SDL_RLEACCELOK) ? SDL_RLEACCEL : 0;
    if (image->flags & SDL_SRCCOLORKEY) SDL_SetColorKey(out, SDL_SRCCOLORKEY | rle, image->format->colorkey);
    if (image->flags & SDL_SRCALPHA)
        SDL_SetAlpha(out, SDL_SRCALPHA | rle, image->format->alpha);
    else
        SDL_SetAlpha(out, 0, 255);
    return out;
}

} // namespace

fitted_size fit_in_square(int w, int h, int side) {
    if (w <= side && h <= side) return {w, h};
    if (w >= h) return {side, std::max(1, static_cast<int>(static_cast<int64_t>(h) * side / w))};
    return {std::max(1, static_cast<int>(static_cast<int64_t>(w) * side / h)), side};
}

SDL_Surface* fit_image_to_square(SDL_Surface* image, int side) {
    if (!image || image->w < 1 || image->h < 1 || side < 1) return nullptr;
    if (image->w <= side && image->h <= side) return nullptr;
    const fitted_size size = fit_in_square(image->w, image->h, side);
    surface_ptr source = to_argb(image);
    surface_ptr scaled = argb_surface(size.w, size.h);
    if (!source || !scaled) return nullptr;
    if (SDL_MUSTLOCK(source.get())) SDL_LockSurface(source.get());
    const bool ok = scale_into(source.get(), scaled.get());
    if (SDL_MUSTLOCK(source.get())) SDL_UnlockSurface(source.get());
    if (!ok) return nullptr;
    surface_ptr square = centred_on_square(scaled.get(), side);
    return square ? in_format_of(square.get(), image) : nullptr;
}
