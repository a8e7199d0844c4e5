// A chart's difficulty as players name it: #DIFFICULTY 1-5 as BEGINNER ..
// INSANE, else the bracketed word that ends its title, and the colour its level
// is drawn in. Pure text logic; owns nothing.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "library/library.h"

// The five difficulties, 0 for none known.
enum difficulty_class { DIFF_UNKNOWN = 0, DIFF_BEGINNER, DIFF_NORMAL, DIFF_HYPER, DIFF_ANOTHER, DIFF_INSANE };

inline constexpr std::array<const char*, 6> DIFFICULTY_NAMES = {
    "",          // DIFF_UNKNOWN
    "BEGINNER",  // DIFF_BEGINNER
    "NORMAL",    // DIFF_NORMAL
    "HYPER",     // DIFF_HYPER
    "ANOTHER",   // DIFF_ANOTHER
    "INSANE",    // DIFF_INSANE
};
static_assert(DIFFICULTY_NAMES.size() == 6);

// A title split before the bracketed text that ends it ("Song [HYPER]" is
// "Song" and "[HYPER]"): suffix is empty when the title ends in no bracket,
// or when the bracket is all there is.
struct title_parts {
    std::string_view head;     // without the blanks before the bracket
    std::string_view suffix;   // the bracket with its text, as written
};
title_parts split_title_suffix(std::string_view title);

// The text inside a bracket suffix ("[HYPER]" gives "HYPER").
std::string_view bracket_inside(std::string_view suffix);

// The difficulty a chart shows: its #DIFFICULTY when 1 to 5, else the one its
// title's (then subtitle's) bracket names, if any.
difficulty_class chart_difficulty(const chart_row& chart);

// What the panel calls the chart's difficulty: the name of #DIFFICULTY 1-5,
// else the bracketed text ending its title or subtitle; "" when neither.
std::string difficulty_label(const chart_row& chart);

// The colour of a level of that difficulty: beginner green, normal blue,
// hyper yellow, another red, insane purple; light grey when unknown.
int difficulty_colour(difficulty_class d);
