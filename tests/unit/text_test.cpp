// The text renderer: chart texts decoded once into valid UTF-8, the font
// fontconfig picks, texts in the TrueType font (placement, cut, gradient),
// the cache of rendered texts, and the built-in font when no font opens.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "gfx/font.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "text/chart_text.h"
#include "text/encoding.h"
#include "scratch_dir.h"

namespace {

using surface_ptr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Its three channels differ, so none of the greys and whites drawn below can equal it, and a pixel
// that differs from it was drawn on.
constexpr int BACKGROUND = 0x102030;
// Installed by fonts-noto-cjk (scripts/install-deps.sh).
constexpr char CJK_FONT[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Three characters of three bytes each, nine bytes in all; the cutting tests count on this when
// they step through the text by bytes.
const std::string DAWN = "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91";  // 夜明け
// The trail bytes 0x5c, 0x69 and 0x5e are also printable ASCII, so a decoder that lost track of
// the pairs would leave a stray backslash, "i" or "^" in the result.
const std::string SONATA = "\x83\x5c\x83\x69\x83\x5e";             // ソナタ in CP932

surface_ptr blank(int w, int h) {
    surface_ptr s(newsurface(w, h), &SDL_FreeSurface);
    SDL_FillRect(s.get(), nullptr, BACKGROUND);
    return s;
}

// The columns where any pixel differs from the background: first and one past the last.
std::pair<int, int> drawn_columns(SDL_Surface* s) {
    // These start values make a surface with nothing drawn give {width, 0}. On one 400 wide, end -
    // first is then -400, so a check for a minimum drawn width fails instead of passing on an
    // empty picture.
    int first = s->w, end = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (getpixel(s, x, y) != BACKGROUND) {
                first = std::min(first, x);
                end = std::max(end, x + 1);
            }
    return {first, end};
}

// Walks the size of a only, so b must be at least as large.
bool same_pixels(SDL_Surface* a, SDL_Surface* b) {
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x)
            if (getpixel(a, x, y) != getpixel(b, x, y)) return false;
    return true;
}

namespace fs = std::filesystem;

// Runs with fontconfig seeing only the fonts of the given folders (none: no
// font at all), through a configuration file of its own.
class fonts_of {
public:
    // Writes a complete configuration that lists just these folders and keeps fontconfig's cache
    // in the scratch folder too. With an empty list there is no dir element, so fontconfig finds
    // no font.
    explicit fonts_of(std::initializer_list<const char*> dirs) {
        std::ofstream conf(dir_ / "fonts.conf");
        conf << "<?xml version=\"1.0\"?>\n<fontconfig>\n";
        for (const char* d : dirs) conf << "  <dir>" << d << "</dir>\n";
        conf << "  <cachedir>" << (dir_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
        // Flushes the text to disk before fontconfig is pointed at the file.
        conf.close();
        reload((dir_ / "fonts.conf").c_str());
    }
    // Runs before the members are destroyed, so the renderer and fontconfig let go of this
    // configuration while dir_ and scratch_ still exist.
    ~fonts_of() {
        reload(nullptr);
    }

private:
    // Closes the renderer's font first, since it was chosen under the old configuration and would
    // otherwise stay in use. With nullptr the variable is removed and fontconfig goes back to its
    // default configuration.
    static void reload(const char* file) {
        close_text_font();
        FcFini(); // the next FcInit reads the configuration again
        if (file) setenv("FONTCONFIG_FILE", file, 1);
        else unsetenv("FONTCONFIG_FILE");
    }
    scratch_dir scratch_{"fonts"};
    // Copied from scratch_, so it must stay declared after it: members are initialised in the
    // order of declaration.
    fs::path dir_ = scratch_.path;
};

// Each test starts with no font tried, QUORVELLE_FONT as the test sets it.
class Text : public ::testing::Test {
protected:
    // Tests that expect exact values of text_renderer.renders need the renderer's state to start
    // afresh here. Tests of fontconfig's choice unset the variable again before their first text
    // call.
    void SetUp() override {
        close_text_font();
        prepare_font();
        setenv("QUORVELLE_FONT", CJK_FONT, 1);
    }
    void TearDown() override {
        close_text_font();
        unsetenv("QUORVELLE_FONT");
    }
};

} // namespace

TEST(ChartText, DecodedOnceIntoUtf8) {
    struct row { const char* what; std::string in, out; };
    // Whether a text is UTF-8 is decided for the whole of it: in the mixed row the bytes e6 9b b2
    // are valid UTF-8 by themselves, yet come out as one CP932 kanji and a half-width kana because
    // 83 5c follows. Literals are split, as in "\xff" "1", because a hex escape would take the
    // next digit as part of itself.
    const row rows[] = {
        {"ASCII", "Song Title", "Song Title"},
        {"UTF-8 kept", DAWN + " feat. " + "\xe2\x98\x86", DAWN + " feat. " + "\xe2\x98\x86"},
        {"CP932 kana and kanji", SONATA + " \x8b\xc8", "\xe3\x82\xbd\xe3\x83\x8a\xe3\x82\xbf \xe6\x9b\xb2"},
        {"CP932 half-width kana", "\xb1\xb2", "\xef\xbd\xb1\xef\xbd\xb2"},
        {"CP932 extension (circled 1)", "\x87\x40", "\xe2\x91\xa0"},
        {"bytes of neither become U+FFFD", "\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a lone lead byte at the end", "ab\x83", "ab\xef\xbf\xbd"},
        {"a lead byte before a space keeps the space", "\x83 a", "\xef\xbf\xbd a"},
        {"CP932 with one bad byte keeps the rest", SONATA + "\xff" "1", "\xe3\x82\xbd\xe3\x83\x8a\xe3\x82\xbf\xef\xbf\xbd" "1"},
        {"UTF-8 mixed with CP932 is read as CP932", "\xe6\x9b\xb2" "\x83\x5c",
         "\xe8\xad\x96\xef\xbd\xb2\xe3\x82\xbd"},
        {"empty", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(chart_text_utf8(r.in), r.out);
    }
}

TEST(ChartText, AnyBytesGiveValidUtf8) {
    // The fixed seed gives the same byte strings in every run, so the k printed on a failure is
    // enough to find the input again.
    std::mt19937 rng(15);
    for (int k = 0; k < 2000; ++k) {
        // Lengths run from 0 to 23, so empty texts occur too.
        std::string bytes(rng() % 24, '\0');
        // Half of the bytes come from 0x80 to 0xff and the rest from 1 to 255, so about three in
        // four are non-ASCII. A zero byte is never made.
        for (char& c : bytes) c = static_cast<char>(rng() % 2 ? 0x80 + rng() % 128 : 1 + rng() % 255);
        const std::string out = chart_text_utf8(bytes);
        ASSERT_TRUE(is_valid_utf8(out)) << k;
        // One input byte can become three at most, as with U+FFFD or a half-width kana.
        ASSERT_LE(out.size(), 3 * bytes.size()) << k;
    }
}

TEST_F(Text, FontconfigPicksNotoSansCjkJp) {
    unsetenv("QUORVELLE_FONT");
    ASSERT_TRUE(truetype_font_in_use());
    EXPECT_EQ(text_renderer.font_file, CJK_FONT);
    EXPECT_EQ(text_renderer.font_index, 0); // the JP face of the collection
}

TEST_F(Text, WithoutNotoIpaGothicElseNoFontAtAll) {
    unsetenv("QUORVELLE_FONT");
    {
        // Each fonts_of lives in its own block, so the first has restored fontconfig before the
        // second installs its empty configuration.
        fonts_of ipa({"/usr/share/fonts/opentype/ipafont-gothic"});
        ASSERT_TRUE(truetype_font_in_use());
        EXPECT_EQ(fs::path(text_renderer.font_file).filename(), "ipag.ttf");
    }
    {
        fonts_of none({});
        // The capture spans both the query and the drawing, so the exact comparison also proves
        // that drawing does not repeat the warning.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(truetype_font_in_use());
        surface_ptr s = blank(100, 20);
        draw_text_line(s.get(), DAWN, 0, 0, {16});
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "*** Warning: no font found for the screen's texts; characters beyond ASCII show as boxes\n");
    }
}

TEST_F(Text, ATextTheFontLacksIsDrawnInAFontThatHasIt) {
    unsetenv("QUORVELLE_FONT");
    const std::string hebrew = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"; // not in Noto Sans CJK
    surface_ptr s = blank(200, 40);
    ASSERT_TRUE(truetype_font_in_use());
    draw_text_line(s.get(), hebrew, 0, 0, {16});
    // A search that finds nothing is recorded as well, with an empty file name, which is how a
    // machine without a Hebrew font gets to skip the rest.
    ASSERT_EQ(text_renderer.covering_fonts.size(), 1u);
    const std::string other = text_renderer.covering_fonts.begin()->second.first;
    if (other.empty()) GTEST_SKIP() << "no installed font has Hebrew";
    EXPECT_NE(other, text_renderer.font_file);
    draw_text_line(s.get(), DAWN, 0, 20, {16});
    EXPECT_EQ(text_renderer.covering_fonts.size(), 1u); // the chosen font has kana and kanji
}

TEST_F(Text, LinesFitTheirHeightAndAnchorsPlaceThem) {
    for (int height : {16, 32, 48}) {
        SCOPED_TRACE(height);
        // At height 16 the width must lie between 24 and 48, both excluded.
        const int w = text_width(DAWN, height);
        EXPECT_GT(w, 3 * height / 2);  // three full-width characters
        EXPECT_LT(w, 3 * height);
        for (text_anchor anchor : {TEXT_LEFT, TEXT_CENTRE, TEXT_RIGHT}) {
            surface_ptr s = blank(400, 100);
            // Top and bottom colour are the same, so the gradient plays no part here.
            const int drawn = draw_text_line(s.get(), DAWN, 200, 10, {height, anchor, 0xffffff, 0xffffff});
            EXPECT_EQ(drawn, w);
            const auto [first, end] = drawn_columns(s.get());
            // Uses the anchor as a number: 0 for left, 1 for centre, 2 for right. For a width of
            // 40 the text starts at 200, 180 or 160, so the enum's values must keep this order.
            const int left = 200 - anchor * w / 2;
            // Bounds rather than equalities, because glyphs may leave empty columns at either side
            // of their advance width.
            EXPECT_GE(first, left);
            EXPECT_LE(end, left + w);
            EXPECT_GT(end - first, w / 2);
            // Nothing above the row or below it.
            for (int x = 0; x < 400; ++x) {
                ASSERT_EQ(getpixel(s.get(), x, 9), BACKGROUND);
                ASSERT_EQ(getpixel(s.get(), x, 10 + height), BACKGROUND);
            }
        }
    }
}

TEST_F(Text, LongTextsAreCutToTheirRoom) {
    const std::string long_text = DAWN + DAWN + DAWN + DAWN + DAWN;
    const std::string dots = "...";
    struct row { const char* what; int room; };
    const row rows[] = {{"a few characters", 60}, {"one more", 80}, {"most", 140}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string cut = cut_text_to_width(long_text, 16, r.room);
        // Guards the substr calls below and demands at least one character before the dots.
        ASSERT_GT(cut.size(), dots.size());
        EXPECT_EQ(cut.substr(cut.size() - 3), dots);
        EXPECT_LE(text_width(cut, 16), r.room);
        // One character more would not fit.
        const std::string start = cut.substr(0, cut.size() - 3);
        // Adding three bytes adds one whole character, as long_text holds nothing but three-byte
        // characters. The result must be too wide, which shows that the cut kept as much as fits.
        const std::string longer = long_text.substr(0, start.size() + 3) + dots;
        EXPECT_GT(text_width(longer, 16), r.room);
        surface_ptr s = blank(400, 40);
        EXPECT_LE(draw_text_line(s.get(), long_text, 10, 4, {16}, r.room), r.room);
        // The line starts at column 10, so a room of 60 ends at column 70.
        EXPECT_LE(drawn_columns(s.get()).second, 10 + r.room);
    }
    EXPECT_EQ(cut_text_to_width(DAWN, 16, 400), DAWN);
    EXPECT_EQ(cut_text_to_width(DAWN, 16, NO_CUT), DAWN);
    // A text that needs no cut still comes back decoded into UTF-8.
    EXPECT_EQ(cut_text_to_width(SONATA, 16, 400), "\xe3\x82\xbd\xe3\x83\x8a\xe3\x82\xbf");
    EXPECT_LE(text_width(cut_text_to_width(long_text, 16, 6), 16), 6); // dots alone
}

TEST_F(Text, AHugeTextIsBounded) {
    std::string huge;
    // Makes 60,000 characters in 180,000 bytes, far wider than a line may become.
    for (int k = 0; k < 20000; ++k) huge += DAWN;
    surface_ptr s = blank(400, 40);
    EXPECT_LE(draw_text_line(s.get(), huge, 0, 0, {32}), MAX_LINE_WIDTH);
    // The entry at the back is the text just drawn; its stored picture must be bounded, not just
    // the returned width.
    EXPECT_LE(text_renderer.cache.back().second.w, MAX_LINE_WIDTH);
    EXPECT_LE(draw_text_line(s.get(), huge + "\xff", 0, 0, {16}, 300), 300); // not UTF-8 either
    EXPECT_GT(text_width(huge, 16), 0);
}

TEST_F(Text, TheGradientRunsFromTopToBottom) {
    surface_ptr s = blank(200, 40);
    draw_text_line(s.get(), DAWN, 0, 0, {32, TEXT_LEFT, 0xffffff, 0x000000});
    const rendered_text& t = text_renderer.cache.back().second;
    // Keeps the loop below from passing on an empty or tiny picture.
    ASSERT_GT(t.h, 20);
    for (int y = 0; y < t.h; ++y) {
        // The colour follows the row within the 32-pixel line, not within the picture: with a dy
        // of 3, picture row 0 takes step 3 of 31. The mask drops the top byte, which is not part
        // of the colour.
        SCOPED_TRACE(y);
        ASSERT_EQ(static_cast<int>(t.pixels[static_cast<size_t>(y * t.w)] & 0xffffff),
                  blend(0x000000, 0xffffff, t.dy + y, 31));
    }
}

TEST_F(Text, EachTextIsRenderedOnceOverAHundredFrames) {
    surface_ptr s = blank(800, 60);
    const text_look title = {32, TEXT_LEFT, 0xffffff, 0x808080}, small = {16, TEXT_RIGHT, 0xffffff, 0x808080};
    for (int frame = 0; frame < 100; ++frame) {
        draw_text_line(s.get(), SONATA, 6, 4, title, 400);
        draw_text_line(s.get(), DAWN, 792, 4, small, 300);
        draw_text_line(s.get(), DAWN + "!", 792, 20, small, 300);
    }
    // 300 draws of three different texts.
    EXPECT_EQ(text_renderer.renders, 3u);
    // A new colour, height or room is a new text; measuring renders nothing.
    draw_text_line(s.get(), DAWN, 792, 4, {16, TEXT_RIGHT, 0xff0000, 0x808080}, 300);
    draw_text_line(s.get(), DAWN, 792, 4, {32, TEXT_RIGHT, 0xffffff, 0x808080}, 300);
    draw_text_line(s.get(), DAWN, 792, 4, small, 20);
    text_width(DAWN, 16);
    cut_text_to_width(DAWN + DAWN, 16, 30);
    // Three more than before: each of the three draws changes one property of the small look or
    // its room, and the two measuring calls add none.
    EXPECT_EQ(text_renderer.renders, 6u);
}

TEST_F(Text, TheCacheKeepsTheTextsUsedLast) {
    surface_ptr s = blank(400, 40);
    auto text = [](int k) { return DAWN + std::to_string(k); };
    for (int k = 0; k < 600; ++k) draw_text_line(s.get(), text(k), 0, 0, {16});
    EXPECT_EQ(text_renderer.renders, 600u);
    // With 600 different texts, at least 88 must have been dropped by now.
    EXPECT_LE(text_renderer.cache.size(), 512u);
    draw_text_line(s.get(), text(599), 0, 0, {16}); // kept
    EXPECT_EQ(text_renderer.renders, 600u);
    draw_text_line(s.get(), text(0), 0, 0, {16});   // the oldest went first
    EXPECT_EQ(text_renderer.renders, 601u);
}

TEST_F(Text, WithoutAFontOneWarningAndOneBoxPerCharacter) {
    struct row { const char* what; std::string text, built_in; };
    // The character 0x7f is the built-in font's box. DAWN has nine bytes but must give three
    // boxes, one for each character.
    const row rows[] = {
        {"UTF-8 kanji and kana", DAWN + "A", "\x7f\x7f\x7f" "A"},
        {"CP932, no stray trail bytes", SONATA + " 1", "\x7f\x7f\x7f 1"},
        {"a byte of neither is one box", "a\xff" "b", "a\x7f" "b"},
    };
    setenv("QUORVELLE_FONT", "/nonexistent/font.ttf", 1);
    // Captures until the last text call below, so the comparison at the end allows a single
    // warning for all of them.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(truetype_font_in_use());
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        for (int zoom = 1; zoom <= 2; ++zoom) {
            surface_ptr drawn = blank(300, 40), expected = blank(300, 40);
            const int w = draw_text_line(drawn.get(), r.text, 150, 2, {16 * zoom, TEXT_CENTRE, 0xffffff, 0x808080});
            // printstr takes the bottom colour before the top one, the reverse of text_look.
            printstr(expected.get(), 150, 2, zoom, 1, r.built_in.c_str(), 0x808080, 0xffffff);
            EXPECT_TRUE(same_pixels(drawn.get(), expected.get()));
            // Cells are 8 pixels wide: "A" after three boxes gives 32 at zoom 1 and 64 at zoom 2.
            EXPECT_EQ(w, static_cast<int>(r.built_in.size()) * 8 * zoom);
            EXPECT_EQ(text_width(r.text, 16 * zoom), w);
        }
    }
    // A room of 40 holds five cells: two characters, which are six bytes, and three dots.
    EXPECT_EQ(cut_text_to_width(DAWN + DAWN, 16, 40), DAWN.substr(0, 6) + "...");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings,
              "*** Warning: cannot open the font /nonexistent/font.ttf; characters beyond ASCII show as boxes\n");
    // The built-in font draws directly and does not count as a render.
    EXPECT_EQ(text_renderer.renders, 0u);
}
