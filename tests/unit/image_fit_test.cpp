// Still images larger than the BGA square: scaled down whole with their
// aspect ratio kept, centred, transparent around, in their own pixel format.
#include <gtest/gtest.h>

#include <SDL.h>

#include "resources/image_fit.h"

namespace {

// A w x h 32-bit surface without alpha (the display format's layout), its
// left half `left` and right half `right`, black as its colour key.
SDL_Surface* keyed_halves(int w, int h, Uint32 left, Uint32 right) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xff0000, 0xff00, 0xff, 0);
    SDL_Rect l = {0, 0, static_cast<Uint16>(w / 2), static_cast<Uint16>(h)};
    SDL_Rect r = {static_cast<Sint16>(w / 2), 0, static_cast<Uint16>(w - w / 2), static_cast<Uint16>(h)};
    SDL_FillRect(s, &l, left);
    SDL_FillRect(s, &r, right);
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    return s;
}

Uint32 pixel(SDL_Surface* s, int x, int y) {
    SDL_LockSurface(s); // decodes a run-length encoded surface
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    Uint32 v = 0;
    if (s->format->BytesPerPixel == 4) v = reinterpret_cast<const Uint32*>(row)[x];
    else v = reinterpret_cast<const Uint16*>(row)[x];
    SDL_UnlockSurface(s);
    return v;
}

TEST(ImageFit, SizesInTheSquare) {
    struct row { int w, h; fitted_size fitted; };
    const row rows[] = {
        {640, 480, {256, 192}}, {480, 640, {192, 256}}, {512, 512, {256, 256}}, {257, 256, {256, 255}},
        {256, 256, {256, 256}}, {100, 50, {100, 50}},   {300, 1, {256, 1}},     {100000, 3, {256, 1}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h);
        const fitted_size f = fit_in_square(r.w, r.h, 256);
        EXPECT_EQ(f.w, r.fitted.w);
        EXPECT_EQ(f.h, r.fitted.h);
    }
}

TEST(ImageFit, ImagesThatFitAreLeftAlone) {
    image_scaler scaler;
    for (auto [w, h] : {std::pair{256, 256}, {100, 50}, {256, 10}, {1, 1}}) {
        SDL_Surface* s = keyed_halves(w, h, 0xff0000, 0x0000ff);
        EXPECT_EQ(fit_image_to_square(s, 256, scaler), nullptr);
        SDL_FreeSurface(s);
    }
}

// 640 x 480 becomes 256 x 192 at rows 32 to 223, black (the colour key)
// above and below, each half where it was.
TEST(ImageFit, LargeImageScaledCentredAndKeyed) {
    image_scaler scaler;
    SDL_Surface* s = keyed_halves(640, 480, 0xff0000, 0x0000ff);
    SDL_Surface* f = fit_image_to_square(s, 256, scaler);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->w, 256);
    EXPECT_EQ(f->h, 256);
    EXPECT_EQ(f->format->BitsPerPixel, 32);
    EXPECT_TRUE(f->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(f->format->colorkey, 0u);
    EXPECT_EQ(pixel(f, 64, 31) & 0xffffff, 0u);
    EXPECT_EQ(pixel(f, 64, 32) & 0xffffff, 0xff0000u);
    EXPECT_EQ(pixel(f, 200, 223) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(pixel(f, 200, 224) & 0xffffff, 0u);
    EXPECT_EQ(pixel(f, 0, 128) & 0xffffff, 0xff0000u);
    EXPECT_EQ(pixel(f, 255, 128) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(s->w, 640) << "the image itself is kept";
    SDL_FreeSurface(f);
    SDL_FreeSurface(s);
}

// Thin and barely-too-large images become a full square as well.
TEST(ImageFit, ThinAndBarelyLargeImages) {
    image_scaler scaler;
    for (auto [w, h] : {std::pair{300, 1}, {1, 300}, {257, 257}, {4000, 3}, {257, 2}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        SDL_Surface* s = keyed_halves(w, h, 0xff0000, 0xff0000);
        SDL_Surface* f = fit_image_to_square(s, 256, scaler);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->w, 256);
        EXPECT_EQ(f->h, 256);
        const fitted_size size = fit_in_square(w, h, 256);
        EXPECT_EQ(pixel(f, (256 - size.w) / 2, (256 - size.h) / 2) & 0xffffff, 0xff0000u);
        SDL_FreeSurface(f);
        SDL_FreeSurface(s);
    }
}

// An image with an alpha channel keeps it; the margins are fully transparent.
TEST(ImageFit, AlphaKeptAndMarginsTransparent) {
    image_scaler scaler;
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 300, 600, 32, 0xff0000, 0xff00, 0xff, 0xff000000);
    SDL_FillRect(s, nullptr, 0x8000ff00); // half-transparent green
    SDL_Surface* f = fit_image_to_square(s, 256, scaler);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->format->Amask, 0xff000000u);
    EXPECT_TRUE(f->flags & SDL_SRCALPHA);
    // 128 x 256 at columns 64 to 191.
    EXPECT_EQ(pixel(f, 63, 100) >> 24, 0u);
    EXPECT_EQ(pixel(f, 192, 100) >> 24, 0u);
    for (auto [x, y] : {std::pair{64, 0}, {191, 255}, {128, 128}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_EQ(pixel(f, x, y) & 0xffffff, 0x00ff00u);
        EXPECT_NEAR(static_cast<int>(pixel(f, x, y) >> 24), 128, 2); // the scaler rounds alpha
    }
    SDL_FreeSurface(f);
    SDL_FreeSurface(s);
}

// A display of 16 bits a pixel: the result is in the image's format.
TEST(ImageFit, KeepsTheImagesPixelFormat) {
    image_scaler scaler;
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 512, 300, 16, 0xf800, 0x07e0, 0x001f, 0);
    SDL_FillRect(s, nullptr, 0x07e0);
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, 0);
    SDL_Surface* f = fit_image_to_square(s, 256, scaler);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->format->BitsPerPixel, 16);
    EXPECT_EQ(f->format->Gmask, 0x07e0u);
    EXPECT_EQ(pixel(f, 128, 128), 0x07e0u);
    EXPECT_EQ(pixel(f, 128, 10), 0u); // 256 x 150 at rows 53 to 202
    SDL_FreeSurface(f);
    SDL_FreeSurface(s);
}

} // namespace
