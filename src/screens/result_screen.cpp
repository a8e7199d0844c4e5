// The result screen: rank letters, the record, the press timing, and the
// drawing of them.
#include "screens/result_screen.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/grade.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "screens/select_screen.h"
#include "text/strings.h"

namespace {

struct rank_row {
    int ninths;                // the lowest score, in ninths of the maximum
    const char* letter;
};
constexpr std::array<rank_row, 7> ranks = {{
    {8, "AAA"},
    {7, "AA"},
    {6, "A"},
    {5, "B"},
    {4, "C"},
    {3, "D"},
    {2, "E"},
}};
static_assert(ranks.size() == 7);

}  // namespace

const char* rank_letter(int score, int max_score) {
    if (max_score <= 0) return "F";
    for (const rank_row& r : ranks)
        if (static_cast<long long>(score) * 9 >= static_cast<long long>(max_score) * r.ninths) return r.letter;
    return "F";
}

clear_lamp lamp_of_result(const play_result& r) {
    play_record record;
    record.cool = r.scocnt[GRADE_COOL];
    record.great = r.scocnt[GRADE_GREAT];
    record.good = r.scocnt[GRADE_GOOD];
    record.bad = r.scocnt[GRADE_BAD];
    record.miss = r.scocnt[GRADE_MISS];
    record.cleared = r.cleared;
    return lamp_of(record);
}

double press_mean_ms(const press_stats& p) { return p.judged > 0 ? p.sum_ms / p.judged : 0.0; }

double press_spread_ms(const press_stats& p) {
    if (p.judged <= 0) return 0.0;
    const double mean = press_mean_ms(p);
    return std::sqrt(std::max(0.0, p.sum_sq_ms / p.judged - mean * mean));
}

bool is_new_record(const result_view& v) {
    // A first play sets a record only with something scored: a failed first
    // play of 0 is no record to boast of.
    if (v.before.play_count == 0) return v.result.score > 0;
    return v.result.score > v.before.best_score;
}

std::string press_timing_text(const press_stats& p) {
    if (p.judged <= 0) return "MEAN \xe2\x80\x94  SPREAD \xe2\x80\x94";
    return format("MEAN %+.1f ms  SPREAD %.1f ms", press_mean_ms(p), press_spread_ms(p));
}

std::string result_summary(const result_view& v) {
    const play_result& r = v.result;
    std::string text = v.title + "\n";
    text += r.cleared ? "CLEARED\n" : "FAILED\n";
    for (int g = GRADE_COOL; g >= GRADE_MISS; --g)
        text += format("%-5s %5d\n", tgradestr[static_cast<size_t>(g)], r.scocnt[static_cast<size_t>(g)]);
    text += format("MAX COMBO %d\n", r.maxcombo);
    text += format("SCORE %07d / %07d  %s\n", r.score, r.maxscore, rank_letter(r.score, r.maxscore));
    text += format("LAMP %s\n", LAMP_NAMES[lamp_of_result(r)]);
    if (v.before.play_count == 0) text += "BEST -------\n";
    else text += format("BEST %07d  %+d\n", v.before.best_score, r.score - v.before.best_score);
    if (is_new_record(v)) text += "NEW RECORD\n";
    text += format("FAST %d  SLOW %d\n", r.presses.fast, r.presses.slow);
    text += press_timing_text(r.presses) + "\n";
    return text;
}

void draw_result_screen(SDL_Surface* s, const result_view& v) {
    const play_result& r = v.result;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x10, 0x10, 0x20));
    draw_text_line(s, v.title, 400, 24, {28, TEXT_CENTRE, 0xffffff, 0xc0c0c0}, 760);
    const int verdict = r.cleared ? 0x60ff60 : 0xff5050;
    draw_text_line(s, r.cleared ? "CLEARED" : "FAILED", 400, 70, {48, TEXT_CENTRE, verdict, verdict}, NO_CUT);
    int y = 150;
    for (int g = GRADE_COOL; g >= GRADE_MISS; --g) {
        const int colour = tgradecolor[static_cast<size_t>(g)];
        draw_text_line(s, tgradestr[static_cast<size_t>(g)], 100, y, {24, TEXT_LEFT, colour, colour});
        draw_text_line(s, format("%d", r.scocnt[static_cast<size_t>(g)]), 340, y, {24, TEXT_RIGHT});
        y += 34;
    }
    draw_text_line(s, "MAX COMBO", 100, y, {24});
    draw_text_line(s, format("%d", r.maxcombo), 340, y, {24, TEXT_RIGHT});
    y += 50;
    draw_text_line(s, "FAST", 100, y, {24, TEXT_LEFT, 0x60c0ff, 0x60c0ff});
    draw_text_line(s, format("%d", r.presses.fast), 200, y, {24, TEXT_RIGHT});
    draw_text_line(s, "SLOW", 240, y, {24, TEXT_LEFT, 0xff9060, 0xff9060});
    draw_text_line(s, format("%d", r.presses.slow), 340, y, {24, TEXT_RIGHT});
    y += 34;
    draw_text_line(s, press_timing_text(r.presses), 100, y, {20, TEXT_LEFT, 0xc0c0c0, 0xc0c0c0});

    draw_text_line(s, rank_letter(r.score, r.maxscore), 600, 140, {96, TEXT_CENTRE, 0xffe060, 0xff9020});
    draw_text_line(s, "SCORE", 430, 270, {24});
    draw_text_line(s, format("%07d", r.score), 760, 270, {24, TEXT_RIGHT});
    draw_text_line(s, "MAX", 430, 304, {20, TEXT_LEFT, 0xa0a0a0, 0xa0a0a0});
    draw_text_line(s, format("%07d", r.maxscore), 760, 304, {20, TEXT_RIGHT, 0xa0a0a0, 0xa0a0a0});
    const clear_lamp lamp = lamp_of_result(r);
    draw_text_line(s, "LAMP", 430, 338, {24});
    draw_text_line(s, LAMP_NAMES[lamp], 760, 338, {24, TEXT_RIGHT, lamp_colour(lamp), lamp_colour(lamp)});
    draw_text_line(s, "BEST", 430, 388, {24});
    if (v.before.play_count == 0) {
        draw_text_line(s, "-------", 760, 388, {24, TEXT_RIGHT});
    } else {
        draw_text_line(s, format("%07d", v.before.best_score), 760, 388, {24, TEXT_RIGHT});
        const int diff = r.score - v.before.best_score;
        const int colour = diff > 0 ? 0x60ff60 : diff < 0 ? 0xff6060 : 0xc0c0c0;
        draw_text_line(s, format("%+d", diff), 760, 422, {24, TEXT_RIGHT, colour, colour});
    }
    if (is_new_record(v)) draw_text_line(s, "NEW RECORD", 600, 466, {32, TEXT_CENTRE, 0xffff80, 0xff8040});
    draw_text_line(s, "Press any key", 400, 560, {16, TEXT_CENTRE, 0x808080, 0x808080});
}
