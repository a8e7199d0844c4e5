// The song select's list: folders from the library's rows, their orders, the
// filter, and the cursor moved by keys.
#include "screens/select_list.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "text/strings.h"

namespace {

////////////////////////////////////////////////////////////////////////////////
// Building

bool by_difficulty(const chart_row& a, const chart_row& b) {
    // Builds the song select's list as a chain of index vectors over two parallel arrays, the
    // charts and their scores. Charts are gathered into songs, the songs are put in order, the
    // filter picks those shown, and build_rows lays out headings, folders and the open folder's
    // charts as the rows the cursor walks. A change to one link must rebuild the links after it,
    // which refresh and set_filter do while trying to keep the cursor on its song. Keys are first
    // turned into commands; apply_select_key then carries them out and returns what the caller
    // should do next.
    return std::tie(a.difficulty, a.playlevel, a.path) < std::tie(b.difficulty, b.playlevel, b.path);
}

// Everything the filter searches in one lowered string, built once so that typing needs no case
// folding per song. The newline after each field keeps a typed filter from matching across the end
// of a title and the start of an artist.
std::string song_haystack(const select_list& list, const song_folder& song) {
    std::string text;
    for (int c : song.charts) {
        const chart_row& row = list.charts[static_cast<size_t>(c)];
        text += row.title;
        text += '\n';
        text += row.artist;
        text += '\n';
    }
    return lowered_ascii(std::move(text));
}

// One folder per chart, in the order of the charts.
std::vector<song_folder> single_charts(const select_list& list) {
    std::vector<song_folder> songs(list.charts.size());
    for (size_t i = 0; i < songs.size(); ++i) {
        // Each song here has exactly one chart, so song index and chart index are the same, and
        // folder order is the order the charts came in.
        songs[i].charts = {static_cast<int>(i)};
        songs[i].haystack = song_haystack(list, songs[i]);
    }
    return songs;
}

// Folders in the order of their root and path, which the library lists charts by.
std::vector<song_folder> group_songs(const select_list& list) {
    // The map sorts by root, then folder, and brings charts of one folder together even when they
    // are not adjacent in the input. The positions it holds are indices into list.charts, which
    // must not be reordered afterwards.
    std::map<std::pair<std::string, std::string>, std::vector<int>> folders;
    for (size_t i = 0; i < list.charts.size(); ++i)
        folders[{list.charts[i].root, list.charts[i].folder}].push_back(static_cast<int>(i));
    std::vector<song_folder> songs;
    songs.reserve(folders.size());
    for (auto& [key, charts] : folders) {
        // This sort fixes what a chart position means everywhere else: 0 is the easiest chart and
        // the last is the hardest. chosen and the chart rows count in this order.
        std::stable_sort(charts.begin(), charts.end(), [&](int a, int b) {
            return by_difficulty(list.charts[static_cast<size_t>(a)], list.charts[static_cast<size_t>(b)]);
        });
        song_folder song;
        song.charts = std::move(charts);
        songs.push_back(std::move(song));
    }
    // The haystack is built from song.charts, so it has to wait until the charts have been moved
    // in.
    for (song_folder& song : songs) song.haystack = song_haystack(list, song);
    return songs;
}

////////////////////////////////////////////////////////////////////////////////
// Order and filter

const chart_row& first_chart(const select_list& list, const song_folder& song) {
    // front() needs at least one chart; both builders create a song only around a chart, so no
    // song is empty.
    return list.charts[static_cast<size_t>(song.charts.front())];
}

std::vector<int> ordered_songs(const select_list& list) {
    std::vector<int> songs(list.songs.size());
    std::iota(songs.begin(), songs.end(), 0);
    // Sorts by a key worked out once per song instead of in each comparison. The song's index is
    // the second half of the pair, so equal keys fall back to folder order: levels 7, 3, 7 become
    // (7,0), (3,1), (7,2) and sort to songs 1, 0, 2.
    auto key_sort = [&](auto key) {
        std::vector<std::pair<decltype(key(0)), int>> keyed;
        keyed.reserve(songs.size());
        for (int s : songs) keyed.push_back({key(s), s});
        std::sort(keyed.begin(), keyed.end());
        for (size_t i = 0; i < keyed.size(); ++i) songs[i] = keyed[i].second;
    };
    const auto song = [&](int s) -> const song_folder& { return list.songs[static_cast<size_t>(s)]; };
    switch (list.order) {
    case ORDER_FOLDER: break;  // the folders are built in this order
    case ORDER_TITLE: {
        std::vector<std::string> lowered(list.songs.size());
        for (size_t s = 0; s < lowered.size(); ++s) lowered[s] = lowered_ascii(first_chart(list, list.songs[s]).title);
        key_sort([&](int s) { return lowered[static_cast<size_t>(s)]; });
        break;
    }
    // Levels and lamps sort upwards, so the song whose best is lowest comes first.
    case ORDER_LEVEL: key_sort([&](int s) { return song_best_level(list, song(s)); }); break;
    case ORDER_LAMP: key_sort([&](int s) { return song_best_lamp(list, song(s)); }); break;
    // Negating the time puts the latest play first; songs never played have 0 and end up last.
    case ORDER_RECENT: key_sort([&](int s) { return -song_last_played(list, song(s)); }); break;
    }
    return songs;
}

// Songs of from that pass the filter.
std::vector<int> filtered(const select_list& list, const std::vector<int>& from) {
    if (list.filter.empty()) return from;
    const std::string lowered = lowered_ascii(list.filter);
    std::vector<int> songs;
    for (int s : from)
        if (song_matches(list.songs[static_cast<size_t>(s)], lowered)) songs.push_back(s);
    return songs;
}

////////////////////////////////////////////////////////////////////////////////
// Rows and cursor

void build_rows(select_list& list) {
    // A row is a pair: {-1, h} is heading h, {s, -1} is the folder row of song s, and {s, p} is
    // the chart at position p of the open song. Code that reads a row must test song for -1 before
    // using it as an index.
    list.rows.clear();
    list.rows.reserve(list.shown.size() + list.heads.size());
    const std::string lowered = lowered_ascii(list.filter);
    // Headings are filtered by their own text and stand above all songs. An empty filter is found
    // in any string, so it shows them all.
    for (size_t h = 0; h < list.heads.size(); ++h)
        if (lowered_ascii(list.heads[h]).find(lowered) != std::string::npos) list.rows.push_back({-1, static_cast<int>(h)});
    for (int s : list.shown) {
        list.rows.push_back({s, -1});
        if (s != list.open_song) continue;
        const auto n = static_cast<int>(list.songs[static_cast<size_t>(s)].charts.size());
        for (int p = 0; p < n; ++p) list.rows.push_back({s, p});
    }
}

int row_count(const select_list& list) { return static_cast<int>(list.rows.size()); }

// Keeps the cursor inside the list and on screen.
void clamp_cursor(select_list& list) {
    const int n = row_count(list);
    // An empty list keeps the cursor at 0, which is then not a valid row; users of the cursor
    // check rows.empty() first.
    list.cursor = n == 0 ? 0 : std::clamp(list.cursor, 0, n - 1);
    if (list.cursor < list.top) list.top = list.cursor;
    // Scrolls just far enough to make the cursor the last visible row: with a page of 10 rows,
    // cursor 14 moves top from 0 to 5.
    if (list.cursor >= list.top + LIST_PAGE_ROWS) list.top = list.cursor - LIST_PAGE_ROWS + 1;
    // Keeps the last page full, and top at 0 when the whole list fits on one page.
    list.top = std::clamp(list.top, 0, std::max(0, n - LIST_PAGE_ROWS));
}

// The row showing song s (its chosen chart's row when the folder is open); -1 when hidden.
int row_of_song(const select_list& list, int s) {
    for (int r = 0; r < row_count(list); ++r) {
        const list_row& row = list.rows[static_cast<size_t>(r)];
        if (row.song != s) continue;
        // For the open song this test passes over the folder row, so the search goes on to the row
        // of its chosen chart.
        if (row.chart_pos < 0 && s != list.open_song) return r;
        if (row.chart_pos == list.songs[static_cast<size_t>(s)].chosen) return r;
    }
    return -1;
}

// A heading row also gives -1, since that is what its song field holds.
int cursor_song(const select_list& list) {
    if (list.rows.empty()) return -1;
    return list.rows[static_cast<size_t>(list.cursor)].song;
}

// The rows built again after the order, the filter or the open folder
// changed, the cursor kept on the song it was on when still shown.
void refresh(select_list& list, bool reorder) {
    // Read before anything changes, because the cursor is only a row number and means nothing once
    // the rows are rebuilt.
    const int song = cursor_song(list);
    if (reorder) list.ordered = ordered_songs(list);
    list.shown = filtered(list, list.ordered);
    // A folder the filter hides is closed, so it does not spring open again when the filter is
    // cleared.
    if (list.open_song >= 0 && std::find(list.shown.begin(), list.shown.end(), list.open_song) == list.shown.end())
        list.open_song = -1;
    build_rows(list);
    const int row = song >= 0 ? row_of_song(list, song) : -1;
    // When the song is hidden, or the cursor was on a heading, the cursor goes to the first row.
    list.cursor = row >= 0 ? row : 0;
    clamp_cursor(list);
}

void move_cursor(select_list& list, int to) {
    // Any value may be passed in: clamp_cursor brings it into range before a row is read.
    list.cursor = to;
    clamp_cursor(list);
    // Moving onto a chart row of the open folder chooses that chart.
    if (list.rows.empty()) return;
    const list_row& row = list.rows[static_cast<size_t>(list.cursor)];
    if (row.song >= 0 && row.chart_pos >= 0) list.songs[static_cast<size_t>(row.song)].chosen = row.chart_pos;
}

void change_difficulty(select_list& list, int step) {
    const int s = cursor_song(list);
    if (s < 0) return;
    song_folder& song = list.songs[static_cast<size_t>(s)];
    const auto n = static_cast<int>(song.charts.size());
    // Adding n before the remainder lets Left wrap from the first chart to the last: with 3
    // charts, (0 - 1 + 3) % 3 = 2. A song with one chart stays at 0.
    song.chosen = (song.chosen + step + n) % n;
    // In an open folder the charts have rows of their own, so the cursor follows the choice; a
    // closed folder keeps its single row.
    if (s == list.open_song) move_cursor(list, row_of_song(list, s));
}

void open_folder(select_list& list, int s) {
    list.open_song = s;
    build_rows(list);
    // Opening lands on the chosen chart, not on the first one.
    move_cursor(list, row_of_song(list, s));
}

void close_folder(select_list& list) {
    // Saved because open_song is cleared before the rebuild, and row_of_song finds the folder row
    // only once the song no longer counts as open.
    const int s = list.open_song;
    list.open_song = -1;
    build_rows(list);
    move_cursor(list, row_of_song(list, s));
}

void set_filter(select_list& list, std::string filter) {
    // True when the new filter is the old one with something added at its end, as typing does:
    // "ab" to "abc". It is tested before the new filter is moved into the list, while the old one
    // is still there to compare with.
    const bool narrower = !list.filter.empty() && filter.size() > list.filter.size() &&
                          filter.compare(0, list.filter.size(), list.filter) == 0;
    const int song = cursor_song(list);
    list.filter = std::move(filter);
    // A letter added can only narrow what is shown: look through that alone.
    list.shown = filtered(list, narrower ? list.shown : list.ordered);
    if (list.open_song >= 0 && std::find(list.shown.begin(), list.shown.end(), list.open_song) == list.shown.end())
        list.open_song = -1;
    build_rows(list);
    const int row = song >= 0 ? row_of_song(list, song) : -1;
    list.cursor = row >= 0 ? row : 0;
    // Shows the results from the top; clamp_cursor scrolls down again only if the cursor's song
    // lies below the first page.
    list.top = 0;
    clamp_cursor(list);
}

select_outcome enter(select_list& list) {
    if (list.rows.empty()) return SELECT_STAY;
    const list_row& row = list.rows[static_cast<size_t>(list.cursor)];
    // Headings carry no chart, so opening one is left to the caller, who can ask selected_head
    // which it is.
    if (row.song < 0) return SELECT_OPEN_HEAD;
    const song_folder& song = list.songs[static_cast<size_t>(row.song)];
    // A folder with a single chart has nothing to choose from and is played at once.
    if (row.chart_pos < 0 && song.charts.size() > 1) {
        // The song number is passed by value. That matters because open_folder rebuilds list.rows,
        // after which row refers to nothing valid.
        open_folder(list, row.song);
        return SELECT_STAY;
    }
    return chart_is_missing(list, selected_chart(list)) ? SELECT_STAY : SELECT_PLAY;
}

// The position in song of the chart that gives it its place in the order:
// the highest level (the hardest such chart), the best lamp, the last
// played; -1 where the order leaves the choice alone.
int order_chart(const select_list& list, const song_folder& song, select_order order) {
    int best = -1;
    // The >= lets a later position win a tie, and later means harder: levels 5, 9, 9 choose
    // position 2. When no chart has been played, lamps and times are all equal, so the hardest
    // chart is chosen there too.
    auto better = [&](auto value) {
        for (size_t p = 0; p < song.charts.size(); ++p)
            if (best < 0 || value(p) >= value(static_cast<size_t>(best))) best = static_cast<int>(p);
    };
    auto chart_at = [&](size_t p) { return static_cast<size_t>(song.charts[p]); };
    switch (order) {
    case ORDER_FOLDER: break;
    case ORDER_TITLE: best = 0; break;  // the order is by the first chart's title
    case ORDER_LEVEL: better([&](size_t p) { return list.charts[chart_at(p)].playlevel; }); break;
    case ORDER_LAMP: better([&](size_t p) { return static_cast<int>(list.scores[chart_at(p)].lamp); }); break;
    case ORDER_RECENT: better([&](size_t p) { return list.scores[chart_at(p)].last_played; }); break;
    }
    return best;
}

// Makes the chart shown for a folder the one that placed it in the order. A -1 leaves the player's
// earlier choice standing.
void choose_order_charts(select_list& list) {
    for (song_folder& song : list.songs)
        if (const int p = order_chart(list, song, list.order); p >= 0) song.chosen = p;
}

select_outcome escape(select_list& list, int64_t now_ms) {
    // Each press undoes one thing: first the filter goes, then the open folder closes, and only
    // then does Escape ask about quitting. A second press within QUIT_CONFIRM_MS quits; a later
    // one asks afresh.
    if (!list.filter.empty()) {
        set_filter(list, "");
    } else if (list.open_song >= 0) {
        close_folder(list);
    } else if (list.quit_asked_ms >= 0 && now_ms - list.quit_asked_ms <= QUIT_CONFIRM_MS) {
        return SELECT_QUIT;
    } else {
        list.quit_asked_ms = now_ms;
    }
    return SELECT_STAY;
}

// Up from the first row goes to the last, Down from the last to the first.
void step_cursor(select_list& list, int step) {
    const int n = row_count(list);
    if (n == 0) return;
    // The remainder of a negative number is negative in C++, hence the added n: with 5 rows, going
    // up from row 0 gives (-1 + 5) % 5 = 4.
    move_cursor(list, ((list.cursor + step) % n + n) % n);
}

}  // namespace

////////////////////////////////////////////////////////////////////////////////
// Shared helpers

std::string lowered_ascii(std::string text) {
    // Only A to Z are changed, whatever the locale, so the bytes of multi-byte UTF-8 characters
    // pass through intact.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The haystack is already lowered, so a filter with capitals in it would not match; callers lower
// it once for all songs.
bool song_matches(const song_folder& song, const std::string& lowered_filter) {
    return song.haystack.find(lowered_filter) != std::string::npos;
}

int song_best_level(const select_list& list, const song_folder& song) {
    int level = 0;
    for (int c : song.charts) level = std::max(level, list.charts[static_cast<size_t>(c)].playlevel);
    return level;
}

int song_best_lamp(const select_list& list, const song_folder& song) {
    // Taking the maximum relies on the lamp values rising from LAMP_NO_PLAY to the best lamp.
    int lamp = LAMP_NO_PLAY;
    for (int c : song.charts) lamp = std::max(lamp, static_cast<int>(list.scores[static_cast<size_t>(c)].lamp));
    return lamp;
}

int64_t song_last_played(const select_list& list, const song_folder& song) {
    // 0 stands for never played, both for the sort and for row_order_text.
    int64_t last = 0;
    for (int c : song.charts) last = std::max(last, list.scores[static_cast<size_t>(c)].last_played);
    return last;
}

////////////////////////////////////////////////////////////////////////////////
// The list

namespace {
void take_charts(select_list& list, std::vector<chart_row> charts, const std::vector<chart_score>& scores) {
    // Clears everything from the previous list, including its order, filter, headings and missing
    // marks, so a caller that wants to keep these must set them again.
    list = {};
    list.charts = std::move(charts);
    std::unordered_map<std::string, const chart_score*> by_sha;
    by_sha.reserve(scores.size());
    // The map points into scores, which stays untouched for the length of this call. If a hash
    // occurs twice, the later score wins.
    for (const chart_score& s : scores) by_sha[s.sha256] = &s;
    list.scores.resize(list.charts.size());
    for (size_t i = 0; i < list.charts.size(); ++i) {
        auto found = by_sha.find(list.charts[i].sha256);
        if (found != by_sha.end()) list.scores[i] = *found->second;
        // A chart without a score keeps a default one but still gets its hash, so scores[i]
        // belongs to charts[i] either way.
        list.scores[i].sha256 = list.charts[i].sha256;
    }
}
}  // namespace

void build_select_list(select_list& list, std::vector<chart_row> charts, const std::vector<chart_score>& scores) {
    take_charts(list, std::move(charts), scores);
    list.songs = group_songs(list);
    // The cleared list has no rows, so refresh finds no song to stay on and starts at the first
    // row.
    refresh(list, true);
}

void build_chart_list(select_list& list, std::vector<chart_row> charts, const std::vector<chart_score>& scores) {
    take_charts(list, std::move(charts), scores);
    list.songs = single_charts(list);
    refresh(list, true);
}

bool chart_is_missing(const select_list& list, int chart) {
    // missing may be shorter than the charts or empty; a chart beyond its end counts as present.
    return chart >= 0 && static_cast<size_t>(chart) < list.missing.size() && list.missing[static_cast<size_t>(chart)];
}

int selected_head(const select_list& list) {
    if (list.rows.empty()) return -1;
    const list_row& row = list.rows[static_cast<size_t>(list.cursor)];
    // On a heading row chart_pos holds the index into heads, not a chart position.
    return row.song < 0 ? row.chart_pos : -1;
}

void set_select_heads(select_list& list, std::vector<std::string> heads) {
    list.heads = std::move(heads);
    refresh(list, false);
    // refresh would stay on the current song; new headings start the view at the top instead.
    list.cursor = list.top = 0;
    clamp_cursor(list);
}

int selected_chart(const select_list& list) {
    if (list.rows.empty()) return -1;
    const list_row& row = list.rows[static_cast<size_t>(list.cursor)];
    if (row.song < 0) return -1;
    const song_folder& song = list.songs[static_cast<size_t>(row.song)];
    // The result is an index into list.charts. A folder row stands for its chosen chart, so the
    // row and the chart rows under it answer the same question.
    return song.charts[static_cast<size_t>(row.chart_pos >= 0 ? row.chart_pos : song.chosen)];
}

bool select_chart(select_list& list, int chart) {
    for (size_t s = 0; s < list.songs.size(); ++s) {
        song_folder& song = list.songs[s];
        auto at = std::find(song.charts.begin(), song.charts.end(), chart);
        if (at == song.charts.end()) continue;
        // The choice is stored before the row is looked up, because row_of_song needs it in an
        // open folder. It also stays when the song is filtered out and the function returns false.
        song.chosen = static_cast<int>(at - song.charts.begin());
        const int row = row_of_song(list, static_cast<int>(s));
        if (row < 0) return false;
        list.cursor = row;
        clamp_cursor(list);
        return true;
    }
    return false;
}

void update_chart_score(select_list& list, int chart, const chart_score& score) {
    if (chart < 0 || static_cast<size_t>(chart) >= list.scores.size()) return;
    list.scores[static_cast<size_t>(chart)] = score;
    // A new score can move the song in the lamp and recent orders, so the order is worked out
    // again; select_chart then brings the cursor back to this chart.
    refresh(list, true);
    select_chart(list, chart);
}

void set_select_order(select_list& list, select_order order) {
    list.order = order;
    // Comes before refresh, which places the cursor by the chosen chart when the folder is open.
    choose_order_charts(list);
    refresh(list, true);
}

bool quit_question_open(select_list& list, int64_t now_ms) {
    // An unanswered question expires here, so asking changes the list. Exactly QUIT_CONFIRM_MS
    // still counts as open, the same limit escape uses.
    if (list.quit_asked_ms >= 0 && now_ms - list.quit_asked_ms > QUIT_CONFIRM_MS) list.quit_asked_ms = -1;
    return list.quit_asked_ms >= 0;
}

std::string row_order_text(const select_list& list, const list_row& row) {
    // Only folder rows carry this text; headings and chart rows get none.
    if (row.chart_pos >= 0 || row.song < 0) return "";
    const song_folder& song = list.songs[static_cast<size_t>(row.song)];
    const size_t c = static_cast<size_t>(song.charts[static_cast<size_t>(song.chosen)]);
    if (chart_is_missing(list, static_cast<int>(c))) return "";  // a table's entry: in no folder
    if (list.order == ORDER_FOLDER) {
        const std::string& folder = list.charts[c].folder;
        return folder.empty() ? "/" : folder;
    }
    if (list.order != ORDER_RECENT) return "";
    const std::time_t at = static_cast<std::time_t>(list.scores[c].last_played);
    if (at <= 0) return "never";
    return local_time_text(at, "%Y-%m-%d");
}

select_order order_named(const std::string& name) {
    for (size_t i = 0; i < ORDER_NAMES.size(); ++i)
        if (name == ORDER_NAMES[i]) return static_cast<select_order>(i);
    // An unknown name falls back to folder order.
    return ORDER_FOLDER;
}

select_outcome apply_select_key(select_list& list, const select_key& key) {
    // Any other command takes back a pending quit question, so two Escapes with a move between
    // them do not quit.
    if (key.command != CMD_ESCAPE && key.command != CMD_NONE) list.quit_asked_ms = -1;
    switch (key.command) {
    case CMD_NONE: break;
    case CMD_UP: step_cursor(list, -1); break;
    case CMD_DOWN: step_cursor(list, 1); break;
    // top moves along with the cursor, so the cursor keeps its place on the screen while the page
    // turns. Paging stops at the ends instead of wrapping as single steps do.
    case CMD_PAGE_UP: list.top -= LIST_PAGE_ROWS; move_cursor(list, list.cursor - LIST_PAGE_ROWS); break;
    case CMD_PAGE_DOWN: list.top += LIST_PAGE_ROWS; move_cursor(list, list.cursor + LIST_PAGE_ROWS); break;
    case CMD_HOME: move_cursor(list, 0); break;
    case CMD_END: move_cursor(list, row_count(list) - 1); break;
    case CMD_LEFT: change_difficulty(list, -1); break;
    case CMD_RIGHT: change_difficulty(list, 1); break;
    case CMD_ENTER: return enter(list);
    case CMD_AUTOPLAY: {
        const int chart = selected_chart(list);
        return chart < 0 || chart_is_missing(list, chart) ? SELECT_STAY : SELECT_AUTOPLAY;
    }
    case CMD_REPLAY: {
        const int chart = selected_chart(list);
        return chart < 0 || chart_is_missing(list, chart) ? SELECT_STAY : SELECT_REPLAY;
    }
    case CMD_BACK:
        // Backspace shortens the filter by one byte, which is one character because typed_letter
        // yields only ASCII. With no filter left it closes the open folder, but unlike Escape it
        // does not lead to quitting.
        if (!list.filter.empty()) set_filter(list, list.filter.substr(0, list.filter.size() - 1));
        else if (list.open_song >= 0) close_folder(list);
        break;
    case CMD_ESCAPE: return escape(list, key.at_ms);
    case CMD_NEXT_ORDER:
        // The remainder brings the last order back to the first, so ORDER_NAMES must have an entry
        // for each order.
        set_select_order(list, static_cast<select_order>((list.order + 1) % static_cast<int>(ORDER_NAMES.size())));
        break;
    case CMD_TYPE: set_filter(list, list.filter + key.letter); break;
    // The list does not hold the gauge, so this command changes nothing here.
    case CMD_NEXT_GAUGE: break;
    }
    return SELECT_STAY;
}

////////////////////////////////////////////////////////////////////////////////
// Keys

namespace {

// The letter a printable key types: letters, digits, the space and the marks
// titles are searched by.
char typed_letter(SDLKey sym) {
    // SDL 1.2 gives letters, digits and these marks key values equal to their ASCII codes, in
    // unbroken runs, which is what the arithmetic and the cast below rely on.
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<char>('a' + (sym - SDLK_a));
    if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<char>('0' + (sym - SDLK_0));
    switch (sym) {
    case SDLK_SPACE: case SDLK_MINUS: case SDLK_PERIOD: case SDLK_QUOTE: case SDLK_COMMA:
    case SDLK_SLASH: case SDLK_SEMICOLON: case SDLK_EQUALS: case SDLK_LEFTBRACKET: case SDLK_RIGHTBRACKET:
        return static_cast<char>(sym);
    default: return 0;
    }
}

}  // namespace

// Command keys are matched before letters. at_ms is not set here, yet escape times its
// confirmation by it, so the caller has to fill it in.
select_key select_key_for_keysym(SDLKey sym, int mod) {
    switch (sym) {
    case SDLK_UP: return {CMD_UP};
    case SDLK_DOWN: return {CMD_DOWN};
    case SDLK_PAGEUP: return {CMD_PAGE_UP};
    case SDLK_PAGEDOWN: return {CMD_PAGE_DOWN};
    case SDLK_HOME: return {CMD_HOME};
    case SDLK_END: return {CMD_END};
    case SDLK_LEFT: return {CMD_LEFT};
    case SDLK_RIGHT: return {CMD_RIGHT};
    case SDLK_RETURN: case SDLK_KP_ENTER: return {CMD_ENTER};
    case SDLK_BACKSPACE: return {CMD_BACK};
    case SDLK_ESCAPE: return {CMD_ESCAPE};
    case SDLK_F1: return {CMD_NEXT_ORDER};
    case SDLK_F2: return {CMD_AUTOPLAY};
    case SDLK_F5: return {CMD_NEXT_GAUGE};
    case SDLK_F10: return {CMD_REPLAY};
    default: break;
    }
    (void)mod;  // a letter types the same with or without Shift
    const char letter = typed_letter(sym);
    if (letter) return {CMD_TYPE, letter};
    return {};
}

select_key select_key_for_action(int action, int state, bool axis) {
    constexpr int SCRATCH = 6, KEY1 = 1, KEY2 = 2, KEY3 = 3;  // 1P channels 16, 11, 12, 13
    if (axis) {
        // On an axis the sign of state gives the direction, and 0, the return to centre, does
        // nothing.
        if (action != SCRATCH || state == 0) return {};
        return {state < 0 ? CMD_UP : CMD_DOWN};
    }
    // For buttons only state 1 acts, so one press gives one command and its release none.
    if (state != 1) return {};
    switch (action) {
    case SCRATCH: return {CMD_DOWN};
    case KEY1: return {CMD_ENTER};
    case KEY2: return {CMD_DOWN};
    case KEY3: return {CMD_UP};
    default: return {};
    }
}
