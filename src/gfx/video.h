// The video surface and pixel operations.
#pragma once

#include <SDL.h>

// Written only by video.cpp.
struct video_state {
    SDL_Surface* screen = nullptr; // null until a window is opened
};
inline video_state video;

// Opens the window of the mode's size (800x600, or 256x256 in exclusive
// mode); dies with "SDL Video Initialization Failure: %s" when it cannot.
void init_video();

// A 32-bit software surface with the masks 0xff0000, 0xff00, 0xff and no
// alpha. Never null: dies with "memory error" when SDL cannot make it.
SDL_Surface* newsurface(int width, int height);
