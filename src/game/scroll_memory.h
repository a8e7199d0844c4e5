// The scroll settings remembered per key layout in the player's settings
// (prefs.db) and the command-line options over them: what a play starts
// with, and what it leaves for the next. Owns scroll_memory.
#pragma once

#include <string>

#include "game/scroll.h"

// What the settings held when this play began. Written only by
// scroll_memory.cpp.
struct scroll_memory_state {
    std::string layout;         // the key layout they were read for
    scroll_settings remembered; // as read (the defaults where none)
};
inline scroll_memory_state scroll_memory;

// The key layout settings are kept for: the preset in use, "custom" with -K.
std::string scroll_layout_name();

// The settings remembered for layout; the defaults when the settings file is
// missing (it is not made by a read) or holds none. A remembered value out of
// its range gives the default with one warning per process.
scroll_settings remembered_scroll(const std::string& layout);

// Remembers settings for layout; false when they could not be written.
bool remember_scroll(const std::string& layout, const scroll_settings& settings);

// The options given on the command line over s. A speed given without a
// visible time chooses the speed keys' way (no visible time).
scroll_settings with_scroll_options(scroll_settings s);

// The settings of this play (remembered for its key layout, the options over
// them) set in force with start_scroll.
void choose_scroll();

// Keeps the settings in force at the end of play for its key layout when they
// differ from what was remembered.
void keep_scroll_choice();
