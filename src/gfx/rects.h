// Rectangle fills and blits cut to their surfaces first, so that a rectangle
// of any size or place (a layout whose lanes do not fit, a position far off
// screen) never reaches SDL as a negative size or a wrapped 16-bit coordinate.
#pragma once

#include <SDL.h>

// An integer rectangle; empty when w or h is 0 or less.
struct area {
    int x, y, w, h;
};

// The part of r inside bounds (possibly empty).
area intersect(area r, area bounds);
bool is_empty(area r);

// Fills r, cut to the surface and to limit, with the pixel value.
void fill_area(SDL_Surface* surface, area r, Uint32 pixel);
void fill_area(SDL_Surface* surface, area r, Uint32 pixel, area limit);

// Blits the source rectangle src of from to (x, y) of to, cut to both
// surfaces (the destination's clip rectangle applies as well).
void blit_area(SDL_Surface* from, area src, SDL_Surface* to, int x, int y);
