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
// The song select's window: 800x600 in any mode, full screen unless
// windowed; dies as init_video does.
void init_select_video();

SDL_Surface* newsurface(int width, int height);

// Pixel operations on 32-bit surfaces. Colours are 0xRRGGBB integers. None of
// them clips: callers keep (x, y) inside the surface.
int getpixel(SDL_Surface* surface, int x, int y);
void putpixel(SDL_Surface* surface, int x, int y, int colour);
// The screen's pixel value of a colour, for SDL_FillRect on the screen.
Uint32 map(int colour);
// Moves b towards a by num/den, channel by channel, truncating toward zero.
int blend(int a, int b, int num, int den);
// Darkens the pixel towards 0x101010, keeping 64/255 of its distance.
void putblendedpixel(SDL_Surface* surface, int x, int y);
// Keys' cubic convolution weight (a = -1) in units of 1/2048.
int bicubic_kernel(int distance, int scale);
// Stretches the whole source onto the whole target.
void bicubic_scale(SDL_Surface* source, SDL_Surface* target);
