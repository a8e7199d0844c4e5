// The song select's list: the library's charts grouped into song folders,
// each folder's charts by #DIFFICULTY then #PLAYLEVEL, the orders F1 steps
// through, the filter typed by title or artist, and what each key does to
// the cursor. No SDL here but the key symbols. Owns nothing process-wide: the
// select screen holds one select_list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL_keysym.h>

#include "library/library.h"

// The orders of the folders, in the order F1 steps through them.
enum select_order { ORDER_FOLDER = 0, ORDER_TITLE, ORDER_LEVEL, ORDER_LAMP, ORDER_RECENT };
inline constexpr std::array<const char*, 5> ORDER_NAMES = {
    "FOLDER",   // ORDER_FOLDER: by the folder's path
    "TITLE",    // ORDER_TITLE: by the title of its first chart, letters of either case alike
    "LEVEL",    // ORDER_LEVEL: by its highest #PLAYLEVEL
    "LAMP",     // ORDER_LAMP: by its best lamp, the unplayed first
    "RECENT",   // ORDER_RECENT: the last played first, the never played last
};
static_assert(ORDER_NAMES.size() == 5);

// Rows of the list on one page (Page Up and Page Down move by this).
inline constexpr int LIST_PAGE_ROWS = 16;

// One song folder: its charts in difficulty order and the one shown.
struct song_folder {
    std::vector<int> charts;   // indexes into select_list::charts, by #DIFFICULTY then #PLAYLEVEL
    int chosen = 0;            // the position in charts that Left and Right move and Enter plays
    std::string haystack;      // titles and artists of every chart, ASCII letters in lower case
};

// One row of the list: a folder, one chart of the open folder below it, or
// (song -1) one of the heads above the folders.
struct list_row {
    int song = 0;              // index into select_list::songs; -1 for a head
    int chart_pos = -1;        // position in the song's charts (-1 for the folder's own row); the head's index
};

struct select_list {
    std::vector<chart_row> charts;      // the library, as listed
    std::vector<chart_score> scores;    // standing of each chart (same index)
    std::vector<song_folder> songs;
    select_order order = ORDER_FOLDER;
    std::vector<int> ordered;           // every song in the current order
    std::string filter;                 // typed letters, as typed
    std::vector<int> shown;             // songs of ordered passing the filter
    int open_song = -1;                 // the folder open to its charts, or -1
    std::vector<list_row> rows;         // what the list shows, top to bottom
    int cursor = 0;                     // the row selected
    int top = 0;                        // the first row on screen
    int64_t quit_asked_ms = -1;         // when Escape asked whether to quit; -1 when it did not
    // Rows above the folders that open something else (the difficulty
    // tables), each shown when its name passes the filter.
    std::vector<std::string> heads;
    // Charts a table lists that the library lacks: shown, never played.
    // Empty, or one flag per chart.
    std::vector<char> missing;
    // The table's comment on each chart: empty, or one per chart.
    std::vector<std::string> comments;
};

// Escape pressed again within this many milliseconds of its question quits.
inline constexpr int64_t QUIT_CONFIRM_MS = 2000;
inline constexpr char QUIT_QUESTION[] = "Press Escape again to quit";

// What a key asks of the list.
enum select_command {
    CMD_NONE = 0,
    CMD_UP, CMD_DOWN, CMD_PAGE_UP, CMD_PAGE_DOWN, CMD_HOME, CMD_END,
    CMD_LEFT, CMD_RIGHT,        // the difficulty inside a song
    CMD_ENTER,                  // opens a folder of several charts, or plays
    CMD_AUTOPLAY,               // plays the selected chart by itself (F2)
    CMD_REPLAY,                 // replays the selected chart's best play (F10)
    CMD_BACK,                   // the last filter letter, else closes the open folder
    CMD_ESCAPE,                 // clears the filter, else closes the open folder, else asks to quit
    CMD_NEXT_ORDER,             // F1
    CMD_NEXT_GAUGE,             // F5: the select's own, the list does nothing
    CMD_TYPE,                   // a letter for the filter
};

struct select_key {
    select_command command = CMD_NONE;
    char letter = 0;            // with CMD_TYPE
    int64_t at_ms = 0;          // when it was pressed, for Escape's question
};

// What the list decided.
enum select_outcome { SELECT_STAY = 0, SELECT_PLAY, SELECT_AUTOPLAY, SELECT_REPLAY, SELECT_QUIT, SELECT_OPEN_HEAD };

// Builds the folders from the charts and their scores (scores matched by
// SHA-256), in folder order, nothing filtered, the cursor on the first row.
void build_select_list(select_list& list, std::vector<chart_row> charts, const std::vector<chart_score>& scores);

// The same for a list of single charts, one row each, in the order given
// (ORDER_FOLDER keeps it): a table's level.
void build_chart_list(select_list& list, std::vector<chart_row> charts, const std::vector<chart_score>& scores);

// Whether chart is one a table lists that the library lacks.
bool chart_is_missing(const select_list& list, int chart);

// The head the cursor is on; -1 when it is on a folder or chart.
int selected_head(const select_list& list);

// Shows heads above the folders: the rows built again, the cursor on the first.
void set_select_heads(select_list& list, std::vector<std::string> heads);

// Applies one key; the cursor and the list follow it. Enter on a head asks
// for it to be opened (SELECT_OPEN_HEAD, the head in selected_head).
select_outcome apply_select_key(select_list& list, const select_key& key);

// The chart the cursor is on (the chosen one of a folder's row); -1 when the
// list is empty.
int selected_chart(const select_list& list);

// Puts the cursor on chart (opening nothing): on its folder's row with it
// chosen, or on its own row when its folder is open. False when it is not shown.
bool select_chart(select_list& list, int chart);

// A play's new standing of chart: stored, and the order applied again with the
// cursor kept on it.
void update_chart_score(select_list& list, int chart, const chart_score& score);

// The key a keyboard key asks for: sym with modifiers mod. Letters, digits
// and the space always type; autoplay is F2, which never types.
select_key select_key_for_keysym(SDLKey sym, int mod);

// The key a game action asks for: the scratch moves (an axis by its
// direction, a key or button down), key 1 plays, key 2 moves down and key 3 up
// (for layouts without a scratch). state is 1 for down, 0 for up, -1/1 for an axis.
select_key select_key_for_action(int action, int state, bool axis);

// Puts the folders in order (as F1 steps to it): each song shows, and plays,
// the chart that gives its place in the order.
void set_select_order(select_list& list, select_order order);

// Whether Escape's question is still open at now_ms; closes it once its time is up.
bool quit_question_open(select_list& list, int64_t now_ms);

// The text a folder's row shows for the order it is in beside its title: the
// folder's name in FOLDER order, the day of its last play in RECENT order
// ("" for the others, whose value the row shows already, and for chart rows).
std::string row_order_text(const select_list& list, const list_row& row);

// The order's name as remembered in the preferences; the order a remembered
// name gives (FOLDER for an unknown one).
select_order order_named(const std::string& name);

// Helpers the screen and the tests share.
bool song_matches(const song_folder& song, const std::string& lowered_filter);
std::string lowered_ascii(std::string text);
int song_best_level(const select_list& list, const song_folder& song);
int song_best_lamp(const select_list& list, const song_folder& song);
int64_t song_last_played(const select_list& list, const song_folder& song);
