// The play-field layout and the sprite sheet, drawn once so that a frame
// needs only rectangle fills and blits. Owns layout.
#include "gfx/layout.h"

#include <cstddef>

#include "chart/keyspec.h"
#include "config/settings.h"
#include "gfx/rects.h"
#include "gfx/video.h"

namespace {

// The sheet's two bars: what a frame blits over the screen's top and bottom.
constexpr area TOP_BAR = {0, 0, SCREEN_W, LANE_TOP};
constexpr area BOTTOM_BAR = {0, LANE_BOTTOM, SCREEN_W, SCREEN_H - LANE_BOTTOM};
// The bars' part of the sheet: the windows, corners and track never reach
// the note images beyond x 799, however wide the panels are.
constexpr area BAR_COLUMNS = {0, 0, SCREEN_W, SPRITE_H};

const key_kind_row& row_of_channel(int chan) {
    size_t kind = static_cast<size_t>(keyspec.keykind[static_cast<size_t>(chan)]);
    return tkeykinds[kind < tkeykinds.size() ? kind : 0];
}

void give_lane(int chan, int left) {
    layout.tkey[static_cast<size_t>(chan)] = &row_of_channel(chan);
    layout.tkeyleft[static_cast<size_t>(chan)] = left;
}

// Lane highlight, note image and mine image of one kind.
void draw_kind_pictures(SDL_Surface* sheet, const key_kind_row& k) {
    for (int y = 140; y < 520; ++y)
        fill_area(sheet, {k.sprite_x, y, k.width, 1},
                  static_cast<Uint32>(blend(k.color, 0x000000, y - 140, 1000)));
    // Each narrower stripe lies inside the last: column i from either edge
    // keeps the colour of step i.
    for (int i = 0; 2 * i < k.width; ++i) {
        fill_area(sheet, {800 + k.sprite_x + i, 0, k.width - 2 * i, SPRITE_H},
                  static_cast<Uint32>(blend(k.color, 0xffffff, k.width - i, k.width)));
        fill_area(sheet, {800 + k.mine_x + i, 0, k.width - 2 * i, SPRITE_H},
                  static_cast<Uint32>(blend(0xc00000, 0x000000, k.width - i, k.width)));
    }
}

void draw_bars(SDL_Surface* sheet) {
    for (int x = 0; x < SCREEN_W; ++x) {
        for (int y = 0; y < LANE_TOP; ++y)
            putpixel(sheet, x, y, blend(0xc0c0c0, 0x606060, band_wave(3 * x + 2 * y - 2), 700));
        for (int y = LANE_BOTTOM; y < SCREEN_H; ++y)
            putpixel(sheet, x, y,
                     blend(0xc0c0c0, 0x404040, band_wave(2 * x + 3 * (y - 520) + 202), 700));
    }
}

// The right end of the black windows: 20 pixels short of the right panel.
int window_right() { return layout.tpanel2 != 0 ? layout.tpanel2 - 20 : SCREEN_W; }

void draw_windows(SDL_Surface* sheet) {
    int left = layout.tpanel1 + 20, width = window_right() - left;
    fill_area(sheet, {left, 0, width, 30}, 0x000000, BAR_COLUMNS);
    fill_area(sheet, {left, 520, width, 80}, 0x000000, BAR_COLUMNS);
}

// Black pixel on the bars' part of the sheet; pixels of a panel that does not
// fit fall outside it and are left alone.
void blacken(SDL_Surface* sheet, int x, int y) {
    if (x >= 0 && x < SCREEN_W) putpixel(sheet, x, y, 0x000000);
}

// The grey frame around each panel ends along a circle of radius 20.
void round_corners(SDL_Surface* sheet) {
    for (int j = 0; j < 20; ++j) {
        for (int i = 20; i * i + j * j > 400; --i) {
            blacken(sheet, layout.tpanel1 + i, 10 + j);
            blacken(sheet, layout.tpanel1 + i, 539 - j);
            if (layout.tpanel2 != 0) {
                blacken(sheet, layout.tpanel2 - i - 1, 10 + j);
                blacken(sheet, layout.tpanel2 - i - 1, 539 - j);
            }
        }
    }
}

void draw_gauge_frame_and_track(SDL_Surface* sheet) {
    if (layout.tpanel2 == 0 && settings.opt_mode == 0) {
        fill_area(sheet, {0, 584, 368, 16}, 0x404040);
        fill_area(sheet, {4, 588, 360, 8}, 0x000000);
    }
    fill_area(sheet, {10, 564, layout.tpanel1, 1}, 0x404040, BAR_COLUMNS);
}

} // namespace

int band_wave(int t) {
    int m = t % 2000;
    return m <= 1000 ? m - 150 : 1850 - m;
}

void lay_out_lanes() {
    int x = 0;
    for (int i = 0; i < keyspec.nleftkeys; ++i) {
        int chan = keyspec.keyorder[static_cast<size_t>(i)];
        give_lane(chan, x);
        x += row_of_channel(chan).width + 1;
    }
    layout.tpanel1 = x;

    x = SCREEN_W;
    for (int i = keyspec.nrightkeys - 1; i >= keyspec.nleftkeys; --i) {
        int chan = keyspec.keyorder[static_cast<size_t>(i)];
        x -= row_of_channel(chan).width + 1;
        give_lane(chan, x + 1);
    }
    layout.tpanel2 = x;

    layout.tbgax = layout.tpanel1 + (layout.tpanel2 - layout.tpanel1 - 256) / 2;
    layout.tbgay = 172;
    if (layout.tpanel2 == SCREEN_W) layout.tpanel2 = 0;
}

void draw_sprite_sheet() {
    // A second layout (tests make several) replaces the sheet.
    if (layout.sprite) SDL_FreeSurface(layout.sprite);
    layout.sprite = newsurface(SPRITE_W, SPRITE_H);
    SDL_Surface* sheet = layout.sprite;
    for (const key_kind_row& k : tkeykinds) draw_kind_pictures(sheet, k);
    draw_bars(sheet);
    draw_windows(sheet);
    round_corners(sheet);
    draw_gauge_frame_and_track(sheet);
}

void draw_first_screen() {
    SDL_Surface* screen = video.screen;
    if (!screen) return;
    fill_area(screen, {0, 0, screen->w, screen->h}, map(0x000000));
    blit_area(layout.sprite, TOP_BAR, screen, 0, 0);
    blit_area(layout.sprite, BOTTOM_BAR, screen, 0, LANE_BOTTOM);
}

void layout_play_field() {
    lay_out_lanes();
    draw_sprite_sheet();
    draw_first_screen();
}
