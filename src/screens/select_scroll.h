// The scroll settings on the song select: the green number the selected chart
// would get, F6/F7 for a shorter or longer visible time and F8/F9 to move the
// lane cover up or down before playing, kept per key layout as play keeps
// them, and handed to the play as its options. Owns select_scroll.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <SDL.h>

#include "game/scroll.h"
#include "library/library.h"

// The settings shown and changed on the select, per key layout. Written only
// by select_scroll.cpp.
struct select_scroll_state {
    std::map<std::string, scroll_settings> by_layout;  // read from the remembered ones once each
    std::string base_of;        // the chart (root and path) whose base tempo is known
    int base_choice = -1;       // the choice it was found for
    double base = 0.0;          // that chart's base tempo
    SDLKey held = SDLK_UNKNOWN; // an F key down: its repeats step by 10
    std::string shown;          // the line on screen; empty after a full redraw
};
inline select_scroll_state select_scroll;

// The key layout a play of chart keeps its settings under.
std::string select_layout_of(const chart_row& chart);

// The settings a play of chart would start with.
scroll_settings select_settings_of(const chart_row& chart);

// F6-F9 (down, repeated by the window while held, and up) for the selected
// chart; true when the event was one of them. A change is remembered at once.
bool take_select_scroll_key(const SDL_Event& e, const chart_row* chart);

// The line for chart: its green number, the visible time, and the covers.
std::string select_scroll_line(const chart_row& chart);

// Draws the line for the selected chart (none: clears it) below the panel when
// it changed or redraw is true.
void draw_select_scroll(SDL_Surface* s, const chart_row* chart, bool redraw);

// The play's arguments with the settings of chart as options before the "--".
std::vector<std::string> with_scroll_arguments(std::vector<std::string> arguments, const chart_row& chart);
