// Starting SDL's video part on a driver that draws pictures: SDL 1.2's last
// resort without a display draws text art on the terminal instead, which no
// window of ours is meant for. No state.
#pragma once

#include <array>

// SDL 1.2's own drivers that draw pictures, in the order it tries them by itself.
inline constexpr std::array<const char*, 6> PICTURE_VIDEO_DRIVERS = {"x11",      "dga", "fbcon",
                                                                     "directfb", "ggi", "svgalib"};

// Whether a driver name is one of SDL's text-art drivers (caca, aalib).
bool is_text_art_driver(const char* name);

// Starts SDL's video part on driver; false when it does not start.
// SDL_VIDEODRIVER is unset afterwards.
bool start_video_with(const char* driver);

// Starts SDL's video part on the first picture driver that starts; false when
// none does (no display, no framebuffer).
bool start_picture_video_driver();
