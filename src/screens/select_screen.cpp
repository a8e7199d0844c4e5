// The song select's drawing: rows, panel, header and footer, each a short
// function over the list the keys moved.
#include "screens/select_screen.h"

#include <algorithm>
#include <array>

#include "gfx/text.h"
#include "gfx/video.h"
#include "screens/difficulty.h"
#include "text/strings.h"

namespace {

constexpr int LIST_X = 12, LIST_W = 448, LIST_Y = 56, ROW_H = 30;
constexpr int PANEL_X = 480, PANEL_W = 308;
constexpr int TITLE_CARD = 0x1c2848;
constexpr int BACKGROUND = 0x101018, ROW_SELECTED = 0x304878, ROW_OPEN = 0x181c2c, DIM = 0xa0a0a0;
constexpr int HEAD_ROW = 0x1c2440, HEAD_MARK = 0xe0a0ff, MISSING_TEXT = 0x686868;

constexpr std::array<int, NUM_LAMPS> lamp_colours = {
    0x404040,  // LAMP_NO_PLAY
    0xc03030,  // LAMP_FAILED
    0xa070e0,  // LAMP_ASSIST_EASY
    0xa0e060,  // LAMP_EASY
    0x40c040,  // LAMP_CLEAR
    0xe0e0e0,  // LAMP_HARD
    0xffe040,  // LAMP_EX_HARD
    0xffb020,  // LAMP_FULL_COMBO
    0xfff0a0,  // LAMP_PERFECT
    0x80e0ff,  // LAMP_MAX
};
static_assert(lamp_colours.size() == NUM_LAMPS);

// The cast to Uint8 keeps the low eight bits of each shift: 0x304878 gives 0x30, then 0x3048 cut
// to 0x48, then 0x78. The surface's own format decides how they are packed.
void fill(SDL_Surface* s, int x, int y, int w, int h, int colour) {
    SDL_Rect r{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w), static_cast<Uint16>(h)};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                                   static_cast<Uint8>(colour)));
}

text_look look(int height, int colour = 0xffffff, text_anchor anchor = TEXT_LEFT) {
    return {height, anchor, colour, colour};
}

std::string title_with_subtitle(const chart_row& c) {
    return c.subtitle.empty() ? c.title : c.title + " " + c.subtitle;
}

// 125000 ms gives 2 minutes and 125 % 60 = 5 seconds, so 2:05. Minutes simply run on past 59.
std::string length_text(int ms) { return format("%d:%02d", ms / 60000, ms / 1000 % 60); }

std::string bpm_text(const chart_row& c) {
    if (c.bpm_min == c.bpm_max) return format("%.0f", c.bpm_max);
    return format("%.0f - %.0f", c.bpm_min, c.bpm_max);
}

std::string header_key(const select_list& list, const select_view& view) {
    return format("%zu %zu %zu %d %d ", list.shown.size(), list.songs.size(), list.charts.size(),
                  static_cast<int>(list.order), static_cast<int>(view.gauge)) + view.title + "\n" + list.filter;
}

// The count of songs: all of them, or those the filter lets through.
std::string song_count_text(const select_list& list) {
    if (list.filter.empty()) return format("%zu songs, %zu charts", list.songs.size(), list.charts.size());
    return format("%zu of %zu songs", list.shown.size(), list.songs.size());
}

// The order and the gauge, one above the other at the header's right.
// The gauge the plays are judged on, under the count of songs, in the colour
// of the lamp a clear on it gives (grey for the classic gauge).
void draw_header_gauge(SDL_Surface* s, const select_view& view) {
    const gauge_name& gauge = GAUGE_NAMES[static_cast<size_t>(view.gauge)];
    const int colour = view.gauge == GAUGE_CLASSIC ? DIM : lamp_colour(gauge.lamp);
    draw_text_line(s, format("GAUGE %s (F5)", gauge.shown), 200, 26, look(14, colour), 200);
}

void draw_header(SDL_Surface* s, const select_list& list, const select_view& view) {
    fill(s, 0, 0, 800, 44, 0x202838);
    draw_text_line(s, view.title, 12, 10, look(24), 180);
    draw_text_line(s, song_count_text(list), 200, 6, look(16, DIM), 200);
    draw_header_gauge(s, view);
    draw_text_line(s, format("ORDER %s (F1)", ORDER_NAMES[list.order]), 788, 14, look(16, DIM, TEXT_RIGHT));
    if (!list.filter.empty()) draw_text_line(s, "FILTER: " + list.filter + "_", 420, 14, look(16, 0xffff80), 140);
}

}  // namespace

std::string fit_title(const std::string& title, int height, int max_width) {
    if (text_width(title, height) <= max_width) return title;
    // A bracketed difficulty at the end stays whole; the cut falls before it.
    const title_parts parts = split_title_suffix(title);
    const std::string suffix = " " + std::string(parts.suffix);
    const int room = max_width - text_width(suffix, height);
    if (parts.suffix.empty() || room < 2 * height) return cut_text_to_width(title, height, max_width);
    return cut_text_to_width(parts.head, height, room) + suffix;
}

namespace {

// A folder's row in FOLDER or RECENT order: the order's value in front of the
// title, in a column of its own; returns where the title starts.
constexpr int ORDER_COLUMN_W = 104;
int draw_order_text(SDL_Surface* s, const std::string& text, int x) {
    if (text.empty()) return x;
    draw_text_line(s, text, x, 7, look(14, 0x80c0e0), ORDER_COLUMN_W - 8);
    return x + ORDER_COLUMN_W;
}

// A head's row: the name of what it opens, marked apart from the songs.
surface_ptr render_head_row(const select_list& list, int h, bool selected) {
    surface_ptr surface(newsurface(LIST_W, ROW_H - 2));
    SDL_Surface* s = surface.get();
    fill(s, 0, 0, LIST_W, ROW_H - 2, selected ? ROW_SELECTED : HEAD_ROW);
    fill(s, 0, 0, 8, ROW_H - 2, HEAD_MARK);
    draw_text_line(s, "TABLE", LIST_W - 6, 8, look(12, HEAD_MARK, TEXT_RIGHT));
    draw_text_line(s, list.heads[static_cast<size_t>(h)], 14, 5, look(18), LIST_W - 70);
    return surface;
}

// One row drawn into a surface of its own, at its top-left corner.
surface_ptr render_row(const select_list& list, const list_row& row, int c, bool selected) {
    if (row.song < 0) return render_head_row(list, row.chart_pos, selected);
    surface_ptr surface(newsurface(LIST_W, ROW_H - 2));
    SDL_Surface* s = surface.get();
    const song_folder& song = list.songs[static_cast<size_t>(row.song)];
    const chart_row& chart = list.charts[static_cast<size_t>(c)];
    const int indent = row.chart_pos >= 0 ? 24 : 0;
    fill(s, 0, 0, LIST_W, ROW_H - 2, selected ? ROW_SELECTED : row.song == list.open_song ? ROW_OPEN : BACKGROUND);
    fill(s, indent, 0, 8, ROW_H - 2, lamp_colour(list.scores[static_cast<size_t>(c)].lamp));
    const int text_x = draw_order_text(s, row_order_text(list, row), indent + 14);
    const bool missing = chart_is_missing(list, c);
    const int level_colour = difficulty_colour(chart_difficulty(chart));
    if (!missing) draw_text_line(s, format("%d", chart.playlevel), LIST_W - 6, 6, look(16, level_colour, TEXT_RIGHT));
    draw_text_line(s, chart.layout, LIST_W - 40, 8, look(12, DIM, TEXT_RIGHT));
    // A chart a table lists that the library lacks: its title and artist, greyed.
    std::string title = missing ? chart.title : title_with_subtitle(chart);
    if (row.chart_pos < 0 && song.charts.size() > 1) title = format("[%zu] ", song.charts.size()) + title;
    if (missing) title += chart.artist.empty() ? "" : " / " + chart.artist;
    draw_text_line(s, fit_title(title, 18, LIST_W - 96 - text_x), text_x, 5, look(18, missing ? MISSING_TEXT : 0xffffff));
    return surface;
}

// The chart a row shows; -1 for a head's row.
int row_chart(const select_list& list, const list_row& row) {
    if (row.song < 0) return -1;
    const song_folder& song = list.songs[static_cast<size_t>(row.song)];
    return song.charts[static_cast<size_t>(row.chart_pos >= 0 ? row.chart_pos : song.chosen)];
}

void draw_row(SDL_Surface* s, const select_list& list, select_memo& memo, int r, int y) {
    const list_row& row = list.rows[static_cast<size_t>(r)];
    const int c = row_chart(list, row);
    const bool selected = r == list.cursor;
    const int look_of_row = (selected ? 1 : 0) | (row.song == list.open_song ? 2 : 0) | (row.chart_pos >= 0 ? 4 : 0);
    const long long key =
        c < 0 ? -1 - (static_cast<long long>(row.chart_pos) * 2 + (selected ? 1 : 0))
              : ((static_cast<long long>(c) * 8 + list.scores[static_cast<size_t>(c)].lamp) * 8 + look_of_row) * 8 +
                    list.order;
    auto found = memo.row_cache.find(key);
    if (found == memo.row_cache.end()) {
        if (memo.row_cache.size() >= ROW_CACHE_ROWS) memo.row_cache.clear();
        found = memo.row_cache.emplace(key, render_row(list, row, c, selected)).first;
    }
    SDL_Rect at{static_cast<Sint16>(LIST_X), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(found->second.get(), nullptr, s, &at);
    fill(s, LIST_X, y + ROW_H - 2, LIST_W, 2, BACKGROUND);
}

// What the rows on screen show: the page, the cursor and each row's chart and lamp.
std::vector<long long> rows_key(const select_list& list) {
    std::vector<long long> key = {list.top, list.cursor, list.open_song, static_cast<long long>(list.rows.size()),
                                  list.order};
    const int end = std::min(static_cast<int>(list.rows.size()), list.top + LIST_PAGE_ROWS);
    for (int r = list.top; r < end; ++r) {
        const list_row& row = list.rows[static_cast<size_t>(r)];
        const int c = row_chart(list, row);
        key.insert(key.end(), {row.song, row.chart_pos, c, c < 0 ? 0 : list.scores[static_cast<size_t>(c)].lamp});
    }
    return key;
}

// Rows are blitted whole; only the room below the last one and the scroll
// bar's column are filled, which keeps a scrolling frame near a bare one.
void draw_rows(SDL_Surface* s, const select_list& list, select_memo& memo) {
    const int end = std::min(static_cast<int>(list.rows.size()), list.top + LIST_PAGE_ROWS);
    for (int r = list.top; r < end; ++r) draw_row(s, list, memo, r, LIST_Y + (r - list.top) * ROW_H);
    const int below = LIST_Y + (end - list.top) * ROW_H;
    // With a full page the height comes to 0 and nothing is filled. With no rows, below is LIST_Y
    // and the whole area is cleared for the message.
    fill(s, LIST_X, below, LIST_W, LIST_Y + LIST_PAGE_ROWS * ROW_H - below, BACKGROUND);
    fill(s, LIST_X + LIST_W, LIST_Y, PANEL_X - LIST_X - LIST_W - 4, LIST_PAGE_ROWS * ROW_H, BACKGROUND);
    if (list.rows.empty()) draw_text_line(s, "No chart matches", LIST_X + 14, LIST_Y + 6, look(18, DIM));
    // Where the page is in the whole list.
    const auto n = static_cast<int>(list.rows.size());
    if (n > LIST_PAGE_ROWS) {
        const int h = LIST_PAGE_ROWS * ROW_H;
        // The bar is to its track as the page is to the list, but at least 8 pixels high so that a
        // long list leaves it visible. With 64 rows it is 480 * 16 / 64 = 120 pixels.
        const int bar = std::max(8, h * LIST_PAGE_ROWS / n);
        // top runs from 0 to n - 16, and the bar over the track less its own height. With 64 rows
        // and top at 48, at is (480 - 120) * 48 / 48 = 360, so the bar ends exactly at the bottom.
        const int at = static_cast<int>(static_cast<long long>(h - bar) * list.top / (n - LIST_PAGE_ROWS));
        fill(s, LIST_X + LIST_W + 4, LIST_Y + at, 4, bar, 0x6070a0);
    }
}

// Without a picture the box shows the title in large type on a tinted ground,
// never an empty black box.
void draw_title_card(SDL_Surface* s, const chart_row& chart) {
    fill(s, PANEL_X, LIST_Y, PICTURE_W, PICTURE_H, TITLE_CARD);
    fill(s, PANEL_X, LIST_Y + PICTURE_H - 4, PICTURE_W, 4, difficulty_colour(chart_difficulty(chart)));
    const int cx = PANEL_X + PICTURE_W / 2;
    draw_text_line(s, fit_title(chart.title, 30, PICTURE_W - 20), cx, LIST_Y + 28, look(30, 0xffffff, TEXT_CENTRE));
    draw_text_line(s, chart.artist, cx, LIST_Y + 72, look(16, 0xc0c8e0, TEXT_CENTRE), PICTURE_W - 20);
}

void draw_picture(SDL_Surface* s, SDL_Surface* picture, bool pending, const select_list& list) {
    fill(s, PANEL_X, LIST_Y, PICTURE_W, PICTURE_H, 0x000000);
    if (!picture) {
        // A picture on its way gets the card's ground alone, so that a title
        // does not flash up for the few milliseconds it takes.
        const int c = selected_chart(list);
        if (c >= 0 && pending) fill(s, PANEL_X, LIST_Y, PICTURE_W, PICTURE_H, TITLE_CARD);
        else if (c >= 0) draw_title_card(s, list.charts[static_cast<size_t>(c)]);
        return;
    }
    SDL_Rect at{static_cast<Sint16>(PANEL_X + (PICTURE_W - picture->w) / 2),
                static_cast<Sint16>(LIST_Y + (PICTURE_H - picture->h) / 2), 0, 0};
    SDL_BlitSurface(picture, nullptr, s, &at);
}

std::vector<long long> panel_key(const select_list& list) {
    const int c = selected_chart(list);
    if (c < 0) return {-1};
    const chart_score& score = list.scores[static_cast<size_t>(c)];
    return {c, score.best_score, score.max_score, score.lamp, score.play_count, score.best_ex_score, score.lowest_bp};
}

// Nine fields of 20 rows each end where the scroll settings' lines begin (468).
constexpr int DETAILS_Y = LIST_Y + PICTURE_H + 10, DETAILS_H = 28 + 22 + 22 + 30 + 9 * 20;
// The song's folder sits at the panel's foot, under the scroll settings' lines.
constexpr int FOLDER_Y = 522, FOLDER_H = 20;

constexpr int FIELDS_Y = DETAILS_Y + 28 + 22 + 22 + 30, FIELD_H = 20, VALUE_X = PANEL_X + 80;
static_assert(DETAILS_Y + DETAILS_H <= 468, "the panel's fields stay above the scroll settings' lines");
constexpr std::array<const char*, 9> FIELD_NAMES = {"LEVEL", "NOTES", "BPM", "LENGTH", "BEST", "EX SCORE",
                                                    "BP", "LAMP", "PLAYS"};
static_assert(FIELD_NAMES.size() == 9);

// The genre's numbers of a standing: the best EX score with its DJ level and
// ratio, and the lowest BP (each from its own play).
std::string ex_score_text(const chart_score& score) {
    if (score.play_count == 0) return "-------";
    const double ratio = score.max_ex_score > 0 ? 100.0 * score.best_ex_score / score.max_ex_score : 0.0;
    return format("%d  %s  %.1f%%", score.best_ex_score, dj_level(score.best_ex_score, score.max_ex_score), ratio);
}

std::string bp_text(const chart_score& score) {
    return score.play_count == 0 || score.lowest_bp < 0 ? std::string("-") : format("%d", score.lowest_bp);
}

// The level field: the difficulty's name, the level and the key layout.
std::string level_text(const chart_row& chart) {
    const std::string name = difficulty_label(chart);
    return (name.empty() ? "" : name + " ") + format("%d  %s", chart.playlevel, chart.layout.c_str());
}

// The song's folder under the library, below the fields: packs holding the
// same song twice are told apart by it.
void draw_song_folder(SDL_Surface* s, const chart_row& chart) {
    draw_text_line(s, chart.folder.empty() ? "/" : chart.folder, PANEL_X + PANEL_W, FOLDER_Y,
                   look(14, 0x80c0e0, TEXT_RIGHT), PANEL_W);
}

// The panel's texts for the selected chart. The field names stay on screen
// while a chart is selected, so moving through the list draws the values alone.
void draw_panel(SDL_Surface* s, const select_list& list, select_memo& memo) {
    const int c = selected_chart(list);
    fill(s, PANEL_X, FOLDER_Y, 800 - PANEL_X, FOLDER_H, BACKGROUND);
    if (c < 0 || !memo.field_names) {
        fill(s, PANEL_X, DETAILS_Y, 800 - PANEL_X, DETAILS_H, BACKGROUND);
        memo.field_names = false;
    } else {
        fill(s, PANEL_X, DETAILS_Y, 800 - PANEL_X, FIELDS_Y - DETAILS_Y, BACKGROUND);
        fill(s, VALUE_X, FIELDS_Y, 800 - VALUE_X, DETAILS_Y + DETAILS_H - FIELDS_Y, BACKGROUND);
    }
    if (c < 0) return;
    const chart_row& chart = list.charts[static_cast<size_t>(c)];
    const chart_score& score = list.scores[static_cast<size_t>(c)];
    int y = DETAILS_Y;
    draw_text_line(s, fit_title(chart.title, 22, PANEL_W), PANEL_X, y, look(22)), y += 28;
    draw_text_line(s, chart.subtitle, PANEL_X, y, look(16, DIM), PANEL_W), y += 22;
    draw_text_line(s, chart.artist, PANEL_X, y, look(16), PANEL_W), y += 22;
    // In a table's level the table's comment takes the genre's line; a chart
    // the library lacks says so.
    const std::string comment =
        static_cast<size_t>(c) < list.comments.size() ? list.comments[static_cast<size_t>(c)] : std::string();
    if (chart_is_missing(list, c))
        draw_text_line(s, comment.empty() ? "NOT IN THE LIBRARY" : "NOT IN THE LIBRARY  " + comment, PANEL_X, y,
                       look(16, 0xff9060), PANEL_W);
    else
        draw_text_line(s, comment.empty() ? chart.genre : comment, PANEL_X, y, look(16, DIM), PANEL_W);
    struct field { std::string value; int colour; };
    const std::array<field, 9> fields = {{
        {level_text(chart), difficulty_colour(chart_difficulty(chart))},
        {format("%d", chart.notes), 0xffffff},
        {bpm_text(chart), 0xffffff},
        {length_text(chart.length_ms), 0xffffff},
        {score.play_count ? format("%07d  %.1f%%", score.best_score,
                                   score.max_score > 0 ? 100.0 * score.best_score / score.max_score : 0.0)
                          : std::string("-------"), 0xffffff},
        {ex_score_text(score), 0xffffff},
        {bp_text(score), 0xffffff},
        {LAMP_NAMES[score.lamp], lamp_colour(score.lamp)},
        {format("%d", score.play_count), 0xffffff},
    }};
    for (size_t i = 0; i < fields.size(); ++i) {
        const int fy = FIELDS_Y + static_cast<int>(i) * FIELD_H;
        if (!memo.field_names) draw_text_line(s, FIELD_NAMES[i], PANEL_X, fy, look(16, DIM));
        draw_text_line(s, fields[i].value, PANEL_X + PANEL_W, fy, look(16, fields[i].colour, TEXT_RIGHT),
                       PANEL_W - 80);
    }
    if (!chart_is_missing(list, c)) draw_song_folder(s, chart);  // a table's entry is in no folder
    memo.field_names = true;
}

void draw_footer(SDL_Surface* s, const select_view& view) {
    fill(s, 0, 548, 800, 52, 0x202838);
    if (!view.message.empty()) {
        draw_text_line(s, view.message, 12, 556, look(16, 0xff7070), 776);
    } else {
        draw_text_line(s, "Enter play  F2 autoplay  F10 replay  F5 gauge  Left/Right difficulty  F6/F7 duration  F8/F9 cover  Backspace close  type to filter  Esc quit",
                       12, 556, look(14, DIM), 776);
    }
    draw_text_line(s, view.root, 12, 578, look(14, 0x707070), 776);
}

}  // namespace

int lamp_colour(int lamp) { return lamp_colours[static_cast<size_t>(std::clamp(lamp, 0, NUM_LAMPS - 1))]; }

void draw_select_screen(SDL_Surface* s, const select_list& list, select_view& view) {
    select_memo& memo = view.memo;
    if (!memo.valid) {
        fill(s, 0, 0, 800, 600, BACKGROUND);
        memo.field_names = false;
    }
    if (std::string key = header_key(list, view); !memo.valid || key != memo.header) {
        draw_header(s, list, view);
        memo.header = std::move(key);
    }
    if (std::vector<long long> key = rows_key(list); !memo.valid || key != memo.rows) {
        draw_rows(s, list, memo);
        memo.rows = std::move(key);
    }
    const int picture_chart = view.picture ? -1 : selected_chart(list);
    const bool pending = !view.picture && view.picture_pending;
    if (!memo.valid || view.picture != memo.picture || picture_chart != memo.picture_chart ||
        pending != memo.picture_pending) {
        draw_picture(s, view.picture, pending, list);
        memo.picture = view.picture;
        memo.picture_chart = picture_chart;
        memo.picture_pending = pending;
    }
    if (std::vector<long long> key = panel_key(list); !memo.valid || key != memo.panel) {
        draw_panel(s, list, memo);
        memo.panel = std::move(key);
    }
    if (std::string key = view.message + "\n" + view.root; !memo.valid || key != memo.footer) {
        draw_footer(s, view);
        memo.footer = std::move(key);
    }
    memo.valid = true;
}

// Draws everything anew on each call and keeps no memo, so it can be called with any progress in
// any order.
void draw_scan_screen(SDL_Surface* s, const std::string& root, size_t count, size_t total, const std::string& folder) {
    fill(s, 0, 0, 800, 600, BACKGROUND);
    draw_text_line(s, "SCANNING THE LIBRARY", 400, 220, look(28, 0xffffff, TEXT_CENTRE));
    draw_text_line(s, root, 400, 262, look(16, DIM, TEXT_CENTRE), 760);
    fill(s, 100, 300, 600, 16, 0x303040);
    // A total of 0 leaves the bar empty and avoids the division. The count is capped at the total
    // to keep the bar in its track, and multiplying first keeps the fraction: 150 of 400 gives 600
    // * 150 / 400 = 225 pixels.
    if (total > 0) fill(s, 100, 300, static_cast<int>(600 * std::min(count, total) / total), 16, 0x6080ff);
    draw_text_line(s, format("%zu / %zu", count, total), 400, 326, look(16, 0xffffff, TEXT_CENTRE));
    draw_text_line(s, folder, 400, 350, look(14, DIM, TEXT_CENTRE), 760);
}
