// The built-in bitmap font: 96 glyphs on an 8 x 16 cell grid, stored packed,
// expanded once and zoomed to levels 1, 2 and 3. Owns font (fontdata, zoomfont).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

constexpr int FONT_GLYPHS = 96;
constexpr int FONT_WORDS = FONT_GLYPHS * 16 * 2; // two words per cell row
constexpr int MAX_FONT_ZOOM = 3;

// Written only by font.cpp, once, in prepare_font.
struct font_state {
    // The expanded glyphs: for glyph g and row r, word 32g + 2r holds cells
    // 4 to 7 and word 32g + 2r + 1 cells 0 to 3 (cell x in bits 4x..4x+3).
    std::array<uint16_t, FONT_WORDS> fontdata{};
    // The bitmaps of zoom z (1 to 3; the others stay empty): glyph g's pixel
    // in column C and row R is bit 7 - C / z of byte (R z + C mod z) 96 + g.
    std::array<std::vector<uint8_t>, 16> zoomfont;
};
inline font_state font;

// Expands the font and prepares its zoom levels 1, 2 and 3.
void prepare_font();

// The pieces of prepare_font.
void fontdecompress();
void fontprocess(int zoom);

// Expands a packed text over a dictionary given as 65 differences: literals
// "!" to "a", copies "b" to "~" with a distance character. Stops at
// FONT_WORDS words and skips copies reaching before the start.
std::vector<uint16_t> expand_font(const int32_t* dictionary_differences, const char* packed);

// The 32-bit cell row r of glyph g.
uint32_t font_row(int glyph, int row);

// Draws one glyph with its top-left corner at (x, y); code -1 is the marker
// triangle. Row R gets blend(colour1, colour2, R, 16 * zoom - 1).
void printchar(SDL_Surface* surface, int x, int y, int zoom, int code, int colour1, int colour2);

// Draws a text on one line; align 0 puts its left edge at x, 1 centres it on
// x, 2 puts its right edge at x.
void printstr(SDL_Surface* surface, int x, int y, int zoom, int align, const char* text,
              int colour1, int colour2);
