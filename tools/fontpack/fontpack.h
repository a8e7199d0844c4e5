// The font packer: reads the drawing of the built-in font's glyphs and packs
// its 3072 words into a dictionary of 65 words and a text of literals and
// copies, which the program expands at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fontpack {

constexpr int NUM_GLYPHS = 96;
constexpr int GLYPH_ROWS = 16;
constexpr int GLYPH_CELLS = 8;
constexpr int NUM_WORDS = NUM_GLYPHS * GLYPH_ROWS * 2; // 3072
constexpr int DICTIONARY_SIZE = 65;                    // literals "!" to "a"

struct packed_font {
    std::vector<int32_t> fontwords; // the dictionary as differences, 65 entries
    std::string fontpacked;         // literals and copies, characters 33 to 126
};

// The glyph words in expansion order (for each glyph and row, the word of
// cells 4 to 7, then that of cells 0 to 3). Empty with a message on error.
std::vector<uint16_t> parse_glyphs(const std::string& drawing, std::string& error);

// Packs the words with the shortest text the scheme allows; nullopt with a
// message when they hold more distinct words than the dictionary.
std::optional<packed_font> pack(const std::vector<uint16_t>& words, std::string& error);

// The packed font as C++ definitions of fontwords and fontpacked.
std::string as_source(const packed_font& font);

} // namespace fontpack
