// The difficulty tables in the song select: building each level's list of
// charts, the keys of the levels' place, and its drawing (a row per level
// with its lamp bar and "cleared/total", the open level's counts beside).
#include "screens/select_tables.h"

#include <algorithm>

#include "gfx/text.h"
#include "gfx/video.h"
#include "library/library.h"
#include "platform/errors.h"
#include "text/strings.h"

namespace {

// The list starts 12 pixels below the 44 pixel header. Rows are filled 2 pixels short of ROW_H,
// which leaves a gap between them.
constexpr int LIST_X = 12, LIST_W = 448, LIST_Y = 56, ROW_H = 30;
constexpr int PANEL_X = 480, PANEL_W = 308;
constexpr int BAR_X = 170, BAR_W = 180, BAR_H = 12;
constexpr int BACKGROUND = 0x101018, ROW_SELECTED = 0x304878, DIM = 0xa0a0a0;
// The part of a level's bar for charts the library lacks.
constexpr int MISSING_BAR = 0x202028;

// Negative sizes become 0 before the cast, as -1 in a Uint16 would be 65535 and fill far across
// the window.
void fill(SDL_Surface* s, int x, int y, int w, int h, int colour) {
    SDL_Rect r{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(std::max(0, w)),
               static_cast<Uint16>(std::max(0, h))};
    SDL_FillRect(s, &r, map(colour));
}

text_look look(int height, int colour = 0xffffff, text_anchor anchor = TEXT_LEFT) {
    return {height, anchor, colour, colour};
}

// b.table must be a valid index, which apply_table_key checks before it enters the levels. The
// reference lasts as long as b.tables is not changed.
const table_view& open_table(const table_browser& b) { return b.tables[static_cast<size_t>(b.table)]; }

int level_count(const table_browser& b) { return static_cast<int>(open_table(b).standing.levels.size()); }

// Brings the cursor into range first, then moves top just enough to show it, then keeps top from
// leaving blank rows at the end. If a page held 10 rows, a cursor at 12 with top 0 would move top
// to 3. An empty table gives 0 for both.
void clamp_level_cursor(table_browser& b) {
    const int n = level_count(b);
    b.cursor = n == 0 ? 0 : std::clamp(b.cursor, 0, n - 1);
    if (b.cursor < b.top) b.top = b.cursor;
    if (b.cursor >= b.top + LIST_PAGE_ROWS) b.top = b.cursor - LIST_PAGE_ROWS + 1;
    b.top = std::clamp(b.top, 0, std::max(0, n - LIST_PAGE_ROWS));
}

// A chart the table lists that the library lacks, as a row the list can show.
chart_row missing_row(const tables::table_entry& e) {
    chart_row r;
    // An entry without a title shows its hash in brackets, sha256 before md5, so the row can still
    // be told apart.
    r.title = e.title.empty() ? "(" + (e.sha256.empty() ? e.md5 : e.sha256) + ")" : e.title;
    r.artist = e.artist;
    r.subtitle = e.url;  // where to find it, shown as text under the title on the panel
    r.sha256 = e.sha256;
    r.md5 = e.md5;
    return r;
}

// The open level's charts in the table's order: every library chart each
// entry stands for, or the entry itself, greyed, when there is none.
void build_level_charts(table_browser& b, const select_list& library) {
    // Rows, missing marks, comments and library_chart grow together, one element each per row, so
    // one index fits all four. An entry matching two library charts gives two rows with the same
    // comment; one without a match gives a single row with library_chart -1.
    const table_view& t = open_table(b);
    const tables::level_summary& level = t.standing.levels[static_cast<size_t>(b.level)];
    std::vector<chart_row> rows;
    std::vector<char> missing;
    std::vector<std::string> comments;
    b.library_chart.clear();
    for (int e : level.entries) {
        const tables::table_entry& entry = t.table.entries[static_cast<size_t>(e)];
        const std::vector<int>& matches = t.standing.matches[static_cast<size_t>(e)];
        for (int c : matches) {
            // A copy of the library's row: the level has a list of its own, and library_chart
            // leads back to the original.
            rows.push_back(library.charts[static_cast<size_t>(c)]);
            missing.push_back(0);
            comments.push_back(entry.comment);
            b.library_chart.push_back(c);
        }
        if (matches.empty()) {
            rows.push_back(missing_row(entry));
            missing.push_back(1);
            comments.push_back(entry.comment);
            b.library_chart.push_back(-1);
        }
    }
    build_chart_list(b.charts, std::move(rows), library.scores);
    b.charts.missing = std::move(missing);
    b.charts.comments = std::move(comments);
    // The view is reused for each level, so what it drew and said for the last one is dropped.
    b.view.memo = {};
    b.view.message.clear();
    b.view.title = level_label(t.table, level.level);
    // The level and the table's name stand where the library's view has its folder.
    b.view.root = b.view.title + "  " + t.table.name;
}

// Counts every table anew from b.index and b.lamp_of_chart, so both must be up to date before the
// call.
void stand_all(table_browser& b) {
    for (table_view& t : b.tables)
        t.standing = tables::stand_table(t.table.levels, t.table.entries, b.index, b.lamp_of_chart);
}

// The moves may put the cursor out of range; the clamp after the switch brings it back. Cases that
// leave this place return before it.
select_outcome level_key(table_browser& b, select_list& library, const select_key& key) {
    switch (key.command) {
    case CMD_UP: --b.cursor; break;
    case CMD_DOWN: ++b.cursor; break;
    // Cursor and top move together, so the cursor keeps its row on screen until the clamp meets an
    // end of the list.
    case CMD_PAGE_UP: b.cursor -= LIST_PAGE_ROWS, b.top -= LIST_PAGE_ROWS; break;
    case CMD_PAGE_DOWN: b.cursor += LIST_PAGE_ROWS, b.top += LIST_PAGE_ROWS; break;
    case CMD_HOME: b.cursor = 0; break;
    // With no levels this gives -1, which the clamp turns into 0.
    case CMD_END: b.cursor = level_count(b) - 1; break;
    case CMD_BACK:
    case CMD_ESCAPE:  // as it closes an open folder
        b.place = PLACE_LIBRARY;
        b.drawn.clear();
        return SELECT_STAY;
    case CMD_ENTER:
        if (level_count(b) == 0) break;
        // Set before the build, which reads b.level to know what to list.
        b.level = b.cursor;
        build_level_charts(b, library);
        b.place = PLACE_CHARTS;
        return SELECT_STAY;
    default: break;
    }
    clamp_level_cursor(b);
    return SELECT_STAY;
}

select_outcome chart_key(table_browser& b, select_list& library, const select_key& key, std::string& message) {
    const bool back = key.command == CMD_BACK || key.command == CMD_ESCAPE;
    // Back leaves the level only when no filter is set; with one, the key goes on to the list like
    // any other.
    if (back && b.charts.filter.empty()) {
        b.place = PLACE_LEVELS;
        b.drawn.clear();
        return SELECT_STAY;
    }
    const int c = selected_chart(b.charts);
    // A row the library lacks has no file to play, so both play keys stop here with a message
    // instead of reaching the list.
    if ((key.command == CMD_ENTER || key.command == CMD_AUTOPLAY) && chart_is_missing(b.charts, c)) {
        message = "\"" + b.charts.charts[static_cast<size_t>(c)].title + "\" is not in the library";
        return SELECT_STAY;
    }
    (void)library;
    return apply_select_key(b.charts, key);
}

////////////////////////////////////////////////////////////////////////////////
// Drawing the levels

// The bar of a level's lamps: the best first, then the unplayed, then the
// charts the library lacks, each as wide as its share.
void draw_lamp_bar(SDL_Surface* s, const tables::level_summary& level, int x, int y) {
    // The whole bar gets the missing colour first; the lamps are painted over it from the left,
    // and what they don't cover stands for the charts not in the library.
    fill(s, x, y, BAR_W, BAR_H, MISSING_BAR);
    // Avoids dividing by zero below.
    if (level.total == 0) return;
    int at = 0, counted = 0;
    for (int lamp = static_cast<int>(tables::LAMP_COUNT) - 1; lamp >= 0; --lamp) {
        counted += level.lamps[static_cast<size_t>(lamp)];
        // Each edge comes from the running count, not from a width per lamp, so rounding does not
        // add up. With 7 charts and one on each of three lamps the edges are 25, 51 and 77, where
        // three widths of 25 would end at 75; a count of all 7 gives exactly 180.
        const int end = BAR_W * counted / level.total;
        fill(s, x + at, y, end - at, BAR_H, lamp_colour(lamp));
        at = end;
    }
}

void draw_level_row(SDL_Surface* s, const table_view& t, int l, int y, bool selected) {
    const tables::level_summary& level = t.standing.levels[static_cast<size_t>(l)];
    fill(s, LIST_X, y, LIST_W, ROW_H - 2, selected ? ROW_SELECTED : BACKGROUND);
    // The label starts at x 22 and may take 142 pixels, so it ends 6 short of the bar.
    draw_text_line(s, level_label(t.table, level.level), LIST_X + 10, y + 5, look(18), BAR_X - LIST_X - 16);
    // Centred in the filled height: (28 - 12) / 2 puts the bar 8 pixels down.
    draw_lamp_bar(s, level, BAR_X, y + (ROW_H - 2 - BAR_H) / 2);
    draw_text_line(s, format("%d/%d", level.cleared, level.total), LIST_X + LIST_W - 6, y + 6,
                   look(16, 0xffe080, TEXT_RIGHT));
}

void draw_level_panel(SDL_Surface* s, const table_view& t, int l) {
    // Wiped out to the window's right edge and before the check, so an empty table shows a blank
    // panel and not an old one.
    fill(s, PANEL_X, LIST_Y, 800 - PANEL_X, 480, BACKGROUND);
    if (l < 0 || static_cast<size_t>(l) >= t.standing.levels.size()) return;
    const tables::level_summary& level = t.standing.levels[static_cast<size_t>(l)];
    int y = LIST_Y;
    draw_text_line(s, level_label(t.table, level.level), PANEL_X, y, look(22), PANEL_W), y += 30;
    draw_text_line(s, format("%d charts, %d cleared", level.total, level.cleared), PANEL_X, y, look(16, DIM),
                   PANEL_W), y += 30;
    // Best lamp first, the same order and colours as the bar. y carries on past the loop to place
    // the line for missing charts below.
    for (int lamp = static_cast<int>(tables::LAMP_COUNT) - 1; lamp >= 0; --lamp, y += 24) {
        draw_text_line(s, LAMP_NAMES[lamp], PANEL_X, y, look(16, lamp_colour(lamp)));
        draw_text_line(s, format("%d", level.lamps[static_cast<size_t>(lamp)]), PANEL_X + PANEL_W, y,
                       look(16, 0xffffff, TEXT_RIGHT));
    }
    draw_text_line(s, "NOT IN THE LIBRARY", PANEL_X, y, look(16, DIM));
    draw_text_line(s, format("%d", level.missing), PANEL_X + PANEL_W, y, look(16, 0xffffff, TEXT_RIGHT));
}

void draw_levels(SDL_Surface* s, table_browser& b) {
    const table_view& t = open_table(b);
    // Table, cursor and top decide what the page shows, so an equal key means nothing to draw.
    // Clearing b.drawn forces a draw, as an empty key equals no real one. Something new that can
    // change on the page must join this key.
    std::vector<long long> key = {b.table, b.cursor, b.top};
    if (key == b.drawn) return;
    b.drawn = std::move(key);
    fill(s, 0, 0, 800, 600, BACKGROUND);
    fill(s, 0, 0, 800, 44, 0x202838);
    draw_text_line(s, table_head_label(t.table), 12, 10, look(24), 560);
    draw_text_line(s, format("%d levels", level_count(b)), 788, 14, look(16, DIM, TEXT_RIGHT));
    // The last page may be short, so the end stops at the level count.
    const int end = std::min(level_count(b), b.top + LIST_PAGE_ROWS);
    for (int l = b.top; l < end; ++l) draw_level_row(s, t, l, LIST_Y + (l - b.top) * ROW_H, l == b.cursor);
    if (level_count(b) == 0) draw_text_line(s, "No level", LIST_X + 14, LIST_Y + 6, look(18, DIM));
    draw_level_panel(s, t, b.cursor);
    fill(s, 0, 548, 800, 52, 0x202838);
    draw_text_line(s, "Enter open  Backspace or Esc back", 12, 556, look(14, DIM), 776);
    draw_text_line(s, t.table.source, 12, 578, look(14, 0x707070), 776);
}

}  // namespace

// Symbol "A" and name "Basic" give "A Basic"; without a symbol the name stands alone, with no
// leading space.
std::string table_head_label(const tables::stored_table& t) {
    return t.symbol.empty() ? t.name : t.symbol + " " + t.name;
}

// No space between: symbol "A" and level "3" give "A3".
std::string level_label(const tables::stored_table& t, const std::string& level) { return t.symbol + level; }

// Starts the browser afresh and takes over the stored tables. The index and the lamps are made
// before stand_all, which counts from them, and the list heads are set in the same order as
// b.tables.
void load_table_browser(table_browser& b, select_list& library, std::vector<tables::stored_table> stored) {
    b = {};
    b.index = tables::index_charts(library.charts);
    b.lamp_of_chart.reserve(library.scores.size());
    // Indexed like library.scores, so a chart's number finds its lamp here too.
    for (const chart_score& s : library.scores) b.lamp_of_chart.push_back(s.lamp);
    std::vector<std::string> heads;
    for (tables::stored_table& t : stored) {
        // Taken before the next line moves the table away. The standing stays empty until
        // stand_all.
        heads.push_back(table_head_label(t));
        b.tables.push_back({std::move(t), {}});
    }
    stand_all(b);
    set_select_heads(library, std::move(heads));
}

// The library's list also answers for the place of the levels, which has no chart list of its own.
select_list& active_list(table_browser& b, select_list& library) {
    return b.place == PLACE_CHARTS ? b.charts : library;
}

select_view& active_view(table_browser& b, select_view& library_view) {
    return b.place == PLACE_CHARTS ? b.view : library_view;
}

// Sends the key to the place that is open. In the library, a table's head being opened is handled
// here by moving to its levels, and other outcomes go back to the caller.
select_outcome apply_table_key(table_browser& b, select_list& library, const select_key& key, std::string& message) {
    switch (b.place) {
    case PLACE_LIBRARY: {
        const select_outcome outcome = apply_select_key(library, key);
        if (outcome != SELECT_OPEN_HEAD) return outcome;
        const int head = selected_head(library);
        // The head's number is used as an index into b.tables, so one outside it is ignored.
        if (head < 0 || static_cast<size_t>(head) >= b.tables.size()) return SELECT_STAY;
        b.table = head;
        b.cursor = b.top = 0;
        b.place = PLACE_LEVELS;
        b.drawn.clear();
        return SELECT_STAY;
    }
    case PLACE_LEVELS: return level_key(b, library, key);
    case PLACE_CHARTS: return chart_key(b, library, key, message);
    }
    return SELECT_STAY;
}

// chart counts in the active list, which inside a level is not the library's. The sha256 links the
// two: every library row with the same hash gets the score, then the lamps are copied and all
// tables counted again, in that order.
void table_chart_played(table_browser& b, select_list& library, int chart, const chart_score& score) {
    const select_list& active = active_list(b, library);
    if (chart < 0 || static_cast<size_t>(chart) >= active.charts.size()) return;
    const std::string sha256 = active.charts[static_cast<size_t>(chart)].sha256;
    if (b.place == PLACE_CHARTS) update_chart_score(b.charts, chart, score);
    // Every row of that chart in the library's list, and its lamp in the tables.
    for (size_t c = 0; c < library.charts.size(); ++c) {
        if (library.charts[c].sha256 != sha256) continue;
        if (b.place != PLACE_CHARTS && static_cast<int>(c) == chart) continue;  // updated by the caller
        update_chart_score(library, static_cast<int>(c), score);
    }
    // Copied for all charts, which also picks up the row the caller updated. Both sizes bound the
    // loop, should the two differ in length.
    for (size_t c = 0; c < library.scores.size() && c < b.lamp_of_chart.size(); ++c)
        b.lamp_of_chart[c] = library.scores[c].lamp;
    stand_all(b);
}

// The places share one window, and each remembers what it drew. On a change of place those
// memories no longer match the window, so they are dropped and the new place is drawn whole.
void draw_table_place(SDL_Surface* surface, table_browser& b, select_list& library, select_view& library_view) {
    // Another place drew over the whole window since this one was drawn.
    if (b.place != b.drawn_place) {
        forget_table_drawing(b, library_view);
        b.drawn_place = b.place;
    }
    switch (b.place) {
    case PLACE_LIBRARY: draw_select_screen(surface, library, library_view); break;
    case PLACE_LEVELS: draw_levels(surface, b); break;
    case PLACE_CHARTS: draw_select_screen(surface, b.charts, b.view); break;
    }
}

// Covers all three places: the library's list, the open level's charts and the levels.
void forget_table_drawing(table_browser& b, select_view& library_view) {
    library_view.memo = {};
    b.view.memo = {};
    b.drawn.clear();
}

// Without a data folder the result is empty and silent; when the database does not open it is
// empty with a warning. Either way the select goes on without tables.
std::vector<tables::stored_table> load_stored_tables() {
    const std::optional<std::string> folder = data_folder_path();
    if (!folder) return {};
    if (tables::open_tables_db(*folder) != DB_OPENED) {
        warn("%s: no tables are shown", tables::tables_db.error.c_str());
        return {};
    }
    std::vector<tables::stored_table> stored = tables::list_tables(true);
    // The tables are already held in stored, so the database need not stay open while they are
    // shown.
    tables::close_tables_db();
    return stored;
}
