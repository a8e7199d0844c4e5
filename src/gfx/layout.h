// The play-field layout and the sprite sheet: one lane per played key
// channel, packed into a left panel and (in double play) a right one, the BGA
// centred between them, and the off-screen sheet of every picture a frame
// blits. Owns layout, filled once before the main loop in play and autoplay.
#pragma once

#include <array>

#include <SDL.h>

#include "chart/model.h"

// One key kind's pictures in the sprite sheet and its lane.
struct key_kind_row {
    int sprite_x; // x of the lane highlight; 800 + sprite_x is the note image
    int mine_x;   // 800 + mine_x is the mine image, shared by kinds of one width
    int width;    // lane width in pixels
    int color;    // lane colour, 0xRRGGBB
};

// By key kind, in the order of KEYKIND_MNEMONICS ("*aybqwertsp").
inline constexpr std::array<key_kind_row, 11> tkeykinds = {{
    {  0,   0,  0, 0x000000}, // * (no lane)
    { 25,   0, 25, 0x808080}, // a
    { 50,   0, 25, 0xf0e080}, // y
    { 75,   0, 25, 0x8080ff}, // b
    {130, 100, 30, 0xe0e0e0}, // q
    {160, 100, 30, 0xffff40}, // w
    {190, 100, 30, 0x80ff80}, // e
    {220, 100, 30, 0x8080ff}, // r
    {250, 100, 30, 0xff4040}, // t
    {320, 280, 40, 0xff8080}, // s
    {360, 280, 40, 0x80ff80}, // p
}};
static_assert(tkeykinds.size() == 11);

// Screen geometry the sheet serves.
inline constexpr int SCREEN_W = 800, SCREEN_H = 600;
inline constexpr int LANE_TOP = 30, LANE_BOTTOM = 520; // lanes are rows 30..519
inline constexpr int SPRITE_W = 1200, SPRITE_H = 600;

// The layout. All zero until layout_play_field except tpanel2; written only
// by layout.cpp.
struct layout_state {
    std::array<const key_kind_row*, KEY_CHANNELS> tkey{}; // the channel's lane kind; null: no lane
    std::array<int, KEY_CHANNELS> tkeyleft{};             // screen x of the lane's left edge
    int tpanel1 = 0;   // x just right of the left panel
    int tpanel2 = 800; // x of the separator left of the right panel; 0 when there is none
    int tbgax = 0;     // top-left corner of the 256x256 BGA on the screen
    int tbgay = 0;
    SDL_Surface* sprite = nullptr; // the 1200x600 sprite sheet; never freed in play
};
inline layout_state layout;

// Phase 17 in play and autoplay: the lanes, the sprite sheet, the first screen.
void layout_play_field();

// Its steps. lay_out_lanes reads the key specification only; the sheet needs
// the lanes (the windows and corners follow the panels) and opt_mode (the
// gauge frame); the first screen needs a window.
void lay_out_lanes();
void draw_sprite_sheet();
void draw_first_screen();

// The triangle wave of period 2000 behind the bars' diagonal bands: -150 up
// to 850 and back (t is never below -2).
int band_wave(int t);
