// The BGA square of each frame: black, then the base and both overlay layers,
// or the poor layer alone while a MISS shows it. Owns no state.
#pragma once

#include <SDL.h>

struct bga_position {
    int x = 0, y = 0;
};

// Where the square's top-left corner lies on the screen: (0, 0) in exclusive
// mode, where the window is the BGA; the layout's (tbgax, tbgay) between the
// panels in play and autoplay.
bga_position bga_square_position();

// Draws the square onto screen (nothing without one) for the frame's tick now.
void draw_bga_square(SDL_Surface* screen, int now);
