// The song select's difficulty tables: a head above the songs per table,
// opening to its levels (each with a bar of its lamps and "cleared/total"),
// each opening to its charts, the library's ones and, greyed, those it lacks.
// Keys and drawing for those places; the library's list stays the song
// select's own. Owns nothing process-wide: the select run holds one browser.
#pragma once

#include <string>
#include <vector>

#include <SDL.h>

#include "screens/select_list.h"
#include "screens/select_screen.h"
#include "tables/standing.h"
#include "tables/store.h"

// Where the select is: the library's list, a table's levels, a level's charts.
enum table_place { PLACE_LIBRARY = 0, PLACE_LEVELS, PLACE_CHARTS };

// One table as the select shows it.
struct table_view {
    tables::stored_table table;       // with its entries
    tables::table_standing standing;  // against the library's list
};

struct table_browser {
    std::vector<table_view> tables;
    tables::chart_index index;        // the library list's charts by hash
    std::vector<int> lamp_of_chart;   // the library list's lamps, by chart
    table_place place = PLACE_LIBRARY;
    int table = -1;                   // the open table
    int level = -1;                   // the open level
    int cursor = 0, top = 0;          // in the open table's levels
    select_list charts;               // the open level's charts
    std::vector<int> library_chart;   // per chart of charts: its index in the library's list, or -1
    select_view view;                 // what the charts' place shows beside them
    std::vector<long long> drawn;     // what the levels' place showed when last drawn (empty: nothing)
    table_place drawn_place = PLACE_LIBRARY;  // the place the window shows
};

// The label of a table's head and of its level rows: "★ name", "★12".
std::string table_head_label(const tables::stored_table& t);
std::string level_label(const tables::stored_table& t, const std::string& level);

// Takes the tables (with their entries), stands them against the library's
// list and puts their heads above its songs.
void load_table_browser(table_browser& b, select_list& library, std::vector<tables::stored_table> tables);

// The list keys move in the current place: the library's or the level's.
select_list& active_list(table_browser& b, select_list& library);

// What the current place shows beside its list (its message, its picture).
select_view& active_view(table_browser& b, select_view& library_view);

// Applies a key in the current place. Enter on a head opens the table,
// Enter on a level its charts, Backspace or Escape (with no filter) goes
// back up, as they close an open folder; a
// chart the library lacks is never played (message says so).
select_outcome apply_table_key(table_browser& b, select_list& library, const select_key& key, std::string& message);

// After a play of chart (of the active list) with its new standing: both
// lists and the levels' summaries follow.
void table_chart_played(table_browser& b, select_list& library, int chart, const chart_score& score);

// Draws the current place: the levels' own screen, or the select screen of
// the active list.
void draw_table_place(SDL_Surface* surface, table_browser& b, select_list& library, select_view& library_view);

// Every drawing memo dropped, so the next frame draws the whole window.
void forget_table_drawing(table_browser& b, select_view& library_view);

// The tables in the data folder's tables.db, with their entries; none when
// there is no file or it cannot be read (with a warning).
std::vector<tables::stored_table> load_stored_tables();
