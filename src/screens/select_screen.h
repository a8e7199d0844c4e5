// Drawing the song select: the list of folders and charts with their lamps,
// the panel of the selected chart with its picture, the order and the filter,
// and a message line. Draws only what is on screen, so a frame costs the same
// for any size of library. Owns nothing process-wide.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL.h>

#include "library/library.h"
#include "screens/select_list.h"

// The colour of a lamp on the list and the panel.
int lamp_colour(int lamp);

// What each part of the screen showed when last drawn: a part is drawn again
// only when it changed, so a frame costs what changed on it. Empty (as after
// a play drew over the window) draws everything.
struct surface_free {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_free>;

struct select_memo {
    bool valid = false;
    std::string header, footer;
    std::vector<long long> rows, panel;
    const SDL_Surface* picture = nullptr;
    int picture_chart = -1;             // the chart whose title card is shown without a picture
    bool picture_pending = false;       // the box shows the ground of a picture still loading
    bool field_names = false;           // the panel's field names are on screen
    // Rows drawn once and blitted after: by chart, lamp and look. Emptied
    // when it holds ROW_CACHE_ROWS, which bounds it.
    std::unordered_map<long long, surface_ptr> row_cache;
};
inline constexpr size_t ROW_CACHE_ROWS = 128;  // 50 KB each: some 6 MB at most

// What the screen shows beside the list.
struct select_view {
    std::string message;             // a failed play's message, shown until the next key
    SDL_Surface* picture = nullptr;  // the selected chart's #BANNER or #STAGEFILE, when loaded
    bool picture_pending = false;    // one is being loaded: no title card yet
    std::string root;                // the library folder
    std::string title = "SONG SELECT"; // the header's name of the list: a table's level inside one
    gauge_kind gauge = GAUGE_CLASSIC; // the gauge plays are judged on (F5)
    select_memo memo;                // what the window shows now
};

// Draws the screen onto surface (800 x 600): the parts that changed since the
// memo, then the memo updated.
void draw_select_screen(SDL_Surface* surface, const select_list& list, select_view& view);

// Draws the scan's progress: count of total charts, the folder being read.
void draw_scan_screen(SDL_Surface* surface, const std::string& root, size_t count, size_t total,
                      const std::string& folder);

// The title as drawn in at most max_width pixels at height: whole when it
// fits, else cut with "..." before a bracketed difficulty ending it, which
// stays whole ("A Very Long Ti... [ANOTHER]").
std::string fit_title(const std::string& title, int height, int max_width);

// The picture area of the panel, for scaling a picture to fit it.
inline constexpr int PICTURE_W = 300, PICTURE_H = 120;
