// The result screen after a finished normal play started from the song
// select: CLEARED or FAILED, the grades, combo, score and its rank letter, the
// lamp, the best before this play with the difference, and how the presses
// landed. Pure summary plus one drawing function; owns nothing process-wide.
#pragma once

#include <string>

#include <SDL.h>

#include "library/library.h"
#include "screens/play_child.h"

// The rank letter: the DJ level of an EX score out of its maximum (AAA from
// 8/9, AA from 7/9, A from 6/9, B from 5/9, C from 4/9, D from 3/9, E from
// 2/9, else F).
const char* rank_letter(int score, int max_score);

// The lamp one play earns on the gauge it chose, as scores.db keeps it, and
// the lamp it would have given on another gauge.
clear_lamp lamp_of_result(const play_result& r);
clear_lamp lamp_on_gauge(const play_result& r, gauge_kind kind);

// A gauge's value as shown: rounded down to a tenth of a percent ("45.2%").
std::string tenths_text(double percent);

// The gauge lines of the summary: the chosen gauge with its value (and where
// it emptied), then what each other gauge would have given.
std::string gauge_summary(const play_result& r);

// The mean and spread (standard deviation) of the press timing in
// milliseconds, positive when late; 0 without judged presses.
double press_mean_ms(const press_stats& p);
double press_spread_ms(const press_stats& p);

// What the screen shows of one play beside the best before it.
struct result_view {
    std::string title;          // the chart's, UTF-8
    play_result result;
    chart_score before;         // the standing before this play
};

// Whether this play beat the best score before it (a first play does when it
// scored above 0).
bool is_new_record(const result_view& v);

// The timing line: mean and spread in milliseconds, each a dash without
// judged presses.
std::string press_timing_text(const press_stats& p);

// The lines of the screen, top to bottom, as drawn (the golden image and the
// tests read them).
std::string result_summary(const result_view& v);

// Draws the screen onto surface (800 x 600).
void draw_result_screen(SDL_Surface* surface, const result_view& v);
