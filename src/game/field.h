// The play field of normal play and autoplay, drawn each frame from the
// sprite sheet: panels, lanes and held-lane highlights, notes, long notes and
// mines, measure lines, the grade with the combo, the score line, the
// progress marker and the gauge. Owns field_draw (cursors kept between frames).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "chart/model.h"
#include "gfx/rects.h"
#include "library/library.h"

// Per-lane cursors that spare each frame a walk to the chart's end: the first
// object of each lane that is not an invisible note, at or after the drawing
// cursor, and the end of the long note last looked up. A fresh state finds
// them again; so does a frame whose chart or cursor moved back.
struct field_draw_state {
    const obj* objects = nullptr;                 // the object list the cursors index
    int count = 0;                                // its length
    int from = -1;                                // pfront they were found from; -1: none yet
    std::array<int, KEY_CHANNELS> lane_front{};   // per lane; count when none
    std::array<int, KEY_CHANNELS> ln_start{};     // per lane: a long-note start looked up, -1 none
    std::array<int, KEY_CHANNELS> ln_end{};       // and its end; count when it has none
};
inline field_draw_state field_draw;

// Draws the whole play field of this frame (everything but the BGA and the
// flip). Does nothing without a window or a sprite sheet.
void draw_play_field(int now);

// Rows of a chart position p on the screen this frame: the top edge of a note
// at p, and the row of a measure line or a long note's upper end. Saturated,
// so a position far away stays far off screen.
int note_row(double p);
int line_row(double p);

// The five pieces of the score line, formatted one by one so that a field
// wider than its printed width moves nothing else.
struct score_line {
    std::string score;    // "SCORE %07d"
    std::string speed;    // "%4.1fx"
    std::string times;    // "%02d:%02d / %02d:%02d"
    std::string position; // "@%9.4f"
    std::string tempo;    // "BPM %6.2f"
};
score_line score_line_text(int now);

// The progress marker's x: 6 plus the elapsed share of tpanel1, stopping at
// the track's ends; a duration of 0 puts it at the end.
int progress_marker_x(int tpanel1, int64_t elapsed_ms, int duration_ms);

// The gauge bar for a gauge (already clamped at 512) and the beat phase 0..39.
struct gauge_bar {
    int length; // 5..360 pixels
    int colour; // 0xRRGGBB
};
gauge_bar gauge_bar_for(int gauge, int phase);

// A gauge of the genre in the same frame: the bar's length its percentage
// of GENRE_GAUGE_WIDTH, the colour red once it clears (blue below a groove
// gauge's border), the border's x (-1 for a survival gauge) and the whole
// percent shown beside it.
inline constexpr int GENRE_GAUGE_WIDTH = 360;
struct genre_gauge_bar {
    int length = 0;
    int colour = 0;
    int border_x = -1;
    int whole_percent = 0;
};
genre_gauge_bar genre_gauge_bar_for(double percent, gauge_kind kind);
int gauge_phase(double startshorten, double bottom);

// printstr cut to a place: only the characters whose whole cell lies inside
// place (and the surface) are drawn, so a text wider than its place never
// writes over its neighbours or outside the surface.
void print_in_place(SDL_Surface* surface, area place, int x, int y, int zoom, int align,
                    const std::string& text, int colour1, int colour2);
void printchar_in_place(SDL_Surface* surface, area place, int x, int y, int zoom, int code,
                        int colour1, int colour2);
