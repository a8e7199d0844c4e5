// The graphical loading screen of play and autoplay: "loading bms file...",
// the stage image stretched over the screen, the darkened bars with title,
// genre, artist and the information line, and the progress at the bottom
// right. Owns loading_screen (stagefile_tmp).
#pragma once

#include <SDL.h>

#include <string>

// Written only by loading_screen.cpp.
struct loading_screen_state {
    SDL_Surface* stagefile_tmp = nullptr; // the bottom bar as drawn, 800 x 20; null when not kept
    int info_glyphs = 0;                  // glyphs of the information line drawn on that bar
};
inline loading_screen_state loading_screen;

// Draws the screen and shows it; with information shown, keeps the bottom bar
// for the progress updates. Does nothing without a window.
void draw_loading_screen(const std::string& info);
// Restores the bottom bar and draws the name (or "loading...") at its right.
void draw_loading_progress(const char* name);
// Releases what draw_loading_screen kept for the progress updates.
void end_loading_screen();

// The text as drawn where at most max_glyphs glyphs fit: a longer one keeps
// its first max_glyphs - 3 bytes followed by "...".
std::string fit_text(const std::string& text, int max_glyphs);

// How many glyphs the title (zoom 2, from the left) and each of genre and
// artist (zoom 1, from the right) may show so that they stay on the screen
// and apart: the title keeps up to 36 glyphs, the genre and artist are cut
// to what is left, and a title beyond that gives way to them.
struct top_bar_room {
    int title, right;
};
top_bar_room fit_top_bar(int title_length, int genre_length, int artist_length);

// The information line keeps at most this many glyphs; the progress name
// takes the room to its right.
constexpr int INFO_KEPT_GLYPHS = 60;
int progress_room(int info_glyphs);
