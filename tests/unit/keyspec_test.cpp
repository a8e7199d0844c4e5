// Key presets and key specifications: detection from the chart, the preset
// rows, the specification parser and its fatal messages.
#include <gtest/gtest.h>

#include <vector>

#include "chart/keyspec.h"
#include "chart/model.h"
#include "shell/options.h"

namespace {

// Checks how a chart and the user's options become lanes: select_key_layout() chooses a preset or
// takes explicit specifications, and parse_key_spec() turns such text into keyorder, keykind and
// the key count. Both work through the globals chart, settings and keyspec, so a case calls
// fresh() first, then sets options and notes, then runs the selection. Lane counts are end
// positions in one shared list: when there is a right side, nrightkeys includes the left lanes
// too. Cases that end the program run in a child process.
void fresh() {
    chart = {};
    settings = {};
    keyspec = {};
}

// A chart channel such as "18" as a key channel index.
int key_channel(const char* name) {
    int key = 0;
    key2index(name, key);
    // The index is a two-digit base-36 number and "10" is 36, which becomes channel 0. "18" is 1 *
    // 36 + 8 = 44, so it gives 8.
    return key - 36;
}

TEST(KeySpec, LayoutSelection) {
    struct row {
        const char* what;
        const char* bmspath;
        const char* preset;              // -k, or null
        int player;
        std::vector<const char*> chans;  // chart channels holding a note
        const char* chosen;
        // nkeys leaves out scratch and pedal lanes, so preset 7 has 8 lanes but 7 keys. With
        // 14/fp, player 2 ends its panels at 9 and 18, while player 3 has 18 for both, which means
        // one merged panel.
        int nleftkeys, nrightkeys, nkeys;
    };
    const row rows[] = {
        {"pms file, plain",         "dir/SONG.PMS", nullptr, 1, {"11", "22"}, "9",     9, 0, 9},
        {"pms file, bme buttons",   "SONG.pms",     nullptr, 1, {"11", "16"}, "9-bme", 9, 0, 9},
        {"pms file, preset 7",      "SONG.PMS",     "7",     1, {},           "7",     8, 0, 7},
        {"no preset, 5 keys",       "song.bms",     nullptr, 1, {"11"},       "5",     6, 0, 5},
        {"no preset, pedal",        "song.bms",     nullptr, 1, {"17"},       "5/fp",  7, 0, 5},
        {"BME means detect",        "song.bme",     "BME",   1, {"19"},       "7",     8, 0, 7},
        {"bml means detect",        "song.bml",     "bml",   1, {"29", "27"}, "7/fp",  9, 0, 7},
        {"player 3 double play",    "song.bme",     nullptr, 3, {"18", "27"}, "14/fp", 18, 18, 14},
        {"player 2 two panels",     "song.bme",     nullptr, 2, {"18", "27"}, "14/fp", 9, 18, 14},
        {"player 2 no sevens",      "song.bms",     nullptr, 2, {},           "10",    6, 12, 10},
        {"preset 10, player 1",     "song.bms",     "10",    1, {},           "10",    12, 12, 10},
        {"preset 9",                "song.bms",     "9",     1, {},           "9",     9, 0, 9},
        {"preset names fold case",  "song.bms",     "9-BME", 1, {},           "9-BME", 9, 0, 9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh();
        settings.bmspath = r.bmspath;
        if (r.preset) settings.preset = r.preset;
        chart.value[V_PLAYER] = r.player;
        // Notes must be in place before the selection, because without a preset the channels in
        // use decide the layout: a note in "17" turns 5 into 5/fp.
        for (const char* c : r.chans) add_obj(key_channel(c), VISIBLE_NOTE, 1, 1.0, 0);
        select_key_layout();
        // Stops here if nothing was chosen, since the next line dereferences the optional.
        ASSERT_TRUE(keyspec.preset.has_value());
        EXPECT_EQ(*keyspec.preset, r.chosen);
        EXPECT_EQ(keyspec.nleftkeys, r.nleftkeys);
        EXPECT_EQ(keyspec.nrightkeys, r.nrightkeys);
        EXPECT_EQ(keyspec.nkeys, r.nkeys);
    }
}

TEST(KeySpec, RemovedAndPrunedObjectsMarkNothing) {
    fresh();
    add_obj(REMOVED_CHANNEL, VISIBLE_NOTE, 1, 1.0, 0);
    add_obj(BGM_CHANNEL, 0, 1, 1.0, 0);
    select_key_layout();
    // An object counted as a used key could have led to a larger layout; plain "5" shows that
    // neither was.
    EXPECT_EQ(*keyspec.preset, "5");
}

TEST(KeySpec, PresetSpecificationsAreStored) {
    fresh();
    chart.value[V_PLAYER] = 3;
    settings.preset = "14";
    select_key_layout();
    EXPECT_EQ(*keyspec.leftkeys, "16s 11a 12b 13a 14b 15a 18b 19a");
    EXPECT_EQ(*keyspec.rightkeys, "21a 22b 23a 24b 25a 28b 29a 26s");
    // The right side ends with its scratch at the far right.
    EXPECT_EQ(keyspec.keyorder[15], key_channel("26"));
    EXPECT_EQ(keyspec.keykind[static_cast<size_t>(key_channel("26"))], 9);
}

TEST(KeySpec, ExplicitSpecifications) {
    fresh();
    settings.preset = "foo";  // not looked at with -K
    settings.leftkeys = "11a 12b";
    // An empty right side is accepted as "no right panel", although parse_key_spec() itself
    // rejects empty text.
    settings.rightkeys = "";
    select_key_layout();
    EXPECT_FALSE(keyspec.preset.has_value());
    EXPECT_EQ(keyspec.nleftkeys, 2);
    EXPECT_EQ(keyspec.nrightkeys, 0);

    fresh();
    chart.value[V_PLAYER] = 2;
    settings.leftkeys = "11a";
    settings.rightkeys = "21a 26s";
    select_key_layout();
    EXPECT_EQ(keyspec.nleftkeys, 1);
    // The two right lanes follow the single left one, so the end is 1 + 2 = 3. The scratch 26s
    // adds a lane but no key, which leaves nkeys at 2.
    EXPECT_EQ(keyspec.nrightkeys, 3);
    EXPECT_EQ(keyspec.nkeys, 2);
}

TEST(KeySpec, ParseKeySpec) {
    struct row {
        const char* spec;
        // The position after the last lane parsed, or -1 on failure.
        int result;
        std::vector<int> order;  // expected keyorder on success
        std::vector<int> kinds;  // expected keykind of those channels
    };
    // Blanks between lanes are optional, and channel digits may be in either case, but the kind
    // letter must be lower case. Channels run from "10" (0) to "2Z" (71), so "01" and "31" fall
    // outside. A repeated channel, a cut-off lane or a text without lanes fails as a whole.
    const row rows[] = {
        {"16s11a",          2, {6, 1}, {9, 1}},
        {"16s 11a",         2, {6, 1}, {9, 1}},
        {" \t\r\n11a \n",   1, {1}, {1}},
        {"1ab",             1, {10}, {3}},
        {"1Ab",             1, {10}, {3}},
        {"2zp 10y",         2, {71, 0}, {10, 2}},
        {"11q12w13e14r15t", 5, {1, 2, 3, 4, 5}, {4, 5, 6, 7, 8}},
        {"11a 11b",        -1, {}, {}},
        {"11A",            -1, {}, {}},
        {"31a",            -1, {}, {}},
        {"01a",            -1, {}, {}},
        {"11",             -1, {}, {}},
        {"11*",            -1, {}, {}},
        {"11a 1",          -1, {}, {}},
        {"!1a",            -1, {}, {}},
        {"",               -1, {}, {}},
        {" \t ",           -1, {}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.spec);
        // Without this reset the second row would fail, as channels 16 and 11 would still be taken
        // by the first.
        keyspec = {};
        EXPECT_EQ(parse_key_spec(r.spec, 0), r.result);
        for (size_t i = 0; i < r.order.size(); ++i) {
            EXPECT_EQ(keyspec.keyorder[i], r.order[i]);
            EXPECT_EQ(keyspec.keykind[static_cast<size_t>(r.order[i])], r.kinds[i]);
        }
    }
}

TEST(KeySpec, CountsOnlyKindsOneToEight) {
    keyspec = {};
    EXPECT_EQ(parse_key_spec("11p 12s 13y 14t", 0), 4);
    // Only 13y (kind 2) and 14t (kind 8) count; 11p is kind 10 and 12s is kind 9.
    EXPECT_EQ(keyspec.nkeys, 2);
    // A second specification continues the lane list and shares the channels.
    EXPECT_EQ(parse_key_spec("21a", 4), 5);
    // "21" is 2 * 36 + 1 = 73, less 36 is 37.
    EXPECT_EQ(keyspec.keyorder[4], 37);
    EXPECT_EQ(parse_key_spec("11a", 5), -1);
}

using KeySpecDeath = ::testing::Test;

TEST_F(KeySpecDeath, FatalMessages) {
    struct row {
        const char* what;
        const char* preset;
        const char* left;
        const char* right;
        // A pattern searched for in the child's stderr. Where the specification is empty or blank,
        // the closing \n pins down exactly what is echoed after the colon and space.
        const char* message;
    };
    const row rows[] = {
        {"unknown preset",    "foo",   nullptr, nullptr, "Invalid preset name: foo"},
        {"invalid left",      nullptr, "11A",   "", "Invalid key spec for left hand side: 11A"},
        {"empty left",        nullptr, "",      "", "Invalid key spec for left hand side: \n"},
        {"right takes left",  nullptr, "11a",   "11b", "Invalid key spec for right hand side: 11b"},
        {"blank right",       nullptr, "11a",   "  ", "Invalid key spec for right hand side:   \n"},
        {"no left at all",    nullptr, nullptr, "11a", "No key model is specified using -k or -K"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The child process takes the fatal exit and keeps its changes to the globals to itself.
        // If the selection returns normally, exit code 0 does not match the expected 1 and the
        // case fails.
        EXPECT_EXIT(
            {
                fresh();
                if (r.preset) settings.preset = r.preset;
                if (r.left) settings.leftkeys = r.left;
                if (r.right) settings.rightkeys = r.right;
                select_key_layout();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), r.message);
    }
}

} // namespace
