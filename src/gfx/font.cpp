// The built-in bitmap font: expands the packed glyphs into font.fontdata,
// builds the zoomed bitmaps font.zoomfont and draws text with them.
#include "gfx/font.h"

#include <cstring>

#include "gfx/video.h"

namespace {

#include "font_packed.inc" // fontwords and fontpacked, made from font_glyphs.txt

static_assert(fontwords.size() == 65);

constexpr int DICTIONARY_CHARS = 65; // "!" to "a" are dictionary words

// The bits of a cell's code and the part of a z x z block each fills
// (i the sub-row, j the sub-column); the diagonals belong to neither side.
bool cell_lights(int code, int i, int j, int z) {
    if (code == 0xf) return true;
    return ((code & 1) && i + j >= z) ||     // lower right, below the anti-diagonal
           ((code & 2) && i > j) ||          // lower left, below the main diagonal
           ((code & 4) && i < j) ||          // upper right, above the main diagonal
           ((code & 8) && i + j < z - 1);    // upper left, above the anti-diagonal
}

// The glyph a character code draws, or -1 for the codes that draw nothing.
int glyph_for(int code) {
    if (code == '\t' || code == '\n' || code == '\r' || code == ' ') return -1;
    if (code >= 33 && code <= 126) return code - 32;
    if (code < 0 && code >= -96) return 96 + code;
    return 0;
}

bool glyph_inside(const SDL_Surface* s, int x, int y, int zoom) {
    return x >= 0 && y >= 0 && x + 8 * zoom <= s->w && y + 16 * zoom <= s->h;
}

} // namespace

std::vector<uint16_t> expand_font(const int32_t* dictionary_differences, const char* packed) {
    uint16_t dictionary[DICTIONARY_CHARS];
    int32_t sum = 0;
    for (int k = 0; k < DICTIONARY_CHARS; ++k) {
        sum += dictionary_differences[k];
        dictionary[k] = static_cast<uint16_t>(sum & 0xffff);
    }
    std::vector<uint16_t> words;
    words.reserve(FONT_WORDS);
    for (const char* p = packed; *p && words.size() < FONT_WORDS; ++p) {
        const int c = static_cast<unsigned char>(*p);
        if (c >= 33 && c <= 97) {
            words.push_back(dictionary[c - 33]);
        } else if (c >= 98 && c <= 126) {
            const int d = static_cast<unsigned char>(p[1]);
            if (d < 33 || d > 126) break; // a copy without its distance ends the text
            ++p;
            const size_t distance = static_cast<size_t>(d - 32);
            if (distance > words.size()) continue;
            // Word by word: a distance shorter than the copy repeats the last words.
            for (int k = 0; k < c - 95 && words.size() < FONT_WORDS; ++k)
                words.push_back(words[words.size() - distance]);
        }
    }
    return words;
}

void fontdecompress() {
    const std::vector<uint16_t> words = expand_font(fontwords.data(), fontpacked);
    font.fontdata = {};
    std::memcpy(font.fontdata.data(), words.data(), words.size() * sizeof(uint16_t));
}

uint32_t font_row(int glyph, int row) {
    const size_t k = static_cast<size_t>(32 * glyph + 2 * row);
    return static_cast<uint32_t>(font.fontdata[k]) << 16 | font.fontdata[k + 1];
}

void fontprocess(int z) {
    std::vector<uint8_t>& block = font.zoomfont[static_cast<size_t>(z)];
    block.assign(static_cast<size_t>(16 * z * z * FONT_GLYPHS), 0);
    for (int g = 0; g < FONT_GLYPHS; ++g)
        for (int r = 0; r < 16; ++r) {
            const uint32_t row = font_row(g, r);
            for (int x = 0; x < 8; ++x) {
                const int code = static_cast<int>(row >> (4 * x)) & 0xf;
                for (int i = 0; i < z; ++i)
                    for (int j = 0; j < z; ++j)
                        if (cell_lights(code, i, j, z))
                            block[static_cast<size_t>(((r * z + i) * z + j) * FONT_GLYPHS + g)] |=
                                static_cast<uint8_t>(0x80 >> x);
            }
        }
}

void prepare_font() {
    fontdecompress();
    for (int z = 1; z <= MAX_FONT_ZOOM; ++z) fontprocess(z);
}

void printchar(SDL_Surface* surface, int x, int y, int zoom, int code, int colour1, int colour2) {
    const int g = glyph_for(code);
    if (g < 0 || zoom < 1 || zoom > MAX_FONT_ZOOM) return;
    const std::vector<uint8_t>& block = font.zoomfont[static_cast<size_t>(zoom)];
    if (block.empty()) return;
    // Pixels off the surface are skipped, so a text placed too far out can
    // never write outside the surface's memory.
    const bool inside = glyph_inside(surface, x, y, zoom);
    for (int r = 0; r < 16 * zoom; ++r) {
        const int colour = blend(colour1, colour2, r, 16 * zoom - 1);
        for (int c = 0; c < 8 * zoom; ++c) {
            const uint8_t bits = block[static_cast<size_t>((r * zoom + c % zoom) * FONT_GLYPHS + g)];
            if (!(bits & (0x80 >> (c / zoom)))) continue;
            if (inside || (x + c >= 0 && x + c < surface->w && y + r >= 0 && y + r < surface->h))
                putpixel(surface, x + c, y + r, colour);
        }
    }
}

void printstr(SDL_Surface* surface, int x, int y, int zoom, int align, const char* text,
              int colour1, int colour2) {
    const int length = static_cast<int>(std::strlen(text));
    if (align) x -= align * length * 4 * zoom;
    for (const char* p = text; *p; ++p, x += 8 * zoom)
        printchar(surface, x, y, zoom, static_cast<unsigned char>(*p), colour1, colour2);
}
