// Still image decoding: each format's fixture (tests/fixtures/images, a 6 x 4
// pattern of eight exact colours) decodes to its pixels; the crafted files
// that used to crash or hang the player, headers claiming huge sizes and
// every truncation of every fixture are refused or decode to the right size,
// never crash; the format comes from the bytes; the file read is bounded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <png.h>

#include "resources/image_decode.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

bytes read_fixture(const std::string& name) {
    std::ifstream in(std::string(QUORVELLE_FIXTURES) + "/images/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

bytes prefix(bytes b, size_t n) {
    b.resize(std::min(n, b.size()));
    return b;
}

bytes text_bytes(std::string_view s) { return bytes(s.begin(), s.end()); }

struct colour {
    int r, g, b;
};
constexpr std::array<colour, 8> PATTERN = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255},
                                            {0, 0, 0}, {255, 255, 0}, {0, 255, 255}, {128, 64, 32}}};
constexpr int PATTERN_W = 6, PATTERN_H = 4;

// The pattern's colour at (x, y) of an image scaled up by sx, sy.
colour pattern_at(int x, int y) { return PATTERN[static_cast<size_t>((x + y * PATTERN_W) % 8)]; }

uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

void put_be32(bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// The fixture PNG with its IHDR claiming w x h, the chunk's CRC made right.
bytes png_claiming(uint32_t w, uint32_t h) {
    bytes png = read_fixture("pattern.png");
    put_be32(png, 16, w);
    put_be32(png, 20, h);
    put_be32(png, 29, crc32_of(png.data() + 12, 17));
    return png;
}

// The fixture JPEG with its frame header claiming w x h.
bytes jpeg_claiming(int w, int h) {
    bytes jpg = read_fixture("pattern.jpg");
    for (size_t i = 2; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xff && jpg[i + 1] == 0xc0) {
            jpg[i + 5] = static_cast<uint8_t>(h >> 8), jpg[i + 6] = static_cast<uint8_t>(h);
            jpg[i + 7] = static_cast<uint8_t>(w >> 8), jpg[i + 8] = static_cast<uint8_t>(w);
            return jpg;
        }
    ADD_FAILURE() << "no frame header in pattern.jpg";
    return jpg;
}

// A 24-bit bottom-up BMP of w x h grey pixels.
bytes bmp_of(int w, int h) {
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    bytes b(54 + stride * static_cast<size_t>(h), 0x80);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    le32(2, static_cast<uint32_t>(b.size()));
    le32(6, 0);
    le32(10, 54);
    le32(14, 40);
    le32(18, static_cast<uint32_t>(w));
    le32(22, static_cast<uint32_t>(h));
    b[26] = 1, b[27] = 0, b[28] = 24, b[29] = 0;
    for (size_t i = 30; i < 54; ++i) b[i] = 0;
    return b;
}

// The header of a 24-bit BMP of w x h, and no pixels.
bytes bmp_header_claiming(int w, int h) {
    bytes b = bmp_of(1, 1);
    b.resize(54);
    for (int k = 0; k < 4; ++k) {
        b[18 + static_cast<size_t>(k)] = static_cast<uint8_t>(w >> (8 * k));
        b[22 + static_cast<size_t>(k)] = static_cast<uint8_t>(h >> (8 * k));
    }
    return b;
}

// An uncompressed 24-bit TGA header claiming w x h, and a few pixels.
bytes tga_claiming(int w, int h) {
    bytes t(18 + 30, 0x40);
    for (size_t i = 0; i < 18; ++i) t[i] = 0;
    t[2] = 2;
    t[12] = static_cast<uint8_t>(w), t[13] = static_cast<uint8_t>(w >> 8);
    t[14] = static_cast<uint8_t>(h), t[15] = static_cast<uint8_t>(h >> 8);
    t[16] = 24;
    return t;
}

// A GIF whose first image is w x h, with a tiny (wrong) picture after it.
bytes gif_of(int w, int h) {
    const auto lo = [](int v) { return static_cast<uint8_t>(v); };
    const auto hi = [](int v) { return static_cast<uint8_t>(v >> 8); };
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
            ',', 0, 0, 0, 0, lo(w), hi(w), lo(h), hi(h), 0, 2, 2, 0x4c, 0x01, 0, ';'};
}

struct fixture_case {
    const char* file;
    int scale_x, scale_y; // the pattern scaled up by these
    bool has_alpha;
    int tolerance;        // per channel: 0 for the lossless formats
    bool tga;
};

const fixture_case FIXTURES[] = {
    {"pattern.png", 1, 1, false, 0, false},
    {"pattern_alpha.png", 1, 1, true, 0, false},
    {"pattern.bmp", 1, 1, false, 0, false},
    {"pattern8.bmp", 1, 1, false, 0, false},
    {"pattern4.bmp", 1, 1, false, 16, false},     // quantised: 128, 64, 32 became 119, 51, 17
    {"pattern32.bmp", 1, 1, true, 0, false},      // 32 bits without masks: alpha in the fourth byte
    {"pattern_rle8.bmp", 1, 1, false, 0, false},
    {"pattern_rle4.bmp", 1, 1, false, 16, false}, // made with 16 colours: 128, 64, 32 is 119, 51, 17
    {"pattern.gif", 1, 1, false, 0, false},
    {"pattern_interlaced.gif", 6, 4, false, 0, false},
    {"pattern.tga", 1, 1, false, 0, true},
    {"pattern_rle.tga", 6, 1, true, 0, true},
    {"pattern.jpg", 1, 1, false, 48, false},
    {"pattern_progressive.jpg", 1, 1, false, 64, false},
};

} // namespace

TEST(ImageDecode, FixturesDecodeToTheirPixels) {
    for (const fixture_case& c : FIXTURES) {
        SCOPED_TRACE(c.file);
        const bytes file = read_fixture(c.file);
        ASSERT_FALSE(file.empty());
        const std::optional<decoded_image> img = decode_image(file, c.tga);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->w, PATTERN_W * c.scale_x);
        EXPECT_EQ(img->h, PATTERN_H * c.scale_y);
        EXPECT_EQ(img->has_alpha, c.has_alpha);
        ASSERT_EQ(img->rgba.size(), static_cast<size_t>(img->w * img->h * 4));
        int wrong = 0;
        for (int y = 0; y < img->h; ++y)
            for (int x = 0; x < img->w; ++x) {
                const colour want = pattern_at(x / c.scale_x, y / c.scale_y);
                const uint8_t* p = img->rgba.data() + (static_cast<size_t>(y) * img->w + x) * 4;
                if (std::abs(p[0] - want.r) > c.tolerance || std::abs(p[1] - want.g) > c.tolerance ||
                    std::abs(p[2] - want.b) > c.tolerance)
                    ++wrong;
                // The alpha fixtures hold (pixel index * 40) mod 256.
                const int alpha = c.has_alpha ? (x / c.scale_x + y / c.scale_y * PATTERN_W) * 40 % 256 : 255;
                if (p[3] != alpha) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The files that crashed or hung the player inside its old image library,
// and headers claiming more than 4096 pixels on a side (refused from the
// header, before any decoding: the claimed size is read, nothing else).
TEST(ImageDecode, RefusesCraftedAndHugeFiles) {
    struct hostile {
        const char* what;
        bytes file;
        int claimed_w, claimed_h; // 0: not checked
    };
    const hostile cases[] = {
        {"35-byte GIF of 0 x 0",
         text_bytes(std::string_view("GIF89a\0\0\0\0\x80\0\0\0\0\0\0\0\0,\0\0\0\0\0\0\0\0\0\x02\x02\x4c\x01\0;", 35)), 0, 0},
        {"GIF 16384 wide", gif_of(16384, 1), 16384, 1},
        {"GIF 65535 x 65535", gif_of(65535, 65535), 65535, 65535},
        {"GIF whose extension block is cut", text_bytes(std::string_view("GIF89a\x01\0\x01\0\0\0\0!\xfe\x10" "abc", 19)), 0, 0},
        {"PNG cut inside its pHYs chunk", prefix(read_fixture("pattern.png"), 45), 0, 0},
        {"PNG of 16383 x 16383", png_claiming(16383, 16383), 16383, 16383},
        {"PNG of 4097 x 1", png_claiming(4097, 1), 4097, 1},
        {"PNG of 0 x 4", png_claiming(0, 4), 0, 0},
        {"JPEG claiming 16383 x 16383", jpeg_claiming(16383, 16383), 16383, 16383},
        {"JPEG claiming 1 x 4097", jpeg_claiming(1, 4097), 1, 4097},
        {"BMP header of 16383 x 16383", bmp_header_claiming(16383, 16383), 16383, 16383},
        {"BMP of 4097 x 1", bmp_of(4097, 1), 4097, 1},
        {"TGA claiming 65535 x 65535", tga_claiming(65535, 65535), 65535, 65535},
        {"TGA claiming 4097 x 2", tga_claiming(4097, 2), 4097, 2},
        {"nothing", {}, 0, 0},
        {"text", text_bytes("no picture\n"), 0, 0},
    };
    for (const hostile& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decode_image(c.file, true));
        if (c.claimed_w) {
            const std::optional<image_size> size = read_image_size(c.file, true);
            ASSERT_TRUE(size);
            EXPECT_EQ(size->w, c.claimed_w);
            EXPECT_EQ(size->h, c.claimed_h);
        }
    }
}

TEST(ImageDecode, SidesUpTo4096AreDecoded) {
    for (auto [w, h] : {std::pair{4096, 1}, std::pair{1, 4096}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::optional<decoded_image> img = decode_image(bmp_of(w, h), false);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->w, w);
        EXPECT_EQ(img->h, h);
        EXPECT_EQ(img->rgba[0], 0x80);
    }
}

// Every prefix of every fixture: no crash, no hang, and an image, when one
// comes out, of the fixture's size. Cut to half, only JPEG still loads (the
// missing part grey, as it always was); the others are refused.
TEST(ImageDecode, EveryTruncationIsSafe) {
    for (const fixture_case& c : FIXTURES) {
        SCOPED_TRACE(c.file);
        const bytes file = read_fixture(c.file);
        for (size_t n = 0; n < file.size(); ++n) {
            const std::optional<decoded_image> img = decode_image(std::span(file.data(), n), c.tga);
            if (img) {
                EXPECT_EQ(img->w, PATTERN_W * c.scale_x) << "cut to " << n;
                EXPECT_EQ(img->h, PATTERN_H * c.scale_y) << "cut to " << n;
            }
            const bool jpeg = file[0] == 0xff;
            if (n <= file.size() / 2 && !jpeg) {
                EXPECT_FALSE(img) << "cut to " << n;
            }
        }
    }
}

TEST(ImageDecode, FormatComesFromTheBytes) {
    struct sniff_case {
        const char* what;
        bytes file;
        bool named_tga;
        image_format want;
    };
    const sniff_case cases[] = {
        {"PNG", read_fixture("pattern.png"), false, image_format::png},
        {"PNG named .tga", read_fixture("pattern.png"), true, image_format::png},
        {"JPEG", read_fixture("pattern.jpg"), false, image_format::jpeg},
        {"GIF", read_fixture("pattern.gif"), false, image_format::gif},
        {"BMP", read_fixture("pattern.bmp"), false, image_format::bmp},
        {"TGA named .tga", read_fixture("pattern.tga"), true, image_format::tga},
        {"TGA named otherwise", read_fixture("pattern.tga"), false, image_format::unknown},
        {"text named .tga", text_bytes("just some text, long enough for a header"), true, image_format::unknown},
        {"zeros named .tga", bytes(64, 0), true, image_format::unknown},
    };
    for (const sniff_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sniff_image_format(c.file, c.named_tga), c.want);
    }
    EXPECT_TRUE(is_tga_name("stage.TGA"));
    EXPECT_TRUE(is_tga_name("a/b.tga"));
    EXPECT_FALSE(is_tga_name("tga"));
    EXPECT_FALSE(is_tga_name("back.bmp"));
}

TEST(ImageDecode, SurfacesKeepAlphaOnlyWhereTheImageHasIt) {
    for (auto [file, alpha] : {std::pair{"pattern.png", false}, std::pair{"pattern_alpha.png", true}}) {
        SCOPED_TRACE(file);
        const std::string path = std::string(QUORVELLE_FIXTURES) + "/images/" + file;
        SDL_Surface* s = load_image(SDL_RWFromFile(path.c_str(), "rb"), false);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->w, PATTERN_W);
        EXPECT_EQ(s->h, PATTERN_H);
        EXPECT_EQ(s->format->BitsPerPixel, 32);
        EXPECT_EQ(s->format->Amask != 0, alpha);
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_GetRGBA(*static_cast<Uint32*>(s->pixels), s->format, &r, &g, &b, &a);
        EXPECT_EQ(r, 255);
        EXPECT_EQ(g, 0);
        EXPECT_EQ(b, 0);
        SDL_FreeSurface(s);
    }
}

// A file past the size bound is refused before a byte of it is read: a sparse
// file of 1 GiB costs nothing to make and would take seconds to read.
TEST(ImageDecode, FilesPastTheBoundAreNotRead) {
    std::string tmpl = (fs::temp_directory_path() / "quorvelle-image-XXXXXX").string();
    const int fd = mkstemp(tmpl.data());
    ASSERT_GE(fd, 0);
    const bytes png = read_fixture("pattern.png");
    ASSERT_EQ(write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
    ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
    close(fd);
    EXPECT_EQ(load_image(SDL_RWFromFile(tmpl.c_str(), "rb"), false), nullptr);
    fs::resize_file(tmpl, png.size());
    SDL_Surface* s = load_image(SDL_RWFromFile(tmpl.c_str(), "rb"), false);
    EXPECT_NE(s, nullptr);
    SDL_FreeSurface(s);
    fs::remove(tmpl);
    EXPECT_EQ(load_image(nullptr, false), nullptr);
}

// An RLE8 run longer than its row ends at the row's end: it never spills into
// the row beneath (as the old loader let it), so no file can make a row be
// written more than once.
TEST(ImageDecode, RleRunsEndAtTheRowsEnd) {
    bytes bmp = bmp_header_claiming(4, 2);
    bmp[28] = 8;  // bits per pixel
    bmp[30] = 1;  // RLE8
    bmp[46] = 3;  // colours used
    bmp[10] = 66; // pixel data after the palette
    const uint8_t palette[] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};       // black, red, green
    const uint8_t data[] = {6, 1, 0, 0, 6, 2, 0, 1};                          // bottom row red, top row green
    bmp.insert(bmp.end(), std::begin(palette), std::end(palette));
    bmp.insert(bmp.end(), std::begin(data), std::end(data));
    const std::optional<decoded_image> img = decode_image(bmp, false);
    ASSERT_TRUE(img);
    for (int x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(img->rgba[static_cast<size_t>(x) * 4 + 1], 255) << "top row green";
        EXPECT_EQ(img->rgba[static_cast<size_t>(4 + x) * 4], 255) << "bottom row red";
        EXPECT_EQ(img->rgba[static_cast<size_t>(4 + x) * 4 + 1], 0) << "bottom row red";
    }
}

namespace {

// A PNG written by libpng: w x h, each pixel's colour from the pattern, as
// RGB or as a palette with the pattern's second colour half transparent,
// interlaced or not.
bytes png_written(int w, int h, bool palette, bool interlaced) {
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write the image";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* b = static_cast<bytes*>(png_get_io_ptr(p));
            b->insert(b->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 8> entries{};
    const std::array<png_byte, 2> trans = {255, 128};
    for (size_t i = 0; i < 8; ++i)
        entries[i] = {static_cast<png_byte>(PATTERN[i].r), static_cast<png_byte>(PATTERN[i].g),
                      static_cast<png_byte>(PATTERN[i].b)};
    if (palette) {
        png_set_PLTE(png, info, entries.data(), 8);
        png_set_tRNS(png, info, trans.data(), 2, nullptr);
    }
    std::vector<bytes> rows(static_cast<size_t>(h));
    std::vector<png_bytep> row_pointers;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t index = static_cast<size_t>((x + y * PATTERN_W) % 8);
            if (palette) rows[static_cast<size_t>(y)].push_back(static_cast<uint8_t>(index));
            else rows[static_cast<size_t>(y)].insert(rows[static_cast<size_t>(y)].end(),
                                                   {entries[index].red, entries[index].green, entries[index].blue});
        }
        row_pointers.push_back(rows[static_cast<size_t>(y)].data());
    }
    png_set_rows(png, info, row_pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

// Decoding stops at the last row libpng hands over, so every row must be in
// by then: interlaced images of sizes whose passes are partly empty decode to
// the same pixels as their plain twins, palette and tRNS included (the
// chunks the decoder skips are not these).
TEST(ImageDecode, InterlacedPngsDecodeWhole) {
    const std::array<std::array<int, 2>, 7> sizes = {{{1, 1}, {1, 9}, {9, 1}, {2, 3}, {7, 5}, {9, 17}, {33, 8}}};
    for (const auto& [w, h] : sizes)
        for (bool palette : {false, true}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << (palette ? " palette" : " RGB"));
            const std::optional<decoded_image> plain = decode_image(png_written(w, h, palette, false), false);
            const std::optional<decoded_image> interlaced = decode_image(png_written(w, h, palette, true), false);
            ASSERT_TRUE(plain);
            ASSERT_TRUE(interlaced);
            EXPECT_EQ(plain->has_alpha, palette);
            EXPECT_EQ(interlaced->has_alpha, palette);
            EXPECT_EQ(interlaced->rgba, plain->rgba);
            const size_t last = (static_cast<size_t>(w) * static_cast<size_t>(h) - 1) * 4;
            const colour c = pattern_at(w - 1, h - 1);
            EXPECT_EQ(interlaced->rgba[last], c.r);
            EXPECT_EQ(interlaced->rgba[last + 1], c.g);
            EXPECT_EQ(interlaced->rgba[last + 2], c.b);
        }
}

// Every decoding has a time limit, stops when another thread cancels it, and
// polls on the way (the loading phase's quit check).
TEST(ImageDecode, DecodingGivesUpWhenTimeIsUpOrCancelled) {
    const bytes big = bmp_of(4096, 4096);
    decode_watch no_time;
    no_time.time_limit = std::chrono::steady_clock::duration::zero();
    EXPECT_FALSE(decode_image(big, false, no_time));
    std::atomic<bool> cancel{true};
    decode_watch cancelled;
    cancelled.cancel = &cancel;
    EXPECT_FALSE(decode_image(big, false, cancelled));
    EXPECT_FALSE(decode_image(png_written(64, 64, false, true), false, cancelled));
    cancel = false;
    EXPECT_TRUE(decode_image(big, false, cancelled));

    // A poll that takes its time is called every 20 ms or so, and may cancel.
    static int polls;
    static std::atomic<bool> stop;
    polls = 0;
    stop = false;
    decode_watch polled;
    polled.cancel = &stop;
    polled.poll = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (++polls == 3) stop = true;
    };
    // As 16 bits a pixel, channels by masks: the slow way, about 100 ms, so
    // the first poll comes well before the end.
    bytes slow = big;
    slow[28] = 16;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(decode_image(slow, false, polled));
    EXPECT_EQ(polls, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}
