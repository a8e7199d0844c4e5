// The song select's list: folders and their charts in difficulty order, the
// orders of F1, the filter and the keys, as scripted key sequences against a
// small library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/select_list.h"

namespace {

chart_row chart(const std::string& folder, const std::string& file, const std::string& title, int difficulty,
                int level, const std::string& artist = "someone") {
    chart_row r;
    r.root = "/lib";
    r.folder = folder;
    r.path = folder + "/" + file;
    r.sha256 = folder + "/" + file;  // one per chart is all the list needs
    r.title = title;
    r.artist = artist;
    r.difficulty = difficulty;
    r.playlevel = level;
    return r;
}

chart_score score(const std::string& sha, clear_lamp lamp, int64_t last) {
    chart_score s;
    s.sha256 = sha;
    s.lamp = lamp;
    s.play_count = 1;
    s.best_score = 1000;
    s.last_played = last;
    return s;
}

// Four songs: one of three charts listed out of difficulty order, one with a
// Japanese title, two single charts.
select_list library() {
    std::vector<chart_row> rows = {
        chart("alpha", "a_another.bme", "Alpha [ANOTHER]", 4, 11),
        chart("alpha", "a_normal.bme", "Alpha", 2, 5),
        chart("alpha", "a_hyper.bme", "Alpha [HYPER]", 3, 9),
        chart("bravo", "b.bms", "bravo", 0, 7, "Delta Crew"),
        chart("charlie", "c.bms", "Charlie", 2, 2),
        chart("kana", "k.bms", "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake", 1, 12),
    };
    std::vector<chart_score> scores = {
        score("charlie/c.bms", LAMP_FULL_COMBO, 300),
        score("bravo/b.bms", LAMP_FAILED, 100),
        score("alpha/a_hyper.bme", LAMP_CLEAR, 200),
    };
    select_list list;
    build_select_list(list, rows, scores);
    return list;
}

// The titles of the rows shown, a chart row marked with "  ".
std::vector<std::string> shown(const select_list& list) {
    std::vector<std::string> titles;
    for (const list_row& row : list.rows) {
        const song_folder& song = list.songs[static_cast<size_t>(row.song)];
        const int pos = row.chart_pos >= 0 ? row.chart_pos : song.chosen;
        const std::string& title = list.charts[static_cast<size_t>(song.charts[static_cast<size_t>(pos)])].title;
        titles.push_back(row.chart_pos >= 0 ? "  " + title : title);
    }
    return titles;
}

std::string selected_title(const select_list& list) {
    const int c = selected_chart(list);
    return c < 0 ? "" : list.charts[static_cast<size_t>(c)].title;
}

select_outcome press(select_list& list, SDLKey sym, int mod = 0) {
    return apply_select_key(list, select_key_for_keysym(sym, mod));
}

select_outcome type(select_list& list, const std::string& text) {
    select_outcome last = SELECT_STAY;
    for (char c : text) last = apply_select_key(list, {CMD_TYPE, c});
    return last;
}

}  // namespace

TEST(SelectList, FoldersInPathOrderWithChartsByDifficultyThenLevel) {
    select_list list = library();
    ASSERT_EQ(list.songs.size(), 4u);
    EXPECT_EQ(shown(list), (std::vector<std::string>{"Alpha", "bravo", "Charlie",
                                                     "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake"}));
    // Enter opens the folder of three charts, the easiest first; Down moves
    // through them and Enter on one plays it.
    EXPECT_EQ(press(list, SDLK_RETURN), SELECT_STAY);
    EXPECT_EQ(shown(list), (std::vector<std::string>{"Alpha", "  Alpha", "  Alpha [HYPER]", "  Alpha [ANOTHER]",
                                                     "bravo", "Charlie", "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake"}));
    EXPECT_EQ(list.cursor, 1);
    press(list, SDLK_DOWN);
    EXPECT_EQ(selected_title(list), "Alpha [HYPER]");
    EXPECT_EQ(press(list, SDLK_RETURN), SELECT_PLAY);
    // Backspace closes the folder; its row keeps the chart chosen inside it.
    press(list, SDLK_BACKSPACE);
    EXPECT_EQ(shown(list), (std::vector<std::string>{"Alpha [HYPER]", "bravo", "Charlie",
                                                     "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake"}));
    EXPECT_EQ(list.cursor, 0);
    // Left and Right step through the difficulties, wrapping around.
    press(list, SDLK_RIGHT);
    EXPECT_EQ(selected_title(list), "Alpha [ANOTHER]");
    press(list, SDLK_RIGHT);
    EXPECT_EQ(selected_title(list), "Alpha");
    press(list, SDLK_LEFT);
    EXPECT_EQ(selected_title(list), "Alpha [ANOTHER]");
    // A song of one chart plays at once.
    press(list, SDLK_DOWN);
    EXPECT_EQ(selected_title(list), "bravo");
    EXPECT_EQ(press(list, SDLK_RETURN), SELECT_PLAY);
    EXPECT_EQ(press(list, SDLK_F2), SELECT_AUTOPLAY);
}

TEST(SelectList, OrdersOfF1KeepTheCursorOnItsSong) {
    select_list list = library();
    press(list, SDLK_DOWN);  // bravo
    struct step { select_order order; std::vector<std::string> titles; };
    const std::vector<step> steps = {
        {ORDER_TITLE, {"Alpha", "bravo", "Charlie", "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake"}},
        // The highest level of each song: 11, 7, 2, 12; Alpha shows its chart of 11.
        {ORDER_LEVEL, {"Charlie", "bravo", "Alpha [ANOTHER]", "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake"}},
        // The best lamp, unplayed first: none, failed, clear (Alpha's HYPER), full combo.
        {ORDER_LAMP, {"\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake", "bravo", "Alpha [HYPER]", "Charlie"}},
        // Last played first, never played last.
        {ORDER_RECENT, {"Charlie", "Alpha [HYPER]", "bravo", "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake"}},
        // FOLDER leaves each song's chart as it was.
        {ORDER_FOLDER, {"Alpha [HYPER]", "bravo", "Charlie", "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake"}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(ORDER_NAMES[s.order]);
        press(list, SDLK_F1);
        EXPECT_EQ(list.order, s.order);
        EXPECT_EQ(shown(list), s.titles);
        EXPECT_EQ(selected_title(list), "bravo");
    }
}

TEST(SelectList, FilterByTitleOrArtistIgnoringCaseThenEscapeClearsItAndQuits) {
    select_list list = library();
    press(list, SDLK_END);
    EXPECT_EQ(type(list, "AL"), SELECT_STAY);
    EXPECT_EQ(shown(list), (std::vector<std::string>{"Alpha"}));
    EXPECT_EQ(selected_title(list), "Alpha");
    press(list, SDLK_BACKSPACE);  // "A": in Alpha, Charlie, Yoake and bravo's artist
    EXPECT_EQ(list.filter, "A");
    EXPECT_EQ(shown(list).size(), 4u);
    press(list, SDLK_BACKSPACE);
    type(list, "crew");  // bravo's artist
    EXPECT_EQ(shown(list), (std::vector<std::string>{"bravo"}));
    // A letter matching nothing empties the list; keys on it do nothing.
    type(list, "q");
    EXPECT_TRUE(list.rows.empty());
    EXPECT_EQ(selected_chart(list), -1);
    EXPECT_EQ(press(list, SDLK_RETURN), SELECT_STAY);
    EXPECT_EQ(press(list, SDLK_DOWN), SELECT_STAY);
    // v types with or without Shift, as every letter, digit and the space do.
    EXPECT_EQ(press(list, SDLK_v, KMOD_LSHIFT), SELECT_STAY);
    EXPECT_EQ(press(list, SDLK_v), SELECT_STAY);
    EXPECT_EQ(press(list, SDLK_7), SELECT_STAY);
    EXPECT_EQ(press(list, SDLK_SPACE), SELECT_STAY);
    EXPECT_EQ(list.filter, "crewqvv7 ");
    // UTF-8 titles match byte for byte.
    EXPECT_EQ(press(list, SDLK_ESCAPE), SELECT_STAY);
    EXPECT_EQ(list.filter, "");
    type(list, "\xe5\xa4\x9c");
    EXPECT_EQ(shown(list), (std::vector<std::string>{"\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake"}));
    press(list, SDLK_ESCAPE);
    EXPECT_EQ(shown(list).size(), 4u);
}

TEST(SelectList, PagesHomeEndAndScrolling) {
    std::vector<chart_row> rows;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "song" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        rows.push_back(chart(name, "x.bms", name, 0, i % 12));
    }
    select_list list;
    build_select_list(list, rows, {});
    press(list, SDLK_PAGEDOWN);
    EXPECT_EQ(list.cursor, LIST_PAGE_ROWS);
    EXPECT_EQ(list.top, LIST_PAGE_ROWS);
    press(list, SDLK_UP);
    EXPECT_EQ(list.cursor, LIST_PAGE_ROWS - 1);
    EXPECT_EQ(list.top, LIST_PAGE_ROWS - 1);
    press(list, SDLK_END);
    EXPECT_EQ(list.cursor, 39);
    EXPECT_EQ(list.top, 40 - LIST_PAGE_ROWS);
    press(list, SDLK_PAGEDOWN);
    EXPECT_EQ(list.cursor, 39);
    press(list, SDLK_HOME);
    EXPECT_EQ(list.cursor, 0);
    EXPECT_EQ(list.top, 0);
    press(list, SDLK_PAGEUP);
    EXPECT_EQ(list.cursor, 0);
    EXPECT_EQ(selected_title(list), "song00");
}

TEST(SelectList, GameKeysMoveAndPlay) {
    struct row { const char* what; int action, state; bool axis; select_command command; };
    const std::vector<row> rows = {
        {"scratch key down", 6, 1, false, CMD_DOWN},
        {"scratch key up", 6, 0, false, CMD_NONE},
        {"scratch axis up", 6, -1, true, CMD_UP},
        {"scratch axis down", 6, 1, true, CMD_DOWN},
        {"scratch axis centred", 6, 0, true, CMD_NONE},
        {"key 1 plays", 1, 1, false, CMD_ENTER},
        {"key 2 moves down", 2, 1, false, CMD_DOWN},
        {"key 3 moves up", 3, 1, false, CMD_UP},
        {"key 4 does nothing", 4, 1, false, CMD_NONE},
        {"unbound", -1, 1, false, CMD_NONE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(select_key_for_action(r.action, r.state, r.axis).command, r.command);
    }
}

TEST(SelectList, NewScoreReordersAndKeepsThePlayedChartSelected) {
    select_list list = library();
    press(list, SDLK_F1), press(list, SDLK_F1), press(list, SDLK_F1);  // LAMP
    ASSERT_EQ(list.order, ORDER_LAMP);
    type(list, "yoake");
    press(list, SDLK_ESCAPE);
    const int yoake = selected_chart(list);
    ASSERT_EQ(list.charts[static_cast<size_t>(yoake)].title, "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake");
    update_chart_score(list, yoake, score(list.charts[static_cast<size_t>(yoake)].sha256, LAMP_PERFECT, 400));
    EXPECT_EQ(shown(list).back(), "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake");
    EXPECT_EQ(selected_chart(list), yoake);
    EXPECT_EQ(list.cursor, 3);
}

TEST(SelectList, UpAndDownWrapAtBothEnds) {
    select_list list = library();
    press(list, SDLK_UP);
    EXPECT_EQ(list.cursor, 3);
    EXPECT_EQ(selected_title(list), "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 Yoake");
    press(list, SDLK_DOWN);
    EXPECT_EQ(list.cursor, 0);
    // An open folder's chart rows are part of the ring.
    press(list, SDLK_RETURN);
    press(list, SDLK_END);
    press(list, SDLK_DOWN);
    EXPECT_EQ(list.cursor, 0);
    EXPECT_EQ(list.top, 0);
    // An empty list stays empty.
    type(list, "qqq");
    EXPECT_EQ(press(list, SDLK_DOWN), SELECT_STAY);
    EXPECT_EQ(press(list, SDLK_UP), SELECT_STAY);
    EXPECT_EQ(list.cursor, 0);
}

TEST(SelectList, EscapeClearsTheFilterClosesTheFolderThenAsksBeforeQuitting) {
    select_list list = library();
    auto escape_at = [&](int64_t ms) { return apply_select_key(list, {CMD_ESCAPE, 0, ms}); };
    press(list, SDLK_RETURN);  // opens Alpha
    type(list, "al");
    EXPECT_EQ(escape_at(1000), SELECT_STAY);
    EXPECT_EQ(list.filter, "");
    EXPECT_EQ(list.open_song, 0);
    EXPECT_EQ(escape_at(1100), SELECT_STAY);
    EXPECT_EQ(list.open_song, -1);
    EXPECT_FALSE(quit_question_open(list, 1100));
    // The question, then a second press within 2 s.
    EXPECT_EQ(escape_at(1200), SELECT_STAY);
    EXPECT_TRUE(quit_question_open(list, 1200));
    EXPECT_EQ(escape_at(1200 + QUIT_CONFIRM_MS), SELECT_QUIT);
    // Too late: the question is asked again.
    select_list late = library();
    EXPECT_EQ(apply_select_key(late, {CMD_ESCAPE, 0, 0}), SELECT_STAY);
    EXPECT_FALSE(quit_question_open(late, QUIT_CONFIRM_MS + 1));
    EXPECT_EQ(apply_select_key(late, {CMD_ESCAPE, 0, QUIT_CONFIRM_MS + 1}), SELECT_STAY);
    EXPECT_EQ(apply_select_key(late, {CMD_ESCAPE, 0, QUIT_CONFIRM_MS + 2}), SELECT_QUIT);
    // Another key between the two presses withdraws the question.
    select_list moved = library();
    apply_select_key(moved, {CMD_ESCAPE, 0, 0});
    apply_select_key(moved, {CMD_DOWN});
    EXPECT_EQ(apply_select_key(moved, {CMD_ESCAPE, 0, 10}), SELECT_STAY);
    EXPECT_EQ(apply_select_key(moved, {CMD_ESCAPE, 0, 20}), SELECT_QUIT);
}

TEST(SelectList, RowsInAnOrderShowTheChartThatGivesItsValue) {
    select_list list = library();
    auto shown_levels = [&] {
        std::vector<int> levels;
        for (const list_row& row : list.rows) levels.push_back(list.charts[static_cast<size_t>(
            list.songs[static_cast<size_t>(row.song)].charts[static_cast<size_t>(list.songs[static_cast<size_t>(row.song)].chosen)])].playlevel);
        return levels;
    };
    auto shown_lamps = [&] {
        std::vector<int> lamps;
        for (const list_row& row : list.rows) {
            const song_folder& song = list.songs[static_cast<size_t>(row.song)];
            lamps.push_back(list.scores[static_cast<size_t>(song.charts[static_cast<size_t>(song.chosen)])].lamp);
        }
        return lamps;
    };
    set_select_order(list, ORDER_LEVEL);
    EXPECT_EQ(shown_levels(), (std::vector<int>{2, 7, 11, 12}));
    press(list, SDLK_END), press(list, SDLK_UP);
    EXPECT_EQ(selected_title(list), "Alpha [ANOTHER]");  // what Enter plays is what the row shows
    set_select_order(list, ORDER_LAMP);
    EXPECT_EQ(shown_lamps(), (std::vector<int>{LAMP_NO_PLAY, LAMP_FAILED, LAMP_CLEAR, LAMP_FULL_COMBO}));
    EXPECT_EQ(shown(list)[2], "Alpha [HYPER]");  // its cleared chart
    EXPECT_EQ(row_order_text(list, list.rows[0]), "");
    // RECENT shows the day of the last play, FOLDER the folder.
    set_select_order(list, ORDER_RECENT);
    EXPECT_EQ(shown(list)[1], "Alpha [HYPER]");
    EXPECT_EQ(row_order_text(list, list.rows[3]), "never");
    EXPECT_EQ(row_order_text(list, list.rows[0]).size(), 10u);  // YYYY-MM-DD
    set_select_order(list, ORDER_FOLDER);
    EXPECT_EQ(row_order_text(list, list.rows[1]), "bravo");
    press(list, SDLK_HOME), press(list, SDLK_RETURN);
    EXPECT_EQ(row_order_text(list, list.rows[1]), "");  // a chart row of the open folder
    // TITLE sorts by the first chart's title, and shows it.
    set_select_order(list, ORDER_TITLE);
    EXPECT_EQ(shown(list)[0], "Alpha");
    for (size_t i = 0; i < ORDER_NAMES.size(); ++i) EXPECT_EQ(order_named(ORDER_NAMES[i]), static_cast<select_order>(i));
    EXPECT_EQ(order_named("BOGUS"), ORDER_FOLDER);
}
