// The song select's difficulty tables, as scripted keys against a small
// library: a head per table above the songs, its levels in order with their
// summaries, a level's charts (the library's and, unplayable, the missing),
// the filter and F1 inside a level, Backspace and Escape back up, and a play's lamp
// reaching the levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/select_tables.h"

namespace {

chart_row chart(const std::string& name, const std::string& title, char hash) {
    chart_row r;
    r.root = "/lib";
    r.folder = name;
    r.path = name + "/" + name + ".bms";
    r.sha256 = std::string(64, hash);
    r.md5 = std::string(32, hash);
    r.title = title;
    return r;
}

tables::table_entry entry(const std::string& level, const std::string& md5, const std::string& sha256,
                          const std::string& title = "", const std::string& comment = "") {
    tables::table_entry e;
    e.level = level;
    e.md5 = md5;
    e.sha256 = sha256;
    e.title = title;
    e.comment = comment;
    return e;
}

select_key type(char c) { return {CMD_TYPE, c}; }

struct SelectTables : testing::Test {
    select_list library;
    table_browser b;
    std::string message;

    void SetUp() override {
        chart_score cleared;
        cleared.sha256 = std::string(64, 'b');
        cleared.lamp = LAMP_CLEAR;
        cleared.play_count = 1;
        build_select_list(library,
                          {chart("a", "Apple", 'a'), chart("b", "Banana", 'b'), chart("c", "Cherry", 'c'),
                           chart("c2", "Cherry copy", 'c')},
                          {cleared});
        tables::stored_table t;
        t.name = "Sweet";
        t.symbol = "sw";
        t.levels = {"2", "10"};
        t.entries = {
            entry("10", std::string(32, 'a'), ""),                    // by MD5
            entry("2", std::string(32, '0'), std::string(64, 'b')),   // by SHA-256, its MD5 of nothing
            entry("2", std::string(32, '9'), "", "Lost Song", "get it from the event"),
            entry("2", "", std::string(64, 'c')),                     // two charts of one hash
        };
        load_table_browser(b, library, {t});
    }
    select_outcome press(select_key key) { return apply_table_key(b, library, key, message); }
};

TEST_F(SelectTables, HeadOpensLevelsInOrderWithTheirSummaries) {
    ASSERT_EQ(library.heads, std::vector<std::string>{"sw Sweet"});
    EXPECT_EQ(selected_head(library), 0);  // the heads come first
    EXPECT_EQ(selected_chart(library), -1);
    EXPECT_EQ(press({CMD_AUTOPLAY}), SELECT_STAY);  // a head plays nothing
    EXPECT_EQ(press({CMD_ENTER}), SELECT_STAY);
    EXPECT_EQ(b.place, PLACE_LEVELS);
    const auto& levels = b.tables[0].standing.levels;
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(level_label(b.tables[0].table, levels[0].level), "sw2");
    EXPECT_EQ(levels[0].total, 3);
    EXPECT_EQ(levels[0].missing, 1);
    EXPECT_EQ(levels[0].cleared, 1);
    EXPECT_EQ(levels[0].lamps[LAMP_CLEAR], 1);
    EXPECT_EQ(levels[0].lamps[LAMP_NO_PLAY], 1);
    EXPECT_EQ(levels[1].total, 1);
    EXPECT_EQ(press({CMD_BACK}), SELECT_STAY);
    EXPECT_EQ(b.place, PLACE_LIBRARY);
    // The filter hides a head whose name does not hold it.
    press(type('z'));
    EXPECT_EQ(selected_head(library), -1);
}

TEST_F(SelectTables, LevelListsItsChartsAndTheMissingOnesUnplayable) {
    press({CMD_ENTER});
    press({CMD_ENTER});  // level "2"
    ASSERT_EQ(b.place, PLACE_CHARTS);
    EXPECT_EQ(b.view.title, "sw2") << "the header names the level";
    select_list& charts = active_list(b, library);
    ASSERT_EQ(charts.charts.size(), 4u);  // Banana, Lost Song, both Cherries
    EXPECT_EQ(charts.charts[0].title, "Banana");
    EXPECT_EQ(charts.charts[1].title, "Lost Song");
    EXPECT_TRUE(chart_is_missing(charts, 1));
    EXPECT_EQ(charts.comments[1], "get it from the event");
    EXPECT_EQ(charts.charts[2].title, "Cherry");
    EXPECT_EQ(charts.charts[3].title, "Cherry copy");
    EXPECT_EQ(charts.scores[0].lamp, LAMP_CLEAR);
    EXPECT_EQ(press({CMD_ENTER}), SELECT_PLAY);  // Banana
    press({CMD_DOWN});
    EXPECT_EQ(press({CMD_ENTER}), SELECT_STAY);
    EXPECT_EQ(message, "\"Lost Song\" is not in the library");
    EXPECT_EQ(press({CMD_AUTOPLAY}), SELECT_STAY);

    // The filter and the orders work inside the level; Backspace first
    // takes the filter's letters, then goes back to the levels.
    for (char c : std::string("cherry")) press(type(c));
    EXPECT_EQ(charts.rows.size(), 2u);
    press({CMD_BACK});
    EXPECT_EQ(b.place, PLACE_CHARTS);
    press({CMD_ESCAPE});  // clears the filter
    EXPECT_EQ(charts.rows.size(), 4u);
    press({CMD_NEXT_ORDER});  // TITLE
    press({CMD_HOME});
    EXPECT_EQ(charts.charts[static_cast<size_t>(selected_chart(charts))].title, "Banana");
    press({CMD_END});
    EXPECT_EQ(charts.charts[static_cast<size_t>(selected_chart(charts))].title, "Lost Song");
    press({CMD_ESCAPE});
    EXPECT_EQ(b.place, PLACE_LEVELS);
    EXPECT_EQ(press({CMD_ESCAPE}), SELECT_STAY);
    EXPECT_EQ(b.place, PLACE_LIBRARY);
}

TEST_F(SelectTables, PlayInALevelReachesBothListsAndTheSummary) {
    press({CMD_ENTER});
    press({CMD_DOWN});
    press({CMD_ENTER});  // level "10": Apple
    select_list& charts = active_list(b, library);
    ASSERT_EQ(charts.charts.size(), 1u);
    chart_score s;
    s.sha256 = std::string(64, 'a');
    s.lamp = LAMP_FULL_COMBO;
    s.play_count = 1;
    table_chart_played(b, library, selected_chart(charts), s);
    EXPECT_EQ(charts.scores[0].lamp, LAMP_FULL_COMBO);
    EXPECT_EQ(b.tables[0].standing.levels[1].cleared, 1);
    EXPECT_EQ(b.tables[0].standing.levels[1].lamps[LAMP_FULL_COMBO], 1);
    for (size_t c = 0; c < library.charts.size(); ++c) {
        if (library.charts[c].title != "Apple") continue;
        EXPECT_EQ(library.scores[c].lamp, LAMP_FULL_COMBO);
    }
}

TEST_F(SelectTables, NoTablesLeaveTheLibraryListAsItWas) {
    select_list plain;
    build_select_list(plain, library.charts, {});
    table_browser none;
    load_table_browser(none, plain, {});
    EXPECT_TRUE(plain.heads.empty());
    EXPECT_EQ(plain.rows.size(), 4u);
    EXPECT_GE(selected_chart(plain), 0);
}

}  // namespace
