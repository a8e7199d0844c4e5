// Rectangle fills and blits cut to their surfaces.
#include "gfx/rects.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

area intersect(area r, area bounds) {
    int x0 = std::max(r.x, bounds.x), y0 = std::max(r.y, bounds.y);
    // Widen before adding: a rectangle may come from an extreme layout.
    long long x1 = std::min<long long>(static_cast<long long>(r.x) + r.w,
                                       static_cast<long long>(bounds.x) + bounds.w);
    long long y1 = std::min<long long>(static_cast<long long>(r.y) + r.h,
                                       static_cast<long long>(bounds.y) + bounds.h);
    return {x0, y0, static_cast<int>(std::max<long long>(0, x1 - x0)),
            static_cast<int>(std::max<long long>(0, y1 - y0))};
}

bool is_empty(area r) { return r.w <= 0 || r.h <= 0; }

namespace {

area whole(const SDL_Surface* surface) { return {0, 0, surface->w, surface->h}; }

// Only called with a rectangle inside a surface, so every value fits SDL_Rect.
SDL_Rect sdl_rect(area r) {
    return {static_cast<Sint16>(r.x), static_cast<Sint16>(r.y), static_cast<Uint16>(r.w),
            static_cast<Uint16>(r.h)};
}

} // namespace

void fill_area(SDL_Surface* surface, area r, Uint32 pixel) {
    area cut = intersect(r, whole(surface));
    if (is_empty(cut)) return;
    SDL_Rect rect = sdl_rect(cut);
    SDL_FillRect(surface, &rect, pixel);
}

void fill_area(SDL_Surface* surface, area r, Uint32 pixel, area limit) {
    fill_area(surface, intersect(r, limit), pixel);
}

namespace {

// Whether rows can be copied as they are: one 32-bit format on both sides,
// no colour key or alpha on the source, nothing to lock.
bool plain_copy(const SDL_Surface* from, const SDL_Surface* to) {
    const SDL_PixelFormat* a = from->format;
    const SDL_PixelFormat* b = to->format;
    return a->BitsPerPixel == 32 && b->BitsPerPixel == 32 && a->Rmask == b->Rmask &&
           a->Gmask == b->Gmask && a->Bmask == b->Bmask && a->Amask == b->Amask &&
           (from->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA)) == 0 && !SDL_MUSTLOCK(from) &&
           !SDL_MUSTLOCK(to);
}

// SDL's own copy streams every row past the cache with 8-byte stores, which
// costs many times a plain copy for the narrow rectangles of the play field
// (a lane is 100 to 160 bytes wide); the rows are copied directly instead.
void copy_rows(const SDL_Surface* from, area s, SDL_Surface* to, area d) {
    const auto* src = static_cast<const unsigned char*>(from->pixels) +
                      static_cast<ptrdiff_t>(s.y) * from->pitch + static_cast<ptrdiff_t>(s.x) * 4;
    auto* dst = static_cast<unsigned char*>(to->pixels) + static_cast<ptrdiff_t>(d.y) * to->pitch +
                static_cast<ptrdiff_t>(d.x) * 4;
    for (int row = 0; row < d.h; ++row, src += from->pitch, dst += to->pitch)
        std::memcpy(dst, src, static_cast<size_t>(d.w) * 4);
}

} // namespace

void blit_area(SDL_Surface* from, area src, SDL_Surface* to, int x, int y) {
    // Cut the source to its surface, moving the destination along.
    area s = intersect(src, whole(from));
    x += s.x - src.x;
    y += s.y - src.y;
    // Then cut the destination to its surface and its clip rectangle, moving
    // the source along.
    const SDL_Rect& clip = to->clip_rect;
    area d = intersect(intersect({x, y, s.w, s.h}, whole(to)), {clip.x, clip.y, clip.w, clip.h});
    if (is_empty(d)) return;
    area cut = {s.x + (d.x - x), s.y + (d.y - y), d.w, d.h};
    if (plain_copy(from, to) && from != to) {
        copy_rows(from, cut, to, d);
        return;
    }
    SDL_Rect source = sdl_rect(cut);
    SDL_Rect target = sdl_rect(d);
    SDL_BlitSurface(from, &source, to, &target);
}
