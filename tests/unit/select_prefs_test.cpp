// The song select's order and selected chart survive into the next run; the
// filter does not, and a remembered chart gone from the library is passed over.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/preferences.h"
#include "screens/select_prefs.h"
#include "scratch_dir.h"

namespace {

// The file name is fixed, so the folder alone makes a chart's path and hash distinct; charts
// passed to one list need different folders.
chart_row chart(const std::string& folder, const std::string& title, int level) {
    chart_row r;
    r.root = "/lib";
    r.folder = folder;
    r.path = folder + "/x.bms";
    r.sha256 = r.path;
    r.title = title;
    r.playlevel = level;
    return r;
}

// Levels 9, 3, 5 run against the folder order a, b, c, so FOLDER and LEVEL give different rows.
// Each call builds a new list, so any choice found in it later came from the preferences.
select_list fresh_list() {
    select_list list;
    build_select_list(list, {chart("a", "Alpha", 9), chart("b", "Bravo", 3), chart("c", "Charlie", 5)}, {});
    return list;
}

}  // namespace

TEST(SelectPrefs, OrderAndChartRestoredFilterCleared) {
    const scratch_dir scratch("select-prefs");
    const std::string t = scratch.str();
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string before = std::getenv("QUORVELLE_DATA_DIR") ? std::getenv("QUORVELLE_DATA_DIR") : "";
    setenv("QUORVELLE_DATA_DIR", t.c_str(), 1);
    close_prefs();
    {
        select_list list = fresh_list();
        restore_select_choices(list);  // nothing remembered yet
        EXPECT_EQ(list.order, ORDER_FOLDER);
        EXPECT_EQ(selected_chart(list), 0);
        set_select_order(list, ORDER_LEVEL);
        // Alpha, selected until now, has no r and drops out; the cursor lands on Bravo, and Down
        // takes it to Charlie.
        apply_select_key(list, {CMD_TYPE, 'r'});  // Bravo, Charlie
        apply_select_key(list, {CMD_DOWN});
        remember_select_choices(list);
    }
    close_prefs();
    {
        select_list list = fresh_list();
        restore_select_choices(list);
        EXPECT_EQ(list.order, ORDER_LEVEL);
        EXPECT_EQ(list.filter, "");
        // With the filter r still in force there would be two rows.
        EXPECT_EQ(list.rows.size(), 3u);
        EXPECT_EQ(list.charts[static_cast<size_t>(selected_chart(list))].title, "Charlie");
        EXPECT_EQ(list.cursor, 1);  // Bravo 3, Charlie 5, Alpha 9
    }
    // Neither value matches anything: no chart has this path and no order this name, so the list
    // starts in FOLDER order on its first row.
    pref_set("select.chart", "/lib/gone/x.bms");
    pref_set("select.order", "SIDEWAYS");
    {
        select_list list = fresh_list();
        restore_select_choices(list);
        EXPECT_EQ(list.order, ORDER_FOLDER);
        EXPECT_EQ(list.cursor, 0);
    }
    close_prefs();
    setenv("QUORVELLE_DATA_DIR", before.c_str(), 1);
}
