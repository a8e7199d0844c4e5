// Texts in a TrueType font: chart texts (UTF-8, or Shift-JIS from Windows) and
// the program's own, drawn through SDL_ttf with the font fontconfig picks, with
// the built-in font as the fallback. Owns text_renderer (the fonts and the
// cache of rendered texts).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/mapped_file.h"

struct _TTF_Font;
struct _FcCharSet;

// Where a text sits on its x, as printstr's align: its left edge, its centre
// or its right edge.
enum text_anchor { TEXT_LEFT = 0, TEXT_CENTRE = 1, TEXT_RIGHT = 2 };

// How a text is drawn.
struct text_look {
    int height = 16;             // pixels of the line, as 16 * zoom for the built-in font
    text_anchor anchor = TEXT_LEFT;
    int top = 0xffffff;          // colour of the top row (0xRRGGBB)
    int bottom = 0xffffff;       // colour of the bottom row; the same as top for one colour
};

// A width for "do not cut". Lines are never wider than MAX_LINE_WIDTH, and
// only the first MAX_LINE_CHARACTERS characters of a text count.
constexpr int NO_CUT = -1;
constexpr int MAX_LINE_WIDTH = 4096;
constexpr size_t MAX_LINE_CHARACTERS = 1024;

// One rendered text: its pixels with their coverage, ready to blend.
struct rendered_text {
    int w = 0, h = 0;
    int dy = 0;                   // its first row's place in the line (a shorter one sits in the middle)
    std::vector<uint32_t> pixels; // 0xAARRGGBB, row by row; alpha is the glyphs' coverage
};

struct ttf_font_closer {
    void operator()(_TTF_Font* font) const;
};
struct charset_closer {
    void operator()(_FcCharSet* charset) const;
};

// A font file's face at a line height.
using font_key = std::tuple<std::string, long, int>;

// Written only by text.cpp.
struct text_renderer_state {
    bool tried = false;           // open_text_font has run
    std::string font_file;        // the font in use; empty when none
    long font_index = 0;          // the face in a collection (.ttc)
    bool chosen_by_fontconfig = false; // false when QUORVELLE_FONT named it
    std::unique_ptr<_FcCharSet, charset_closer> charset; // the characters it has (fontconfig's fonts)
    // The font files in memory, read through by the faces opened from them
    // (declared first, so they outlive the faces).
    std::map<std::string, mapped_file> font_files;
    std::map<font_key, std::unique_ptr<_TTF_Font, ttf_font_closer>> fonts; // opened faces by height
    // For characters the font lacks (as UTF-8), the font fontconfig found with them ("" for none).
    std::unordered_map<std::string, std::pair<std::string, long>> covering_fonts;
    // Rendered texts by (text, height, colours, room), the least recently used first.
    std::list<std::pair<std::string, rendered_text>> cache;
    std::unordered_map<std::string, std::list<std::pair<std::string, rendered_text>>::iterator> cache_index;
    size_t cache_bytes = 0;       // the pixels the cache holds
    uint64_t renders = 0;         // texts rendered by SDL_ttf so far (the cache's misses)
};
inline text_renderer_state text_renderer;

// Finds and opens the font once (later calls do nothing): the file
// QUORVELLE_FONT names when it is set, else fontconfig's choice, Noto Sans CJK
// JP, else IPAGothic, else any font covering Japanese. Without one it warns once
// and texts are drawn with the built-in font. The drawing functions call it
// themselves; calling it at start-up keeps its cost out of the first screen.
void open_text_font();
// Closes the fonts and forgets the cache and the choice (the next use opens again).
void close_text_font();
// Whether texts are drawn in a TrueType font (opens the font when not yet tried).
bool truetype_font_in_use();
// Forgets the rendered texts, keeping the fonts open.
void clear_text_cache();

// Whether a text has a byte of 128 or more, i.e. is not plain ASCII.
bool has_non_ascii(std::string_view text);

// The width in pixels of a UTF-8 or chart text drawn at the look's height.
int text_width(std::string_view text, int height);
// The text as drawn in at most max_width pixels, in UTF-8: whole when it fits,
// else its longest start followed by "..." that fits.
std::string cut_text_to_width(std::string_view text, int height, int max_width);

// Draws a UTF-8 or chart text with its top at y, placed on x by the anchor,
// cut to max_width pixels (NO_CUT for whole), with the look's colours as a
// top-to-bottom gradient. Pixels off the surface are skipped. Returns the
// width drawn. Without a TrueType font the built-in font draws it at zoom
// height / 16, one box for each character beyond ASCII.
int draw_text_line(SDL_Surface* surface, std::string_view text, int x, int y, const text_look& look,
                   int max_width = NO_CUT);
