// The built-in bitmap font: 96 glyphs on an 8 x 16 cell grid, stored packed,
// expanded once and zoomed to levels 1, 2 and 3.
#pragma once

#include <SDL.h>

// Expands the font and prepares its zoom levels 1, 2 and 3.
void prepare_font();

// Draws one glyph with its top-left corner at (x, y); code -1 is the marker
// triangle. Row R gets blend(colour1, colour2, R, 16 * zoom - 1).
void printchar(SDL_Surface* surface, int x, int y, int zoom, int code, int colour1, int colour2);

// Draws a text on one line; align 0 puts its left edge at x, 1 centres it on
// x, 2 puts its right edge at x.
void printstr(SDL_Surface* surface, int x, int y, int zoom, int align, const char* text,
              int colour1, int colour2);
