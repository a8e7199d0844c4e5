// The built-in font: the packer's round trip over the glyph drawing, the zoom
// rules of the cell codes, text placement, alignment and the gradient.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fontpack.h"
#include "gfx/font.h"
#include "gfx/video.h"

namespace {

using surface_ptr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// No test draws with this colour (the printed ones are greys from 0x808080 to 0xffffff), so a
// pixel that differs from it was drawn.
constexpr int BACKGROUND = 0x123456;

// The returned pointer owns the surface and frees it with SDL_FreeSurface.
surface_ptr blank(int w, int h) {
    surface_ptr s(newsurface(w, h), &SDL_FreeSurface);
    SDL_FillRect(s.get(), nullptr, BACKGROUND);
    return s;
}

// If the file can't be opened the result is an empty string, which the packer test then reports
// through its word count.
std::string glyph_drawing() {
    std::ifstream in(std::string(QUORVELLE_FIXTURES) + "/../../src/gfx/font_glyphs.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Column and row are zoomed pixels, counted from the glyph's corner. Each pixel row takes zoom
// slots of FONT_GLYPHS bytes: the slot is the column's place within its cell, the bit is the cell,
// leftmost highest. At zoom 3, column 7 of row 2 is slot 2 * 3 + 1 = 7, bit 0x80 >> 2. It reads
// zoomfont, so fontprocess must have run for that zoom since fontdata last changed.
bool lit(int zoom, int glyph, int column, int row) {
    const auto& block = font.zoomfont[static_cast<size_t>(zoom)];
    return block[static_cast<size_t>((row * zoom + column % zoom) * FONT_GLYPHS + glyph)] &
           (0x80 >> (column / zoom));
}

// The columns of a surface region that hold any pixel other than the background.
bool column_drawn(SDL_Surface* s, int x) {
    for (int y = 0; y < s->h; ++y)
        if (getpixel(s, x, y) != BACKGROUND) return true;
    return false;
}

// Only a's height is walked, so b must be at least as tall and both must reach x + w.
bool same_region(SDL_Surface* a, SDL_Surface* b, int x, int w) {
    for (int y = 0; y < a->h; ++y)
        for (int c = x; c < x + w; ++c)
            if (getpixel(a, c, y) != getpixel(b, c, y)) return false;
    return true;
}

// The font is one global object and some tests overwrite its glyphs. Rebuilding it on both sides
// of a test keeps results independent of the order they run in.
class Font : public ::testing::Test {
protected:
    void SetUp() override { prepare_font(); }
    void TearDown() override { prepare_font(); } // undo a test's own glyphs
};

} // namespace

TEST(FontPacker, RoundTripOverTheDrawing) {
    std::string error;
    // Parsing failure is an empty vector, so the size check comes before anything uses the words.
    const std::vector<uint16_t> words = fontpack::parse_glyphs(glyph_drawing(), error);
    ASSERT_EQ(words.size(), size_t{FONT_WORDS}) << error;
    const std::optional<fontpack::packed_font> packed = fontpack::pack(words, error);
    ASSERT_TRUE(packed) << error;
    ASSERT_EQ(packed->fontwords.size(), 65u);
    // The packed text must be printable ASCII without the space, 33 to 126.
    for (char c : packed->fontpacked) ASSERT_TRUE(c >= 33 && c <= 126) << int(c);
    EXPECT_EQ(expand_font(packed->fontwords.data(), packed->fontpacked.c_str()), words);
    // The program's built-in font is this drawing.
    fontdecompress();
    EXPECT_TRUE(std::equal(words.begin(), words.end(), font.fontdata.begin()));
}

TEST(FontPacker, RefusesBadDrawingsAndTooManyWords) {
    std::string error;
    EXPECT_TRUE(fontpack::parse_glyphs(": 0 box\n........\n", error).empty());
    EXPECT_NE(error.find("too few rows"), std::string::npos);
    EXPECT_TRUE(fontpack::parse_glyphs(": 0 box\n.......x\n", error).empty());
    std::vector<uint16_t> many(FONT_WORDS, 0);
    // The values 0 to 65 are 66 different words, and the zeros filling the rest repeat the first.
    // That is one more than the 65 entries of the word table.
    for (int k = 0; k < 66; ++k) many[static_cast<size_t>(k)] = static_cast<uint16_t>(k);
    EXPECT_FALSE(fontpack::pack(many, error));
    EXPECT_NE(error.find("66 distinct"), std::string::npos);
}

TEST(FontPacker, ExpansionCopiesWordByWord) {
    // Entries are differences, so the words are running sums: 7, then 7 + 2 = 9, and the zeros
    // after that keep 9. The character '!' picks the first word and '"' the second; after a copy
    // code such as 'd', '"' means distance 2 instead. The copy reads words it has just written,
    // which is how 5 words come from a distance of 2.
    int32_t differences[65] = {7, 2}; // words 7, 9, then 9 repeated
    // Two literals, then a copy of 5 words from distance 2: the copy repeats them.
    EXPECT_EQ(expand_font(differences, "!\"d\""), (std::vector<uint16_t>{7, 9, 7, 9, 7, 9, 7}));
    // A copy reaching before the start is skipped; the text goes on after it.
    EXPECT_EQ(expand_font(differences, "b%!"), (std::vector<uint16_t>{7}));
}

// Zoom 1 leaves a cell of code 3 dark, so a glyph made of such cells alone would vanish at this
// size.
TEST_F(Font, EveryGlyphReadsAtZoomOne) {
    for (int g = 0; g < FONT_GLYPHS; ++g) {
        bool any = false;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c) any = any || lit(1, g, c, r);
        EXPECT_TRUE(any) << "glyph " << g;
    }
}

TEST_F(Font, ZoomedCellsFollowTheTriangleRules) {
    // Glyph 1, row 0: cell 0 of code 3, cell 1 of code 15; row 1: code 6.
    font.fontdata[32 * 1 + 1] = 0x00f3;
    // A glyph has 32 words, two per row, and the odd one holds the row's leftmost cells, lowest
    // four bits first. So 0x00f3 gives cell 0 code 3 and cell 1 code 15.
    font.fontdata[32 * 1 + 3] = 0x0006;
    struct row { const char* what; int zoom, cell_x, cell_y; const char* pixels; };
    const row rows[] = {
        {"code 3 at zoom 1", 1, 0, 0, "."},
        {"code 3 at zoom 2", 2, 0, 0, "..##"},
        {"code 3 at zoom 3", 3, 0, 0, "...#.####"},
        {"code 15 at zoom 1", 1, 1, 0, "#"},
        {"code 15 at zoom 2", 2, 1, 0, "####"},
        {"code 15 at zoom 3", 3, 1, 0, "#########"},
        {"code 6 leaves the main diagonal", 3, 0, 1, ".###.###."},
    };
    // Must follow the edits above, because lit reads the zoomed tables and not fontdata.
    for (int z = 1; z <= 3; ++z) fontprocess(z);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string got;
        // Collects the cell's square row by row: ".###.###." is ".##", "#.#", "##.".
        for (int i = 0; i < r.zoom; ++i)
            for (int j = 0; j < r.zoom; ++j)
                got += lit(r.zoom, 1, r.cell_x * r.zoom + j, r.cell_y * r.zoom + i) ? '#' : '.';
        EXPECT_EQ(got, r.pixels);
    }
}

TEST_F(Font, TextPositionsFollowTheAlignment) {
    // The hollow box (byte 0x80) has its left edge in the glyph's first column.
    struct row { const char* what; int x, zoom, align, length; int first, last; };
    // first and last are the left edges of the first and last characters, each 8 * zoom wide.
    // Centred: 3 * 16 = 48 pixels, so 400 - 24 = 376, and the last starts at 376 + 32 = 408.
    // Right-aligned: 797 - 80 = 717, with x just past the text's end.
    const row rows[] = {
        {"centred, zoom 2", 400, 2, 1, 3, 376, 408},
        {"right, zoom 1", 797, 1, 2, 10, 717, 789},
        {"left, zoom 3", 5, 3, 0, 2, 5, 29},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        surface_ptr s = blank(800, 48);
        printstr(s.get(), r.x, 0, r.zoom, r.align, std::string(static_cast<size_t>(r.length), '\x80').c_str(),
                 0xffffff, 0xffffff);
        EXPECT_FALSE(column_drawn(s.get(), r.first - 1));
        EXPECT_TRUE(column_drawn(s.get(), r.first));
        EXPECT_TRUE(column_drawn(s.get(), r.last));
        EXPECT_FALSE(column_drawn(s.get(), r.last + 7 * r.zoom)); // the box's blank last column
    }
}

TEST_F(Font, SpecialCodesDrawTheBoxTheMarkerOrAGap) {
    // The surfaces are twice the text's height, so a line feed that moved the text down would show
    // up in the comparison.
    surface_ptr text = blank(64, 32), expected = blank(64, 32);
    // Each byte advances 8 pixels, gaps included, which puts 'B' at 16, the box at 24 and '-' at
    // 40.
    printstr(text.get(), 0, 0, 1, 0, "A\tB\xc8\n-", 0x808080, 0xffffff);
    printchar(expected.get(), 0, 0, 1, 'A', 0x808080, 0xffffff);
    printchar(expected.get(), 16, 0, 1, 'B', 0x808080, 0xffffff);
    printchar(expected.get(), 24, 0, 1, 0, 0x808080, 0xffffff); // byte 200: the box
    printchar(expected.get(), 40, 0, 1, '-', 0x808080, 0xffffff);
    EXPECT_TRUE(same_region(text.get(), expected.get(), 0, 64));
    for (int x = 8; x < 16; ++x) EXPECT_FALSE(column_drawn(text.get(), x)) << "tab gap";
    for (int x = 32; x < 40; ++x) EXPECT_FALSE(column_drawn(text.get(), x)) << "line feed gap";

    // Code -1 draws glyph 95, the marker, from its cells.
    surface_ptr marker = blank(8, 16);
    printchar(marker.get(), 0, 0, 1, -1, 0xffffff, 0xffffff);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(getpixel(marker.get(), c, r) != BACKGROUND, ((font_row(95, r) >> (4 * c)) & 0xf) == 0xf)
                << c << "," << r;
}

TEST_F(Font, GradientRunsFromTheTopColourDown) {
    // Fills the leftmost cell of all 16 rows of glyph 1, which '!' draws, so column 0 has a pixel
    // to sample on each row.
    for (int r = 0; r < 16; ++r) font.fontdata[static_cast<size_t>(32 * 1 + 2 * r + 1)] = 0x000f;
    fontprocess(1);
    fontprocess(2);
    struct row { int zoom, pixel_row, colour; };
    // The fall is even over the glyph's full zoomed height: at zoom 1, row 7 is 255 - 127 * 7 / 15
    // = 255 - 59 = 196, or 0xc4. At zoom 2 the bottom colour is reached on row 31.
    const row rows[] = {{1, 0, 0xffffff}, {1, 7, 0xc4c4c4}, {1, 15, 0x808080}, {2, 0, 0xffffff}, {2, 31, 0x808080}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "zoom " << r.zoom << " row " << r.pixel_row);
        surface_ptr s = blank(16, 32);
        printchar(s.get(), 0, 0, r.zoom, '!', 0x808080, 0xffffff);
        EXPECT_EQ(getpixel(s.get(), 0, r.pixel_row), r.colour);
    }
}

TEST_F(Font, TextOffTheSurfaceIsCut) {
    surface_ptr s = blank(20, 20);
    // Neither may write outside; the visible part of the bar of "|" is drawn.
    printstr(s.get(), -9, -3, 3, 0, "|W", 0xffffff, 0xffffff);
    // This one runs over the right and bottom edges, the one before over the left and top. There
    // the fourth cell of "|" lands on columns 0 to 2, since -9 + 3 * 3 = 0, and column 3 begins
    // the blank cell after it.
    printstr(s.get(), 18, 10, 2, 0, "WW", 0xffffff, 0xffffff);
    EXPECT_TRUE(column_drawn(s.get(), 0));
    EXPECT_FALSE(column_drawn(s.get(), 3));
}
