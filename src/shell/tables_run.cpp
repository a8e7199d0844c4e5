// The table commands: fetch, keep, forget and list difficulty tables in
// tables.db, and stand them against library.db and scores.db for --tables.
// Owns nothing process-wide.
#include "shell/tables_run.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "library/library.h"
#include "platform/errors.h"
#include "text/strings.h"
#include "tables/source.h"
#include "tables/standing.h"
#include "tables/store.h"

namespace {

// A failure ends the program through die, so callers use the returned path without a check. When
// even the path is unknown, the message shows "(no home folder)" in its place.
std::string data_folder_or_die() {
    const std::optional<std::string> folder = make_data_folder();
    if (!folder) die("Couldn't make the data folder %s", data_folder_path().value_or("(no home folder)").c_str());
    return *folder;
}

// The reason is left in tables_db.error and goes through "%s", so a percent sign in it is not read
// as a format.
void open_tables_or_die(const std::string& folder) {
    if (tables::open_tables_db(folder) != DB_OPENED) die("%s", tables::tables_db.error.c_str());
}

// The defaults of fetch_limits: 10 s to connect, 30 s in all, 32 MiB and five redirects.
tables::fetch_limits program_limits() { return {}; }

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string fetched_time(int64_t when) { return utc_time_text(when, "%Y-%m-%d %H:%M UTC"); }

// Entries of the table the library holds a chart of.
int entries_in_library(const std::vector<tables::table_entry>& entries, const tables::chart_index& index) {
    // Each entry adds a bool, 0 or 1, so an entry that matches several charts still counts once.
    int n = 0;
    for (const tables::table_entry& e : entries) n += !tables::matching_charts(index, e).empty();
    return n;
}

// A library that does not open gives an empty index, so --add-table then reports 0 charts in the
// library instead of failing after the table has been stored.
tables::chart_index library_index() {
    if (open_library_db(data_folder_or_die()) != DB_OPENED) return {};
    tables::chart_index index = tables::index_charts(list_charts());
    close_databases();
    return index;
}

// The flush happens here so that a failed write, such as to a full disk, turns into exit status 1.
int finish(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// For example "12 levels, 340 charts (25 in the library)", with "; " and the skips added only when
// there are some.
std::string counts_text(const tables::fetched_table& t, int in_library) {
    std::string text = format("%zu levels, %zu charts (%d in the library)", t.levels.size(), t.entries.size(),
                              in_library);
    const std::string skipped = tables::describe_skips(t.skips);
    return skipped.empty() ? text : text + "; " + skipped;
}

}  // namespace

int run_add_table(const std::string& source) {
    const std::string folder = data_folder_or_die();
    open_tables_or_die(folder);
    std::string error;
    // The whole fetch comes before the insert, so a source that fails leaves the stored tables as
    // they were.
    const std::optional<tables::fetched_table> t = tables::fetch_table(source, program_limits(), error);
    if (!t) die("Couldn't add the table from %s: %s", source.c_str(), error.c_str());
    if (!tables::insert_table(*t, now(), error)) die("%s", error.c_str());
    tables::close_tables_db();
    // Counted from the fetched copy in memory, after tables.db has been closed.
    const int in_library = entries_in_library(t->entries, library_index());
    return finish("Added \"" + t->header.name + "\": " + counts_text(*t, in_library));
}

int run_update_tables() {
    open_tables_or_die(data_folder_or_die());
    const std::vector<tables::stored_table> kept = tables::list_tables(false);
    int updated = 0;
    for (const tables::stored_table& old : kept) {
        // A fresh error for each table: a failed fetch and a failed replace both end in the
        // warning below, and the loop goes on to the next table.
        std::string error;
        const std::optional<tables::fetched_table> t = tables::fetch_table(old.source, program_limits(), error);
        if (t && tables::replace_table(old.id, *t, now(), error)) {
            ++updated;
            continue;
        }
        std::fprintf(stderr, "Couldn't update \"%s\": %s (the copy fetched %s is kept)\n", old.name.c_str(),
                     error.c_str(), fetched_time(old.fetched_at).c_str());
    }
    tables::close_tables_db();
    if (kept.empty()) return finish("No tables to update (--add-table adds one)");
    const int status = finish(format("Updated %d of %zu tables", updated, kept.size()));
    // One failure is enough for status 1, though the summary is still printed: with one of three
    // failing, "Updated 2 of 3 tables" and 1.
    return updated == static_cast<int>(kept.size()) ? status : 1;
}

int run_remove_table(const std::string& name) {
    open_tables_or_die(data_folder_or_die());
    std::string error;
    if (!tables::delete_table(name, error)) die("%s", error.c_str());
    tables::close_tables_db();
    return finish("Removed \"" + name + "\"");
}

int run_list_tables() {
    const std::string folder = data_folder_or_die();
    open_tables_or_die(folder);
    // Passing true here goes with the use of levels and entries below; the update command passes
    // false and reads neither.
    std::vector<tables::stored_table> kept = tables::list_tables(true);
    tables::close_tables_db();
    if (open_library_db(folder) != DB_OPENED || open_scores_db(folder) != DB_OPENED) return 1;  // warned
    const std::vector<chart_row> charts = list_charts();
    const std::vector<chart_score> scores = list_scores();
    close_databases();
    // Each library chart's lamp, through its SHA-256.
    std::unordered_map<std::string, int> lamp_by_sha;
    for (const chart_score& s : scores) {  // the best over the layouts it was played in
        // The first score of a chart inserts LAMP_NO_PLAY; later ones find the value already
        // there, and max can only raise it. This relies on better lamps having larger numbers.
        int& lamp = lamp_by_sha.try_emplace(s.sha256, LAMP_NO_PLAY).first->second;
        lamp = std::max(lamp, static_cast<int>(s.lamp));
    }
    // Runs parallel to charts by position, and the index is built from the same vector, so charts
    // must not be reordered in between.
    std::vector<int> lamp_of_chart(charts.size(), LAMP_NO_PLAY);
    for (size_t i = 0; i < charts.size(); ++i)
        if (auto found = lamp_by_sha.find(charts[i].sha256); found != lamp_by_sha.end()) lamp_of_chart[i] = found->second;
    const tables::chart_index index = tables::index_charts(charts);
    for (const tables::stored_table& t : kept) {
        const tables::table_standing s = tables::stand_table(t.levels, t.entries, index, lamp_of_chart);
        std::vector<int> lamps(tables::LAMP_COUNT);
        int missing = 0;
        for (const tables::level_summary& level : s.levels) {
            missing += level.missing;
            for (size_t l = 0; l < lamps.size(); ++l) lamps[l] += level.lamps[l];
        }
        // Missing entries are summed over the levels: 340 charts with 300 missing prints 40 in the
        // library.
        std::string line = format("%s\t%s\t%zu levels, %zu charts, %zu in the library", t.name.c_str(),
                                  t.symbol.c_str(), t.levels.size(), t.entries.size(), t.entries.size() - missing);
        for (size_t l = 0; l < lamps.size(); ++l) line += format(", %s %d", LAMP_NAMES[l], lamps[l]);
        std::fputs((line + "\n").c_str(), stdout);
    }
    return finish(kept.empty() ? std::string("No tables (--add-table adds one)")
                               : format("%zu table%s", kept.size(), kept.size() == 1 ? "" : "s"));
}
