// Difficulties as players name them: the bracket ending a title split off,
// #DIFFICULTY before the bracket, and the colours of the five.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/difficulty.h"

// Checks the difficulty functions against tables of plain values. The first test splits titles
// into a head and a closing bracket. The second fills a chart_row and asks for its class and
// label, then compares the channels of each class's colour.
TEST(Difficulty, BracketEndingATitleIsSplitOff) {
    struct row { const char* title; const char* head; const char* suffix; };
    // Only the last bracket is split off, and spaces around it are dropped: "Song [7keys] [HYPER]"
    // leaves "Song [7keys]". Without a matching opening bracket the title stays whole and the
    // suffix is empty.
    const std::vector<row> rows = {
        {"Song [HYPER]", "Song", "[HYPER]"},
        {"Song (ANOTHER)  ", "Song", "(ANOTHER)"},
        {"Song [7keys] [HYPER]", "Song [7keys]", "[HYPER]"},
        {"Song <INSANE>", "Song", "<INSANE>"},
        {"\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91\xe3\x80\x90\xe5\x9c\xb0\xe7\x8d\x84\xe3\x80\x91",
         "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91", "\xe3\x80\x90\xe5\x9c\xb0\xe7\x8d\x84\xe3\x80\x91"},
        {"Plain Title", "Plain Title", ""},
        {"[HYPER]", "[HYPER]", ""},         // the bracket is the whole title
        {"Broken HYPER]", "Broken HYPER]", ""},
        {"", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        const title_parts p = split_title_suffix(r.title);
        EXPECT_EQ(p.head, r.head);
        EXPECT_EQ(p.suffix, r.suffix);
    }
}

TEST(Difficulty, NamedByDifficultyElseByTheBracket) {
    struct row { int difficulty; const char* title; const char* subtitle; difficulty_class d; const char* label; };
    // Numbers 1 to 5 give a fixed name; 0 and the out-of-range 6 do not. A label taken from a
    // bracket keeps its own spelling ("Hyper") and may exist without a known class ("feat.
    // Someone"). "BLACK ANOTHER" has to count as insane although it contains ANOTHER.
    const std::vector<row> rows = {
        {1, "Song", "", DIFF_BEGINNER, "BEGINNER"},
        {2, "Song", "", DIFF_NORMAL, "NORMAL"},
        {3, "Song [ANOTHER]", "", DIFF_HYPER, "HYPER"},  // #DIFFICULTY wins
        {4, "Song", "", DIFF_ANOTHER, "ANOTHER"},
        {5, "Song", "", DIFF_INSANE, "INSANE"},
        {0, "Song [Hyper]", "", DIFF_HYPER, "Hyper"},
        {0, "Song", "[BLACK ANOTHER]", DIFF_INSANE, "BLACK ANOTHER"},
        {0, "Song", "-remix- (7KEYS ANOTHER)", DIFF_ANOTHER, "7KEYS ANOTHER"},
        {0, "Song (feat. Someone)", "", DIFF_UNKNOWN, "feat. Someone"},
        {6, "Song", "", DIFF_UNKNOWN, ""},
        {0, "Song", "", DIFF_UNKNOWN, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.title) + " / " + r.subtitle);
        // A new row each time, so nothing carries over from the case before.
        chart_row c;
        c.difficulty = r.difficulty;
        c.title = r.title;
        c.subtitle = r.subtitle;
        EXPECT_EQ(chart_difficulty(c), r.d);
        EXPECT_EQ(difficulty_label(c), r.label);
    }
    // Green, blue, yellow, red, purple: each its own, none the unknown's grey.
    const int green = difficulty_colour(DIFF_BEGINNER), blue = difficulty_colour(DIFF_NORMAL);
    const int yellow = difficulty_colour(DIFF_HYPER), red = difficulty_colour(DIFF_ANOTHER);
    const int purple = difficulty_colour(DIFF_INSANE);
    // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7, and the shift binds tighter than
    // &. With 0x20c040 this compares 0xc0 with 0x20. Only the order of channels is checked, so
    // shades may change.
    EXPECT_GT(green >> 8 & 0xff, green >> 16 & 0xff);
    EXPECT_GT(blue & 0xff, blue >> 16 & 0xff);
    EXPECT_GT(yellow >> 16 & 0xff, yellow & 0xff);
    EXPECT_GT(yellow >> 8 & 0xff, yellow & 0xff);
    EXPECT_GT(red >> 16 & 0xff, red >> 8 & 0xff);
    EXPECT_GT(purple & 0xff, purple >> 8 & 0xff);
    EXPECT_GT(purple >> 16 & 0xff, purple >> 8 & 0xff);
}
