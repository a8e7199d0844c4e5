// The result screen: rank letters, the record, the press timing, and the
// drawing of them.
#include "screens/result_screen.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/grade.h"
#include "game/gauges.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "screens/select_screen.h"
#include "text/strings.h"

// Turns one finished play into what the player sees after it: lamps, percentages, timing
// statistics, a plain-text summary and the drawn screen. result_summary and draw_result_screen are
// two views of the same result_view and share the helpers here, so a rule changed in one of them,
// such as the test for a record, changes both views alike. The lamps come from a play_record
// filled from the result and judged by lamp_of. Nothing is kept between calls: the text functions
// return strings and the drawing writes to the surface it is given.
const char* rank_letter(int score, int max_score) { return dj_level(score, max_score); }

clear_lamp lamp_of_result(const play_result& r) { return lamp_on_gauge(r, static_cast<gauge_kind>(r.gauge_chosen)); }

// Only the gauge and its clear flag vary with kind; the grade counts are those of the play as it
// happened. So one play is enough to tell the lamp of each gauge.
clear_lamp lamp_on_gauge(const play_result& r, gauge_kind kind) {
    play_record record;
    record.gauge_chosen = kind;
    record.cool = r.scocnt[GRADE_COOL];
    record.great = r.scocnt[GRADE_GREAT];
    record.good = r.scocnt[GRADE_GOOD];
    record.bad = r.scocnt[GRADE_BAD];
    record.miss = r.scocnt[GRADE_MISS];
    // The verdict on the chosen gauge is taken from r.cleared; r.clears is read for the other
    // gauges and indexed by kind, which must therefore be a real gauge.
    record.cleared = kind == r.gauge_chosen ? r.cleared : r.clears[static_cast<size_t>(kind)];
    record.notes = r.notes;
    return lamp_of(record);
}

// Clamping comes first, so the text stays between 0.0% and 100.0%. Splitting whole tenths keeps
// the formatting from rounding up: 45.27 gives 452 tenths, then 452 / 10 and 452 % 10 print
// "45.2%".
std::string tenths_text(double percent) {
    const long long tenths = gauge_tenths(std::clamp(percent, 0.0, 100.0));
    return format("%lld.%lld%%", tenths / 10, tenths % 10);
}

double press_mean_ms(const press_stats& p) { return p.judged > 0 ? p.sum_ms / p.judged : 0.0; }

double press_spread_ms(const press_stats& p) {
    if (p.judged <= 0) return 0.0;
    const double mean = press_mean_ms(p);
    // The variance is the mean of the squares less the square of the mean: presses at -10 and +10
    // ms give 200 / 2 - 0 = 100, a spread of 10 ms. When all presses land alike, rounding can
    // leave the difference just below zero, and the max keeps sqrt from returning NaN.
    return std::sqrt(std::max(0.0, p.sum_sq_ms / p.judged - mean * mean));
}

std::string gauge_summary(const play_result& r) {
    const auto chosen = static_cast<size_t>(r.gauge_chosen);
    std::string text = format("GAUGE %s %s", GAUGE_NAMES[chosen].shown, tenths_text(r.gauge_value).c_str());
    // A negative died_at means the gauge did not empty, so 0 is a real position and is printed.
    if (r.died_at >= 0) text += format("  EMPTIED AT %d%%", r.died_at);
    text += "\n";
    for (size_t k = 0; k < GAUGE_NAMES.size(); ++k)
        if (k != chosen)
            text += format("  %s %s\n", GAUGE_NAMES[k].shown, LAMP_NAMES[lamp_on_gauge(r, static_cast<gauge_kind>(k))]);
    return text;
}

bool is_new_record(const result_view& v) {
    // A first play sets a record only with something scored: a failed first
    // play of 0 is no record to boast of.
    if (v.before.play_count == 0) return v.result.score > 0;
    // Equalling the best is not a record; the score has to be strictly higher.
    return v.result.score > v.before.best_score;
}

std::string press_timing_text(const press_stats& p) {
    // The dash is spelled as its UTF-8 bytes. The space after the first one also ends the hex
    // escape, which would take in a hex digit that followed directly.
    if (p.judged <= 0) return "MEAN \xe2\x80\x94  SPREAD \xe2\x80\x94";
    return format("MEAN %+.1f ms  SPREAD %.1f ms", press_mean_ms(p), press_spread_ms(p));
}

std::string result_summary(const result_view& v) {
    const play_result& r = v.result;
    std::string text = v.title + "\n";
    text += r.cleared ? "CLEARED\n" : "FAILED\n";
    // Counting down lists the best grade first, and relies on GRADE_COOL being the highest of the
    // grade values and GRADE_MISS the lowest.
    for (int g = GRADE_COOL; g >= GRADE_MISS; --g)
        text += format("%-5s %5d\n", tgradestr[static_cast<size_t>(g)], r.scocnt[static_cast<size_t>(g)]);
    text += format("MAX COMBO %d\n", r.maxcombo);
    text += format("SCORE %07d / %07d\n", r.score, r.maxscore);
    text += format("EX SCORE %d / %d  %s\n", r.ex_score, 2 * r.notes, rank_letter(r.ex_score, 2 * r.notes));
    text += format("BP %d\n", r.bp);
    text += format("LAMP %s\n", LAMP_NAMES[lamp_of_result(r)]);
    // gauge_summary ends each of its lines itself, so no newline is added here.
    text += gauge_summary(r);
    // Without an earlier play there is no best to subtract, so dashes stand in for both the score
    // and the difference.
    if (v.before.play_count == 0) text += "BEST -------\n";
    else text += format("BEST %07d  %+d\n", v.before.best_score, r.score - v.before.best_score);
    if (is_new_record(v)) text += "NEW RECORD\n";
    text += format("FAST %d  SLOW %d\n", r.presses.fast, r.presses.slow);
    text += press_timing_text(r.presses) + "\n";
    text += format("OFFSET %+d ms\n", r.judge_offset);
    return text;
}

namespace {

// The graph spans x 430 to 760 and y 494 to 546, so its right edge lines up with the figures
// right-aligned at 760 above it.
constexpr int GRAPH_X = 430, GRAPH_Y = 494, GRAPH_W = 330, GRAPH_H = 52;

void fill(SDL_Surface* s, int x, int y, int w, int h, int colour) {
    // SDL_Rect sizes are unsigned 16-bit: a negative width or height would wrap to a huge one, so
    // it is raised to 0 and draws nothing.
    SDL_Rect r{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(std::max(w, 0)),
               static_cast<Uint16>(std::max(h, 0))};
    // The colour is 0xRRGGBB; each cast to Uint8 keeps the low byte after the shift.
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                                   static_cast<Uint8>(colour)));
}

int graph_y(double percent) {
    // Screen y grows downwards, so the height is taken off the bottom edge: 0 % is y 546, 50 % is
    // 546 - 26 = 520 and 100 % is y 494.
    return GRAPH_Y + GRAPH_H - static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * GRAPH_H / 100));
}

// The chosen gauge over the play: a column for every 1 % of the chart, the
// clear line of a groove gauge, and where a survival gauge emptied.
void draw_gauge_graph(SDL_Surface* s, const play_result& r) {
    const gauge_rule& rule = GAUGE_RULES[static_cast<size_t>(r.gauge_chosen)];
    // The classic gauge's clear line is computed here, 150 of 512 or about 29.3 %, because the
    // graph compares in percent; the other gauges use their rule's own clear_at.
    const double clear_at = r.gauge_chosen == GAUGE_CLASSIC ? 150.0 * 100 / 512 : rule.clear_at;
    draw_text_line(s, format("GAUGE %s", GAUGE_NAMES[static_cast<size_t>(r.gauge_chosen)].shown), GRAPH_X, 470,
                   {16, TEXT_LEFT, 0xc0c0c0, 0xc0c0c0});
    draw_text_line(s, tenths_text(r.gauge_value), GRAPH_X + GRAPH_W, 470, {16, TEXT_RIGHT});
    fill(s, GRAPH_X, GRAPH_Y, GRAPH_W, GRAPH_H, 0x202030);
    const double step = GRAPH_W / 100.0;
    for (size_t i = 0; i < r.graph.size() && i <= 100; ++i) {
        // Both edges are cut down from multiples of the same 3.3 pixel step, so a column ends
        // exactly where the next begins: column 2 covers offsets 6 to 9 and column 3 covers 9 to
        // 13. A fixed width would leave gaps or drift.
        const int x0 = GRAPH_X + static_cast<int>(i * step), x1 = GRAPH_X + static_cast<int>((i + 1) * step);
        // A survival gauge has no line to reach and counts as good while anything is left in it; a
        // groove gauge has to be at its clear line.
        const bool above = rule.survival ? r.graph[i] > 0 : r.graph[i] >= clear_at;
        const int y = graph_y(r.graph[i]);
        fill(s, x0, y, std::min(x1, GRAPH_X + GRAPH_W) - x0, GRAPH_Y + GRAPH_H - y, above ? 0xc04040 : 0x4060c0);
    }
    // Drawn after the columns, which would otherwise cover it.
    if (!rule.survival) fill(s, GRAPH_X, graph_y(clear_at), GRAPH_W, 1, 0xffffff);
    if (r.died_at >= 0) {
        // The mark uses the same step as the columns, so it stands on the one where the gauge ran
        // out: 50 % is x 430 + 165 = 595.
        const int x = GRAPH_X + static_cast<int>(std::min(r.died_at, 100) * step);
        fill(s, x, GRAPH_Y - 4, 2, GRAPH_H + 8, 0xff4040);
        draw_text_line(s, format("EMPTIED AT %d%%", r.died_at), GRAPH_X + GRAPH_W / 2, 470,
                       {16, TEXT_CENTRE, 0xff6060, 0xff6060});
    }
}

// What each other gauge would have given, two columns under the press timing.
void draw_other_lamps(SDL_Surface* s, const play_result& r) {
    int n = 0;
    for (size_t k = 0; k < GAUGE_NAMES.size(); ++k) {
        // n advances only for the gauges drawn, so skipping the chosen one leaves no hole in the
        // grid. The fourth one drawn, n = 3, lands at x 260, y 492.
        if (static_cast<int>(k) == r.gauge_chosen) continue;
        const clear_lamp lamp = lamp_on_gauge(r, static_cast<gauge_kind>(k));
        const int x = 100 + (n % 2) * 160, y = 470 + (n / 2) * 22;
        draw_text_line(s, GAUGE_NAMES[k].shown, x, y, {14, TEXT_LEFT, 0xa0a0a0, 0xa0a0a0});
        draw_text_line(s, LAMP_NAMES[lamp], x + 148, y, {14, TEXT_RIGHT, lamp_colour(lamp), lamp_colour(lamp)});
        ++n;
    }
}

}  // namespace

void draw_result_screen(SDL_Surface* s, const result_view& v) {
    const play_result& r = v.result;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x10, 0x10, 0x20));
    draw_text_line(s, v.title, 400, 24, {28, TEXT_CENTRE, 0xffffff, 0xc0c0c0}, 760);
    const int verdict = r.cleared ? 0x60ff60 : 0xff5050;
    draw_text_line(s, r.cleared ? "CLEARED" : "FAILED", 400, 70, {48, TEXT_CENTRE, verdict, verdict}, NO_CUT);
    // The left column runs on this y, each block moving it down for the next, while the right
    // column and the lamps below use fixed positions. A row added here can therefore run into the
    // lamps at y 470.
    int y = 140;
    for (int g = GRADE_COOL; g >= GRADE_MISS; --g) {
        const int colour = tgradecolor[static_cast<size_t>(g)];
        draw_text_line(s, tgradestr[static_cast<size_t>(g)], 100, y, {24, TEXT_LEFT, colour, colour});
        draw_text_line(s, format("%d", r.scocnt[static_cast<size_t>(g)]), 340, y, {24, TEXT_RIGHT});
        y += 32;
    }
    draw_text_line(s, "MAX COMBO", 100, y, {24});
    draw_text_line(s, format("%d", r.maxcombo), 340, y, {24, TEXT_RIGHT});
    y += 44;
    draw_text_line(s, "FAST", 100, y, {24, TEXT_LEFT, 0x60c0ff, 0x60c0ff});
    draw_text_line(s, format("%d", r.presses.fast), 200, y, {24, TEXT_RIGHT});
    draw_text_line(s, "SLOW", 240, y, {24, TEXT_LEFT, 0xff9060, 0xff9060});
    draw_text_line(s, format("%d", r.presses.slow), 340, y, {24, TEXT_RIGHT});
    y += 32;
    draw_text_line(s, press_timing_text(r.presses), 100, y, {20, TEXT_LEFT, 0xc0c0c0, 0xc0c0c0});
    y += 26;
    // The mean is measured after the offset in force: the sum of both is the offset to try.
    draw_text_line(s, format("OFFSET %+d ms", r.judge_offset), 100, y, {20, TEXT_LEFT, 0xc0c0c0, 0xc0c0c0});
    draw_other_lamps(s, r);

    // The rank letter is the DJ level of the EX score.
    const int max_ex = 2 * r.notes;
    draw_text_line(s, rank_letter(r.ex_score, max_ex), 600, 120, {96, TEXT_CENTRE, 0xffe060, 0xff9020});
    draw_text_line(s, "SCORE", 430, 238, {24});
    draw_text_line(s, format("%07d", r.score), 760, 238, {24, TEXT_RIGHT});
    draw_text_line(s, "MAX", 430, 268, {20, TEXT_LEFT, 0xa0a0a0, 0xa0a0a0});
    draw_text_line(s, format("%07d", r.maxscore), 760, 268, {20, TEXT_RIGHT, 0xa0a0a0, 0xa0a0a0});
    draw_text_line(s, "EX SCORE", 430, 296, {24});
    draw_text_line(s, format("%d / %d", r.ex_score, max_ex), 760, 296, {24, TEXT_RIGHT});
    draw_text_line(s, "BP", 430, 326, {24});
    draw_text_line(s, format("%d", r.bp), 760, 326, {24, TEXT_RIGHT});
    const clear_lamp lamp = lamp_of_result(r);
    draw_text_line(s, "LAMP", 430, 356, {24});
    draw_text_line(s, LAMP_NAMES[lamp], 760, 356, {24, TEXT_RIGHT, lamp_colour(lamp), lamp_colour(lamp)});
    draw_text_line(s, "BEST", 430, 388, {24});
    if (v.before.play_count == 0) {
        draw_text_line(s, "-------", 760, 388, {24, TEXT_RIGHT});
    } else {
        draw_text_line(s, format("%07d", v.before.best_score), 760, 388, {24, TEXT_RIGHT});
        const int diff = r.score - v.before.best_score;
        // Green for a gain, red for a loss and grey for the same score, which prints as "+0".
        const int colour = diff > 0 ? 0x60ff60 : diff < 0 ? 0xff6060 : 0xc0c0c0;
        draw_text_line(s, format("%+d", diff), 760, 416, {24, TEXT_RIGHT, colour, colour});
    }
    if (is_new_record(v)) draw_text_line(s, "NEW RECORD", 560, 420, {28, TEXT_CENTRE, 0xffff80, 0xff8040});
    draw_gauge_graph(s, r);
    // The replay key is offered only for a play that has a positive play_id.
    draw_text_line(s, r.play_id > 0 ? "F10 replay  any other key to go on" : "Press any key", 400, 572,
                   {16, TEXT_CENTRE, 0x808080, 0x808080});
}
