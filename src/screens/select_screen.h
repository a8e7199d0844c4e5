// Drawing the song select: the list of folders and charts with their lamps,
// the panel of the selected chart with its picture, the order and the filter,
// and a message line. Draws only what is on screen, so a frame costs the same
// for any size of library. Owns nothing process-wide.
#pragma once

#include <string>

#include <SDL.h>

#include "library/library.h"
#include "screens/select_list.h"

// The colour of a lamp on the list and the panel.
int lamp_colour(int lamp);

// What the screen shows beside the list.
struct select_view {
    std::string message;             // a failed play's message, shown until the next key
    SDL_Surface* picture = nullptr;  // the selected chart's #BANNER or #STAGEFILE, when loaded
    std::string root;                // the library folder
};

// Draws the whole screen onto surface (800 x 600).
void draw_select_screen(SDL_Surface* surface, const select_list& list, const select_view& view);

// Draws the scan's progress: count of total charts, the folder being read.
void draw_scan_screen(SDL_Surface* surface, const std::string& root, size_t count, size_t total,
                      const std::string& folder);

// The picture area of the panel, for scaling a picture to fit it.
inline constexpr int PICTURE_W = 300, PICTURE_H = 120;
