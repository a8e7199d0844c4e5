// The video surface and pixel operations.
#pragma once

#include <SDL.h>

// Written only by video.cpp.
struct video_state {
    SDL_Surface* screen = nullptr; // null until a window is opened
};
inline video_state video;

// Opens the window of the mode's size; dies when it cannot.
void init_video();

// A 32-bit software surface with the program's channel masks.
SDL_Surface* newsurface(int width, int height);
