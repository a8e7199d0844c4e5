// The TrueType text renderer: for now only the built-in font's fallback.
#include "gfx/text.h"

#include <algorithm>

#include "gfx/font.h"
#include "text/chart_text.h"

void open_text_font() { text_renderer.tried = true; }
void close_text_font() { text_renderer = {}; }
bool truetype_font_in_use() { open_text_font(); return false; }

bool has_non_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 128) return true;
    return false;
}

int text_width(std::string_view text, int height) {
    return static_cast<int>(chart_text_utf8(text).size()) * 8 * std::max(1, height / 16);
}

std::string cut_text_to_width(std::string_view text, int, int) { return chart_text_utf8(text); }

int draw_text_line(SDL_Surface* surface, std::string_view text, int x, int y, const text_look& look, int) {
    const std::string s = chart_text_utf8(text);
    printstr(surface, x, y, std::max(1, look.height / 16), look.anchor, s.c_str(), look.bottom, look.top);
    return text_width(text, look.height);
}
