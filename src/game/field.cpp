// The play-field drawing of every frame in play and autoplay. Everything is a
// rectangle fill or a blit from the sprite sheet except the text. Owns
// field_draw.
#include "game/field.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <utility>

#include "chart/timeline.h"
#include "config/settings.h"
#include "game/clock.h"
#include "game/gauges.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/schedule.h"
#include "game/scroll.h"
#include "gfx/font.h"
#include "gfx/layout.h"
#include "gfx/video.h"
#include "replay/replay_log.h"
#include "text/strings.h"

namespace {

constexpr area LANE_AREA = {0, LANE_TOP, SCREEN_W, LANE_BOTTOM - LANE_TOP};
constexpr int PANEL_COLOUR = 0x404040;
// More measure lines than the lane area has rows could never be told apart;
// the bound keeps a position out of all reason from walking for ever.
constexpr int MAX_MEASURE_LINES = 1024;

const obj& object(int i) { return chart.objs[static_cast<size_t>(i)]; }
const key_kind_row* lane_of(int c) { return layout.tkey[static_cast<size_t>(c)]; }
int lane_left(int c) { return layout.tkeyleft[static_cast<size_t>(c)]; }

// The lift raises the judgement line and everything placed from it.
int lifted(int row) { return row - rows_of(scroll.chosen.lift); }

int row_at(double base, double p) {
    double d = 400.0 * play_clock.playspeed * adjust_object_position(play_clock.bottom, p);
    double y = base - d;
    // Saturated far off screen, so that an edge 5 rows further cannot
    // overflow; a NaN position lands below the lanes, where nothing shows.
    if (!(y > -30000.0)) return std::isnan(y) ? 30000 : -30000;
    return trunc_to_int(std::min(y, 30000.0));
}

////////////////////////////////////////////////////////////////////////////////
// Lane cursors

// First object at or after i on lane c that is not an invisible note.
int next_shown(int c, int i) {
    int n = nobjs();
    while (i < n && (object(i).chan != c || object(i).type == INVISIBLE_NOTE)) ++i;
    return i;
}

// The cursors stay valid while the chart is the same and pfront only grows.
void refresh_lane_fronts(int pfront) {
    field_draw_state& s = field_draw;
    bool same_chart = s.objects == chart.objs.data() && s.count == nobjs();
    if (!same_chart || s.from < 0 || pfront < s.from) {
        s.objects = chart.objs.data();
        s.count = nobjs();
        s.from = pfront;
        s.ln_start.fill(-1);
        for (int c = 0; c < KEY_CHANNELS; ++c)
            s.lane_front[static_cast<size_t>(c)] = lane_of(c) ? next_shown(c, pfront) : s.count;
        return;
    }
    s.from = pfront;
    for (int c = 0; c < KEY_CHANNELS; ++c) {
        int& front = s.lane_front[static_cast<size_t>(c)];
        if (front < pfront) front = next_shown(c, pfront);
    }
}

// The end of the long note starting at object i of lane c; nobjs() when the
// chart has none.
int long_note_end(int c, int i) {
    field_draw_state& s = field_draw;
    auto k = static_cast<size_t>(c);
    if (s.ln_start[k] != i) {
        int j = i + 1, n = nobjs();
        while (j < n && (object(j).chan != c || object(j).type != LN_END)) ++j;
        s.ln_start[k] = i;
        s.ln_end[k] = j;
    }
    return s.ln_end[k];
}

////////////////////////////////////////////////////////////////////////////////
// The steps of a frame

// The lanes' columns {left, right end}, left to right.
struct lane_columns {
    std::array<std::pair<int, int>, KEY_CHANNELS> column;
    int count = 0;
};

lane_columns columns_of_lanes() {
    lane_columns lanes;
    for (int c = 0; c < KEY_CHANNELS; ++c)
        if (const key_kind_row* k = lane_of(c))
            lanes.column[static_cast<size_t>(lanes.count++)] = {lane_left(c), lane_left(c) + k->width};
    std::sort(lanes.column.begin(), lanes.column.begin() + lanes.count);
    return lanes;
}

// The grey of a panel shows only between its lanes (the separators), since
// every lane is filled black over it: only those columns are filled.
void fill_panel(SDL_Surface* screen, int from, int to, const lane_columns& lanes) {
    int x = from;
    for (int i = 0; i < lanes.count; ++i) {
        auto [left, right] = lanes.column[static_cast<size_t>(i)];
        if (left > x) fill_area(screen, {x, LANE_TOP, std::min(left, to) - x, 490}, map(PANEL_COLOUR));
        x = std::max(x, right);
        if (x >= to) return;
    }
    fill_area(screen, {x, LANE_TOP, to - x, 490}, map(PANEL_COLOUR));
}

void draw_panels(SDL_Surface* screen) {
    lane_columns lanes = columns_of_lanes();
    fill_panel(screen, 0, layout.tpanel1, lanes);
    if (layout.tpanel2 != 0) fill_panel(screen, layout.tpanel2, SCREEN_W, lanes);
}

void draw_lanes(SDL_Surface* screen) {
    Uint32 black = map(0x000000);
    for (int c = 0; c < KEY_CHANNELS; ++c) {
        const key_kind_row* k = lane_of(c);
        if (!k) continue;
        // A held lane's highlight covers its rows from 140 down.
        bool held = lane_held(c);
        fill_area(screen, {lane_left(c), LANE_TOP, k->width, held ? 140 - LANE_TOP : 490}, black);
        if (held)
            blit_area(layout.sprite, {k->sprite_x, 140, k->width, 380}, screen, lane_left(c), 140);
    }
}

// A note image (or a long note's body) from row 0 of the kind's column.
void draw_piece(SDL_Surface* screen, int c, const obj& o, int top, int bottom) {
    if (!(bottom > top && top > 0)) return;
    const key_kind_row* k = lane_of(c);
    int x = 800 + (o.type == MINE ? k->mine_x : k->sprite_x);
    blit_area(layout.sprite, {x, 0, k->width, bottom - top}, screen, lane_left(c), top);
}

void draw_lane_objects(SDL_Surface* screen, int c) {
    const double top = play_clock.top;
    const int n = nobjs();
    int i = field_draw.lane_front[static_cast<size_t>(c)];
    if (i >= n) return;
    // The lane lies inside a long note whose both ends are off screen.
    if (object(i).time > top && object(i).type == LN_END) {
        const key_kind_row* k = lane_of(c);
        blit_area(layout.sprite, {800 + k->sprite_x, 0, k->width, 490}, screen, lane_left(c),
                  LANE_TOP);
    }
    for (; i < n && object(i).time <= top; ++i) {
        const obj& o = object(i);
        if (o.chan != c) continue;
        switch (o.type) {
        case LN_START: {
            int j = long_note_end(c, i);
            int upper = j < n ? std::max(line_row(object(j).time), LANE_TOP) : LANE_TOP;
            draw_piece(screen, c, o, upper, note_row(o.time) + 5);
            i = j; // the walk goes on after the end
            break;
        }
        case LN_END:
            draw_piece(screen, c, o, note_row(o.time) + 5, LANE_BOTTOM);
            break;
        case VISIBLE_NOTE:
        case MINE: {
            int y = note_row(o.time);
            draw_piece(screen, c, o, y, y + 5);
            break;
        }
        default:
            break; // invisible notes show nothing
        }
    }
}

void draw_objects(SDL_Surface* screen) {
    refresh_lane_fronts(sched.pfront);
    for (int c = 0; c < KEY_CHANNELS; ++c)
        if (lane_of(c)) draw_lane_objects(screen, c);
}

////////////////////////////////////////////////////////////////////////////////
// Covers

constexpr int COVER_COLOUR = 0x141418;
constexpr int COVER_EDGE_COLOUR = 0x707078;

// The rows [from, to) of every lane, with a thin edge on the row edge_row.
void cover_lanes(SDL_Surface* screen, const lane_columns& lanes, int from, int to, int edge_row) {
    from = std::max(from, LANE_TOP);
    to = std::min(to, LANE_BOTTOM);
    if (to <= from) return;
    const Uint32 fill = map(COVER_COLOUR), edge = map(COVER_EDGE_COLOUR);
    for (int i = 0; i < lanes.count; ++i) {
        auto [left, right] = lanes.column[static_cast<size_t>(i)];
        fill_area(screen, {left, from, right - left, to - from}, fill);
        if (edge_row >= from && edge_row < to) fill_area(screen, {left, edge_row, right - left, 1}, edge);
    }
}

// The rows of the lanes no cover lies over: all of them without covers.
area uncovered_rows() {
    const scroll_settings& s = scroll.chosen;
    const int line = lifted(525) + 5;
    int top = s.lane_cover > 0 ? 25 + rows_of(s.lane_cover) : LANE_TOP;
    int bottom = s.hidden > 0 ? line - rows_of(s.hidden) : s.lift > 0 ? line : LANE_BOTTOM;
    top = std::clamp(top, LANE_TOP, LANE_BOTTOM);
    bottom = std::clamp(bottom, top, LANE_BOTTOM);
    return {0, top, SCREEN_W, bottom - top};
}

// The lane cover from the top, the hidden cover above the judgement line and
// the lift's below it; a note is hidden under them as soon as it is under.
void draw_covers(SDL_Surface* screen) {
    const scroll_settings& s = scroll.chosen;
    if (s.lane_cover <= 0 && s.hidden <= 0 && s.lift <= 0) return;
    const lane_columns lanes = columns_of_lanes();
    if (s.lane_cover > 0) {
        const int edge = 25 + rows_of(s.lane_cover); // the top of the uncovered lane
        cover_lanes(screen, lanes, LANE_TOP, edge, edge - 1);
    }
    const int line = lifted(525) + 5; // the row below a note on the line
    if (s.hidden > 0) {
        const int edge = line - rows_of(s.hidden);
        cover_lanes(screen, lanes, edge, line, edge);
    }
    if (s.lift > 0) cover_lanes(screen, lanes, line, LANE_BOTTOM, line);
}

// The white and green numbers for a second after a change, centred on the
// lanes of the left side, below the cover's edge.
void draw_scroll_numbers(SDL_Surface* screen, int now) {
    if (!scroll_numbers_shown(now)) return;
    const scroll_settings& s = scroll.chosen;
    const int duration = visible_time_now(play_clock.targetspeed);
    const area lanes = {0, LANE_TOP, layout.tpanel1 > 0 ? layout.tpanel1 : SCREEN_W, 490};
    const int y = std::clamp(25 + rows_of(s.lane_cover) + 4, LANE_TOP, LANE_BOTTOM - 40);
    const int x = lanes.w / 2;
    print_in_place(screen, lanes, x, y, 1, 1, format("%d", s.lane_cover), 0x808080, 0xFFFFFF);
    print_in_place(screen, lanes, x, y + 18, 1, 1, format("%d  %dms", green_number(duration), duration),
                   0x008000, 0x60FF60);
}

void draw_measure_lines(SDL_Surface* screen) {
    Uint32 grey = map(0xC0C0C0);
    int64_t k = play_clock.measure;
    for (int lines = 0; static_cast<double>(k) < play_clock.top && lines < MAX_MEASURE_LINES;
         ++k, ++lines) {
        int y = line_row(static_cast<double>(k));
        fill_area(screen, {0, y, layout.tpanel1, 1}, grey);
        if (layout.tpanel2 != 0) fill_area(screen, {layout.tpanel2, y, SCREEN_W - layout.tpanel2, 1}, grey);
    }
}

// The grade, the combo and "(AUTO)" over the left panel, rising into place.
void draw_grade(SDL_Surface* screen, int now) {
    const grade_state& g = grades;
    if (!(now < g.gradetime)) return;
    int64_t left = static_cast<int64_t>(g.gradetime) - now - 400;
    int lift = static_cast<int>(std::max<int64_t>(0, left / 15));
    int x = layout.tpanel1 / 2;
    // The left panel is the grade's place: a wide combo never reaches the BGA.
    area panel = intersect({0, LANE_TOP, layout.tpanel1, 490}, LANE_AREA);
    int mode = std::clamp(g.grademode, 0, NUM_GRADES - 1);
    int c = tgradecolor[static_cast<size_t>(mode)];
    print_in_place(screen, panel, x, 260 - lift, 2, 1, tgradestr[static_cast<size_t>(mode)], c,
                   ((c * 2) & 0xFEFEFE) | c);
    if (g.scombo >= 2)
        print_in_place(screen, panel, x, 288 - lift, 1, 1, format("%d COMBO", g.scombo), 0x808080,
                       0xFFFFFF);
    if (settings.opt_mode != 0)
        print_in_place(screen, panel, x, 302 - lift, 1, 1, "(AUTO)", 0x404040, 0xC0C0C0);
}

// A replay being watched says so at the top of the left panel, where no
// grade or note is hidden by it for long.
void draw_replay_mark(SDL_Surface* screen) {
    if (!watching_replay()) return;
    area panel = intersect({0, LANE_TOP, layout.tpanel1, 490}, LANE_AREA);
    print_in_place(screen, panel, layout.tpanel1 / 2, LANE_TOP + 8, 2, 1, "REPLAY", 0x802020, 0xFF6060);
}

// Each piece has a place of its own on the bars: the score the top bar; the
// speed the corner left of the tempo and position column; the tempo, the
// position and the times a row each.
constexpr area SCORE_PLACE = {0, 0, SCREEN_W, LANE_TOP};
constexpr area SPEED_PLACE = {0, 520, 95, 64};
constexpr area TEMPO_PLACE = {95, 520, SCREEN_W - 95, 18};
constexpr area POSITION_PLACE = {95, 538, SCREEN_W - 95, 16};
constexpr area TIMES_PLACE = {0, 565, SCREEN_W, 19};
constexpr area MARKER_PLACE = {0, 520, SCREEN_W, 80};

void draw_score_line(SDL_Surface* screen, int now) {
    blit_area(layout.sprite, {0, 0, SCREEN_W, LANE_TOP}, screen, 0, 0);
    blit_area(layout.sprite, {0, LANE_BOTTOM, SCREEN_W, 80}, screen, 0, LANE_BOTTOM);
    score_line t = score_line_text(now);
    print_in_place(screen, SCORE_PLACE, 10, 8, 1, 0, t.score, 0x000000, 0x000000);
    print_in_place(screen, SPEED_PLACE, 5, 522, 2, 0, t.speed, 0x000000, 0x000000);
    print_in_place(screen, TIMES_PLACE, layout.tpanel1 - 94, 565, 1, 0, t.times, 0x000000, 0x404040);
    print_in_place(screen, POSITION_PLACE, 95, 538, 1, 0, t.position, 0x000000, 0x000000);
    print_in_place(screen, TEMPO_PLACE, 95, 522, 1, 0, t.tempo, 0x000000, 0x000000);
}

void draw_progress_marker(SDL_Surface* screen, int now) {
    int64_t elapsed = static_cast<int64_t>(now) - play_clock.origintime;
    int x = progress_marker_x(layout.tpanel1, elapsed, timeline.duration);
    printchar_in_place(screen, MARKER_PLACE, x, 548, 1, -1, 0x404040, 0x404040);
}

constexpr area GAUGE_VALUE_PLACE = {368, 584, 48, 16};

// A gauge of the genre in the classic gauge's frame: the bar its share of
// the frame, a line at its border, its whole percent beside it.
void draw_genre_gauge(SDL_Surface* screen, gauge_kind kind) {
    const genre_gauge_bar bar = genre_gauge_bar_for(gauge_percent(kind), kind);
    fill_area(screen, {4, 588, bar.length, 8}, map(bar.colour));
    if (bar.border_x >= 0) fill_area(screen, {bar.border_x, 586, 2, 12}, map(0xFFFFFF));
    print_in_place(screen, GAUGE_VALUE_PLACE, 368, 584, 1, 0, format("%d%%", bar.whole_percent), 0x000000,
                   0x404040);
}

void draw_gauge(SDL_Surface* screen) {
    if (layout.tpanel2 != 0 || settings.opt_mode != 0) return;
    if (chosen_gauge() != GAUGE_CLASSIC) return draw_genre_gauge(screen, chosen_gauge());
    cap_gauge();
    gauge_bar bar = gauge_bar_for(grades.gauge, gauge_phase(play_clock.startshorten, play_clock.bottom));
    fill_area(screen, {4, 588, bar.length, 8}, map(bar.colour));
}

} // namespace

int note_row(double p) { return row_at(lifted(525), p); }
int line_row(double p) { return row_at(lifted(530), p); }

score_line score_line_text(int now) {
    int64_t e = (static_cast<int64_t>(now) - play_clock.origintime) / 1000;
    int d = timeline.duration / 1000;
    return {
        format("SCORE %07d", grades.score),
        format("%4.1fx", play_clock.targetspeed),
        format("%02lld:%02lld / %02d:%02d", static_cast<long long>(e / 60),
               static_cast<long long>(e % 60), d / 60, d % 60),
        format("@%9.4f", play_clock.bottom),
        format("BPM %6.2f", play_clock.bpm),
    };
}

int progress_marker_x(int tpanel1, int64_t elapsed_ms, int duration_ms) {
    int64_t share = tpanel1;
    if (elapsed_ms <= 0)
        share = 0;
    else if (duration_ms > 0 && elapsed_ms < duration_ms)
        share = std::min<int64_t>(static_cast<int64_t>(tpanel1) * elapsed_ms / duration_ms, tpanel1);
    return static_cast<int>(6 + share);
}

int gauge_phase(double startshorten, double bottom) {
    return trunc_to_int(160.0 * startshorten * (bottom + 1.0)) % 40;
}

gauge_bar gauge_bar_for(int gauge, int phase) {
    int pulse = (48 - phase) << 18; // red falling from 192 to 36 over a beat
    gauge_bar bar;
    if (gauge < 0) {
        bar = {0, pulse};
    } else {
        bar.length = ((gauge * 400) >> 9) - phase;
        bar.colour = gauge >= 150 ? 0xC00000 : pulse;
    }
    bar.length = std::clamp(bar.length, 5, 360);
    return bar;
}

genre_gauge_bar genre_gauge_bar_for(double percent, gauge_kind kind) {
    const gauge_rule& rule = GAUGE_RULES[static_cast<size_t>(kind)];
    genre_gauge_bar bar;
    const double share = std::clamp(percent, 0.0, 100.0);
    bar.whole_percent = static_cast<int>(gauge_tenths(share) / 10);
    bar.length = static_cast<int>(std::lround(share * GENRE_GAUGE_WIDTH / 100));
    const bool cleared = rule.survival ? share > 0 : share >= rule.clear_at;
    bar.colour = rule.survival || cleared ? 0xC00000 : 0x2050D0;
    bar.border_x = rule.survival ? -1 : 4 + static_cast<int>(std::lround(rule.clear_at * GENRE_GAUGE_WIDTH / 100));
    return bar;
}

namespace {

// One glyph, drawn only when its whole cell lies inside the place.
void glyph_in_place(SDL_Surface* surface, area inside, int64_t x, int y, int zoom, int code,
                    int colour1, int colour2) {
    if (x < inside.x || x + 8 * zoom > inside.x + inside.w) return;
    if (y < inside.y || y + 16 * zoom > inside.y + inside.h) return;
    printchar(surface, static_cast<int>(x), y, zoom, code, colour1, colour2);
}

area place_on(SDL_Surface* surface, area place) {
    return intersect(place, {0, 0, surface->w, surface->h});
}

} // namespace

void print_in_place(SDL_Surface* surface, area place, int x, int y, int zoom, int align,
                    const std::string& text, int colour1, int colour2) {
    area inside = place_on(surface, place);
    int64_t left = static_cast<int64_t>(x) -
                   static_cast<int64_t>(align) * static_cast<int64_t>(text.size()) * 4 * zoom;
    for (size_t i = 0; i < text.size(); ++i)
        glyph_in_place(surface, inside, left + static_cast<int64_t>(i) * 8 * zoom, y, zoom,
                       static_cast<unsigned char>(text[i]), colour1, colour2);
}

void printchar_in_place(SDL_Surface* surface, area place, int x, int y, int zoom, int code,
                        int colour1, int colour2) {
    glyph_in_place(surface, place_on(surface, place), x, y, zoom, code, colour1, colour2);
}

void draw_play_field(int now) {
    SDL_Surface* screen = video.screen;
    if (!screen || !layout.sprite) return;
    draw_panels(screen);
    // The lanes and their objects are drawn only where no cover lies over them.
    const area open = uncovered_rows();
    SDL_Rect band = {0, static_cast<Sint16>(open.y), SCREEN_W, static_cast<Uint16>(open.h)};
    SDL_SetClipRect(screen, &band);
    draw_lanes(screen);
    draw_objects(screen);
    SDL_Rect clip = {0, LANE_TOP, SCREEN_W, LANE_BOTTOM - LANE_TOP};
    SDL_SetClipRect(screen, &clip);
    draw_measure_lines(screen);
    draw_covers(screen);
    draw_scroll_numbers(screen, now);
    draw_grade(screen, now);
    draw_replay_mark(screen);
    SDL_SetClipRect(screen, nullptr);
    draw_score_line(screen, now);
    draw_progress_marker(screen, now);
    draw_gauge(screen);
}
