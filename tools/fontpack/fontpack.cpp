// The font packer: glyph drawing to words, words to dictionary and copies.
#include "fontpack.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>

namespace fontpack {

namespace {

// Turns a text drawing of glyphs into a compact C++ source. parse_glyphs reads rows of cells into
// 16-bit words, pack replaces them by a sorted dictionary and the shortest text of literals and
// copies, and as_source prints both as definitions. The steps run in that order, each on the
// result of the one before. Errors travel as a message in a string beside an empty result.
constexpr int MIN_COPY = 3, MAX_COPY = 31;    // copy lengths "b" to "~"
constexpr int MAX_DISTANCE = 94;              // copy distances "!" to "~"

// The triangles of a cell by the UTF-8 form of their drawing character.
struct triangle_char {
    const char* utf8;
    // One bit per triangle, so 15 is a full cell and digits give mixtures: 3 is both lower ones.
    int code;
};
constexpr triangle_char TRIANGLES[] = {
    {"\u25e2", 1}, // lower right
    {"\u25e3", 2}, // lower left
    {"\u25e5", 4}, // upper right
    {"\u25e4", 8}, // upper left
};

// Reads one cell at pos, advancing it; -1 for a character that is no cell.
int read_cell(const std::string& line, size_t& pos) {
    const char c = line[pos];
    if (c == '.') return ++pos, 0;
    if (c == '#') return ++pos, 15;
    // Covers 1 to 14, as "c" gives 12; 0 and 15 are written "." and "#" only.
    if ((c >= '1' && c <= '9') || (c >= 'a' && c <= 'e')) return ++pos, c <= '9' ? c - '0' : c - 'a' + 10;
    for (const triangle_char& t : TRIANGLES) {
        const std::string u = t.utf8;
        if (line.compare(pos, u.size(), u) == 0) return pos += u.size(), t.code;
    }
    return -1;
}

bool parse_row(const std::string& line, uint32_t& row) {
    row = 0;
    size_t pos = 0;
    for (int x = 0; x < GLYPH_CELLS; ++x) {
        if (pos >= line.size()) return false;
        const int cell = read_cell(line, pos);
        if (cell < 0) return false;
        // Cell 0 lands in the lowest four bits: "#......." gives 0xf and ".......1" gives
        // 0x10000000.
        row |= static_cast<uint32_t>(cell) << (4 * x);
    }
    // Anything after the eighth cell fails the row, even a trailing space or carriage return.
    return pos == line.size();
}

std::vector<uint16_t> fail(std::string& error, int line, const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return {};
}

} // namespace

std::vector<uint16_t> parse_glyphs(const std::string& drawing, std::string& error) {
    std::vector<uint16_t> words;
    std::istringstream in(drawing);
    std::string line;
    // Starting with a full row count lets the first ":" line pass the check for an unfinished
    // glyph before it.
    int number = 0, glyph = -1, rows = GLYPH_ROWS;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        if (line[0] == ':') {
            if (rows != GLYPH_ROWS) return fail(error, number, "glyph before has too few rows");
            if (std::atoi(line.c_str() + 1) != ++glyph) return fail(error, number, "glyphs out of order");
            rows = 0;
            continue;
        }
        uint32_t row = 0;
        if (glyph < 0 || rows == GLYPH_ROWS) return fail(error, number, "row outside a glyph");
        if (!parse_row(line, row)) return fail(error, number, "a row is 8 cells of . # ◢ ◣ ◥ ◤ 1-e");
        words.push_back(static_cast<uint16_t>(row >> 16));
        words.push_back(static_cast<uint16_t>(row & 0xffff));
        ++rows;
    }
    if (rows != GLYPH_ROWS) return fail(error, number, "last glyph has too few rows");
    if (glyph + 1 != NUM_GLYPHS) return fail(error, number, "the font needs 96 glyphs");
    return words;
}

std::optional<packed_font> pack(const std::vector<uint16_t>& words, std::string& error) {
    std::vector<uint16_t> dictionary(words);
    std::sort(dictionary.begin(), dictionary.end());
    dictionary.erase(std::unique(dictionary.begin(), dictionary.end()), dictionary.end());
    if (dictionary.size() > DICTIONARY_SIZE) {
        error = std::to_string(dictionary.size()) + " distinct words; the dictionary holds 65";
        return std::nullopt;
    }
    packed_font font;
    int32_t last = 0;
    // Sorted words 0, 15, 240 are stored as 0, 15, 225; a running sum restores them.
    for (uint16_t w : dictionary) font.fontwords.push_back(w - last), last = w;
    font.fontwords.resize(DICTIONARY_SIZE, 0); // unused entries repeat the last word

    // Shortest parse, from the end: cost[p] is the length of the text for
    // words p onwards; a copy may overlap the words it makes.
    const int n = static_cast<int>(words.size());
    std::vector<int> cost(static_cast<size_t>(n) + 1, 0), length(static_cast<size_t>(n), 1),
        distance(static_cast<size_t>(n), 0);
    // Goes backwards because cost[p] builds on the costs of later positions. A distance of at most
    // p keeps a copy from reaching before the first word.
    for (int p = n - 1; p >= 0; --p) {
        cost[p] = 1 + cost[p + 1];
        for (int d = 1; d <= std::min(MAX_DISTANCE, p); ++d) {
            int len = 0;
            while (len < MAX_COPY && p + len < n && words[p + len] == words[p + len - d]) ++len;
            // Tries shorter copies too, since one may end where the rest packs better. A copy
            // takes two characters, so below three words it saves nothing over literals.
            for (int k = MIN_COPY; k <= len; ++k)
                if (2 + cost[p + k] < cost[p]) cost[p] = 2 + cost[p + k], length[p] = k, distance[p] = d;
        }
    }
    for (int p = 0; p < n;) {
        if (length[p] == 1) {
            // Finds an exact match, as the dictionary was built from these same words.
            const auto k = std::lower_bound(dictionary.begin(), dictionary.end(), words[p]) - dictionary.begin();
            font.fontpacked += static_cast<char>('!' + k);
            ++p;
        } else {
            // Length 3 becomes "b", just above the last literal "a", so the first character alone
            // tells a copy from a literal. Distance 1 becomes "!".
            font.fontpacked += static_cast<char>(95 + length[p]);
            font.fontpacked += static_cast<char>(32 + distance[p]);
            p += length[p];
        }
    }
    return font;
}

std::string as_source(const packed_font& font) {
    std::string out = "// Made by tools/fontpack from src/gfx/font_glyphs.txt at build time.\n"
                      "constexpr std::array<int32_t, 65> fontwords = {";
    for (size_t k = 0; k < font.fontwords.size(); ++k)
        out += (k % 12 == 0 ? "\n    " : " ") + std::to_string(font.fontwords[k]) + ",";
    out += "\n};\n// " + std::to_string(font.fontpacked.size()) + " characters.\nconstexpr char fontpacked[] =";
    for (size_t k = 0; k < font.fontpacked.size(); ++k) {
        // Closes the string and opens another every 72 characters; the compiler joins adjacent
        // literals. Counting characters before escaping keeps a backslash and its partner on one
        // line.
        if (k % 72 == 0) out += k ? "\"\n    \"" : "\n    \"";
        const char c = font.fontpacked[k];
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\";\n";
}

} // namespace fontpack
