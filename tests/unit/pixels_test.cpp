// Pixel operations on the program's 32-bit surfaces: blending, the darkened
// bars, the bicubic kernel and the stretch with its weights and corners.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>

#include "gfx/video.h"

namespace {

using surface_ptr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Checks the 32-bit pixel code against hand-worked colours and weights, and the stretch also
// against a plain second implementation. Surfaces come from make_surface, which ties newsurface to
// SDL_FreeSurface so that an early ASSERT return still frees them. Pixels are written with
// putpixel and read back with getpixel, so one test compares those two with the raw memory.
// patterned gives a source whose corners can be worked out, and reference_scale gives the expected
// image for bicubic_scale.
surface_ptr make_surface(int w, int h) { return {newsurface(w, h), &SDL_FreeSurface}; }

// A source whose every pixel differs from its neighbours in all three channels.
int pattern(int x, int y) { return ((x * 37 + y * 11) & 0xff) << 16 | ((x * 5 + y * 71) & 0xff) << 8 | ((x ^ y) & 0xff); }

surface_ptr patterned(int w, int h) {
    surface_ptr s = make_surface(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) putpixel(s.get(), x, y, pattern(x, y));
    return s;
}

} // namespace

// A channel moves from b towards a by (a - b) * num / den, cut towards zero before it is added.
// White into black gives 255 / 2 = 127, but black into white gives 255 - 127 = 128. With -152 /
// 700 the colour goes past b: 128 + 64 * 152 / 700 = 141, which is 0x8d.
TEST(Pixels, BlendTruncatesTowardZeroInBothDirections) {
    struct row { const char* what; int a, b, num, den, expected; };
    const row rows[] = {
        {"white into black by 1/2", 0xffffff, 0x000000, 1, 2, 0x7f7f7f},
        {"black into white by 1/2", 0x000000, 0xffffff, 1, 2, 0x808080},
        {"none of a", 0x123456, 0xabcdef, 0, 7, 0xabcdef},
        {"all of a", 0x123456, 0xabcdef, 7, 7, 0x123456},
        {"channels apart", 0xff0000, 0x0000ff, 1, 3, 0x550000 + 0xaa},
        {"gradient row 7 of 15", 0x808080, 0xffffff, 7, 15, 0xc4c4c4},
        {"beyond a on grey", 0x404040, 0x808080, -152, 700, 0x8d8d8d},
        {"top bits pass", 0x000000, 0x01000010, 1, 2, 0x01000008},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(blend(r.a, r.b, r.num, r.den), r.expected);
    }
}

TEST(Pixels, PutAndGetKeepTheColour) {
    surface_ptr s = make_surface(3, 2);
    putpixel(s.get(), 2, 1, 0x12abef);
    EXPECT_EQ(getpixel(s.get(), 2, 1), 0x12abef);
    const Uint32* words = static_cast<const Uint32*>(s->pixels);
    // pitch counts bytes, so pitch / 4 is one row of words and the index is row 1, column 2.
    EXPECT_EQ(words[s->pitch / 4 + 2], 0x12abefu);
    // A surface of another layout goes through the format conversion.
    surface_ptr bgr(SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 2, 32, 0xff, 0xff00, 0xff0000, 0xff000000),
                    &SDL_FreeSurface);
    ASSERT_NE(bgr, nullptr);
    putpixel(bgr.get(), 1, 1, 0x12abef);
    // Red sits in the low byte here, so 0x12abef is stored as ef, ab, 12 below a full alpha byte;
    // getpixel must drop the alpha again.
    EXPECT_EQ(static_cast<const Uint32*>(bgr->pixels)[bgr->pitch / 4 + 1], 0xffefab12u);
    EXPECT_EQ(getpixel(bgr.get(), 1, 1), 0x12abef);
}

TEST(Pixels, BlendedPixelDarkensTowardsGrey) {
    struct row { int before, after; };
    const row rows[] = {{0xffffff, 0x4b4b4b}, {0x808080, 0x2c2c2c}, {0x000000, 0x0c0c0c}, {0xff0000, 0x4b0c0c}};
    surface_ptr s = make_surface(1, 1);
    for (const row& r : rows) {
        SCOPED_TRACE(r.before);
        // putblendedpixel works in place, so the colour is written anew for each row or the
        // darkening would add up. The expected channels fit v / 4 + 12: 255 gives 63 + 12 = 75, or
        // 0x4b.
        putpixel(s.get(), 0, 0, r.before);
        putblendedpixel(s.get(), 0, 0);
        EXPECT_EQ(getpixel(s.get(), 0, 0), r.after);
    }
}

// A weight of 2048 stands for 1. It falls to 0 at one scale, is negative between one and two
// scales and 0 from there on, whatever the sign of the distance. For 1 / 2 the cubic term is cut
// to 0, which leaves (4 - 2) * 2048 / 4 = 1024 where exact arithmetic would give 1280.
TEST(Pixels, KernelValues) {
    struct row { int distance, scale, weight; };
    const row rows[] = {
        {0, 799, 2048},    {100, 799, 1987}, {400, 799, 1278}, {798, 799, 2},
        {799, 799, 0},     {800, 799, -2},   {1000, 799, -286}, {1598, 799, 0},
        {-100, 799, 1987}, {-1000, 799, -286}, {5000, 799, 0},
        {1, 2, 1024}, // floor(a*a/s) before the multiplication by a
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.distance << " / " << r.scale);
        EXPECT_EQ(bicubic_kernel(r.distance, r.scale), r.weight);
    }
}

// The column weights of target column 1 when stretching 640 onto 800.
TEST(Pixels, StretchWeightsOfAColumn) {
    // Target column 1 lies at 639 / 799 of a source column, so the taps are source columns -1 to
    // 2. The four weights add up to 2048, which keeps a flat colour flat inside the image.
    const int weights[] = {bicubic_kernel(-1 * 799 - 639, 799), bicubic_kernel(0 - 639, 799),
                           bicubic_kernel(799 - 639, 799), bicubic_kernel(2 * 799 - 639, 799)};
    EXPECT_EQ(weights[0], -65);
    EXPECT_EQ(weights[1], 475);
    EXPECT_EQ(weights[2], 1900);
    EXPECT_EQ(weights[3], -262);
}

// A slow twin of the stretch, written straight from its definition: column
// outer, row inner, 16 taps in order, through getpixel and putpixel.
void reference_scale(SDL_Surface* src, SDL_Surface* dst) {
    const int sw1 = src->w - 1, sh1 = src->h - 1, dw1 = dst->w - 1, dh1 = dst->h - 1;
    for (int x = 0; x <= dw1; ++x)
        for (int y = 0; y <= dh1; ++y) {
            // The last target column and row map onto the last source ones. The target must be at
            // least 2 by 2, since dw1 and dh1 are divisors.
            const int sx = x * sw1 / dw1, sy = y * sh1 / dh1;
            int wx[4], wy[4];
            for (int i = 0; i < 4; ++i) {
                wx[i] = bicubic_kernel((sx - 1 + i) * dw1 - x * sw1, dw1);
                wy[i] = bicubic_kernel((sy - 1 + i) * dh1 - y * sh1, dh1);
            }
            int sum[3] = {0, 0, 0};
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    const int cx = sx - 1 + i, cy = sy - 1 + j;
                    // Taps off the source are dropped without rescaling the others, so near an
                    // edge the weights need not add up to 1.
                    if (cx < 0 || cx > sw1 || cy < 0 || cy > sh1) continue;
                    // 2048 * 2048 >> 6 is 65536, so sum holds the channels with 16 fraction bits.
                    const int c = getpixel(src, cx, cy), w = (wx[i] * wy[j]) >> 6;
                    for (int k = 0; k < 3; ++k) sum[k] += ((c >> (16 - 8 * k)) & 0xff) * w;
                }
            int out = 0;
            for (int k = 0; k < 3; ++k) {
                const int ch = sum[k] < 0 ? 0 : sum[k] >= (1 << 24) ? 255 : sum[k] >> 16;
                out |= ch << (16 - 8 * k);
            }
            putpixel(dst, x, y, out);
        }
}

TEST(Pixels, StretchMatchesItsDefinitionAndKeepsCorners) {
    struct row { const char* what; int sw, sh, dw, dh; };
    const row rows[] = {
        {"640x480 onto 800x600", 640, 480, 800, 600},
        {"1024x768 shrunk onto 800x600", 1024, 768, 800, 600},
        {"tall onto wide", 3, 40, 50, 7},
        {"2x2 onto 2x2", 2, 2, 2, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        surface_ptr src = patterned(r.sw, r.sh);
        surface_ptr fast = make_surface(r.dw, r.dh), slow = make_surface(r.dw, r.dh);
        bicubic_scale(src.get(), fast.get());
        reference_scale(src.get(), slow.get());
        int mismatches = 0;
        for (int y = 0; y < r.dh; ++y)
            for (int x = 0; x < r.dw; ++x) mismatches += getpixel(fast.get(), x, y) != getpixel(slow.get(), x, y);
        EXPECT_EQ(mismatches, 0);
        // At a corner the taps lie whole scales away, with weights 0, 2048, 0, 0, so the source
        // pixel must come through unchanged.
        EXPECT_EQ(getpixel(fast.get(), 0, 0), pattern(0, 0));
        EXPECT_EQ(getpixel(fast.get(), r.dw - 1, 0), pattern(r.sw - 1, 0));
        EXPECT_EQ(getpixel(fast.get(), 0, r.dh - 1), pattern(0, r.sh - 1));
        EXPECT_EQ(getpixel(fast.get(), r.dw - 1, r.dh - 1), pattern(r.sw - 1, r.sh - 1));
    }
}

TEST(Pixels, StretchOfOnePixelFillsTheTarget) {
    surface_ptr src = make_surface(1, 1);
    putpixel(src.get(), 0, 0, 0x3c7e01);
    surface_ptr dst = make_surface(9, 5);
    bicubic_scale(src.get(), dst.get());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(getpixel(dst.get(), x, y), 0x3c7e01) << x << "," << y;
}

TEST(Pixels, StretchClampsOvershoot) {
    // A hard black/white edge overshoots below 0 and above 255 next to it.
    surface_ptr src = make_surface(4, 1);
    const int row[] = {0x000000, 0x000000, 0xffffff, 0xffffff};
    for (int x = 0; x < 4; ++x) putpixel(src.get(), x, 0, row[x]);
    surface_ptr dst = make_surface(13, 2);
    bicubic_scale(src.get(), dst.get());
    for (int x = 0; x < 13; ++x) {
        const int c = getpixel(dst.get(), x, 0);
        EXPECT_EQ(c >> 16, c & 0xff) << x; // grey stays grey, no channel wraps
    }
    // Column 3 lies at 3 * 3 / 12 = 0.75, where the white column 2 pulls from distance 1.25 with a
    // negative weight.
    EXPECT_EQ(getpixel(dst.get(), 3, 0), 0x000000); // clamped from below
    EXPECT_EQ(getpixel(dst.get(), 9, 0), 0xffffff); // clamped from above
}
