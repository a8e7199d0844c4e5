// Difficulty names and colours from #DIFFICULTY or a title's closing bracket.
#include "screens/difficulty.h"

#include <algorithm>

namespace {

// Bracket pairs a title's difficulty is written in, ASCII and full-width.
struct bracket_pair { std::string_view open, close; };
// The closing marks all differ, so a text's end can match one pair at most and the order of the
// pairs decides nothing. The full-width marks are three UTF-8 bytes each, which is why the code
// below takes lengths from open and close.
constexpr std::array<bracket_pair, 6> BRACKETS = {{
    {"[", "]"},
    {"(", ")"},
    {"<", ">"},
    {"\xe3\x80\x90", "\xe3\x80\x91"},  // lenticular brackets
    {"\xef\xbc\xbb", "\xef\xbc\xbd"},  // full-width square brackets
    {"\xef\xbc\x88", "\xef\xbc\x89"},  // full-width parentheses
}};
static_assert(BRACKETS.size() == 6);

std::string_view trimmed_end(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Only a to z change; bytes of multi-byte UTF-8 characters lie outside that range and pass through
// intact.
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Words that name a difficulty, hardest first so "BLACK ANOTHER" is insane.
struct difficulty_word { const char* word; difficulty_class d; };
constexpr std::array<difficulty_word, 11> WORDS = {{
    {"INSANE", DIFF_INSANE},
    {"BLACK", DIFF_INSANE},
    {"LEGGENDARIA", DIFF_INSANE},
    {"ANOTHER", DIFF_ANOTHER},
    {"EXTRA", DIFF_ANOTHER},
    {"HYPER", DIFF_HYPER},
    {"HARD", DIFF_HYPER},
    {"NORMAL", DIFF_NORMAL},
    {"STANDARD", DIFF_NORMAL},
    {"BEGINNER", DIFF_BEGINNER},
    {"EASY", DIFF_BEGINNER},
}};
static_assert(WORDS.size() == 11);

// Searches for substrings, not whole words, and the table's order beats the position in the text:
// "hyper another" finds ANOTHER first, and "Hardcore" counts as HARD.
difficulty_class class_of_words(std::string_view text) {
    const std::string upper = upper_ascii(text);
    for (const difficulty_word& w : WORDS)
        if (upper.find(w.word) != std::string::npos) return w.d;
    return DIFF_UNKNOWN;
}

// The bracket suffix of the title, else of the subtitle.
std::string_view difficulty_suffix(const chart_row& chart) {
    // A title that is nothing but a bracket gives an empty suffix here, so the subtitle gets its
    // turn.
    const std::string_view t = split_title_suffix(chart.title).suffix;
    if (!t.empty()) return t;
    const std::string_view sub = trimmed_end(chart.subtitle);
    if (sub.empty()) return {};
    // A subtitle may be the bracket alone.
    for (const bracket_pair& b : BRACKETS)
        if (sub.size() > b.open.size() + b.close.size() && sub.substr(0, b.open.size()) == b.open &&
            sub.substr(sub.size() - b.close.size()) == b.close)
            return sub;
    // Reached when text stands before the bracket, as in "long version [HYPER]".
    return split_title_suffix(sub).suffix;
}

}  // namespace

// Both parts are views into the caller's text, which must outlive them.
title_parts split_title_suffix(std::string_view title) {
    const std::string_view t = trimmed_end(title);
    for (const bracket_pair& b : BRACKETS) {
        if (t.size() < b.close.size() || t.substr(t.size() - b.close.size()) != b.close) continue;
        // Searching backwards takes the nearest opening mark: "Song (Remix) [HYPER]" splits into
        // "Song (Remix)" and "[HYPER]".
        const size_t open = t.rfind(b.open, t.size() - b.close.size() - 1);
        if (open == std::string_view::npos) return {title, {}};
        const std::string_view head = trimmed_end(t.substr(0, open));
        if (head.empty()) return {title, {}};
        return {head, t.substr(open)};
    }
    return {title, {}};
}

// Text without a matching pair around it comes back unchanged. "[HYPER]" is 7 bytes, so 7 - 1 - 1
// = 5 are taken from offset 1; "[]" gives an empty view.
std::string_view bracket_inside(std::string_view suffix) {
    for (const bracket_pair& b : BRACKETS)
        if (suffix.size() >= b.open.size() + b.close.size() && suffix.substr(0, b.open.size()) == b.open &&
            suffix.substr(suffix.size() - b.close.size()) == b.close)
            return suffix.substr(b.open.size(), suffix.size() - b.open.size() - b.close.size());
    return suffix;
}

difficulty_class chart_difficulty(const chart_row& chart) {
    // The range check comes before the cast, so 0 or 6 falls through to the bracket text.
    if (chart.difficulty >= DIFF_BEGINNER && chart.difficulty <= DIFF_INSANE)
        return static_cast<difficulty_class>(chart.difficulty);
    return class_of_words(bracket_inside(difficulty_suffix(chart)));
}

std::string difficulty_label(const chart_row& chart) {
    if (chart.difficulty >= DIFF_BEGINNER && chart.difficulty <= DIFF_INSANE)
        return DIFFICULTY_NAMES[static_cast<size_t>(chart.difficulty)];
    // Unlike chart_difficulty this keeps words the table lacks: "Song [REMIX]" is labelled REMIX
    // while its class stays DIFF_UNKNOWN.
    return std::string(bracket_inside(difficulty_suffix(chart)));
}

int difficulty_colour(difficulty_class d) {
    constexpr std::array<int, 6> colours = {
        0xd0d0d0,  // DIFF_UNKNOWN
        0x60e060,  // DIFF_BEGINNER
        0x50a8ff,  // DIFF_NORMAL
        0xffc030,  // DIFF_HYPER
        0xff4848,  // DIFF_ANOTHER
        0xc060ff,  // DIFF_INSANE
    };
    static_assert(colours.size() == DIFFICULTY_NAMES.size());
    // The clamp keeps a value cast from outside the enum within the array: -1 takes the first
    // colour, 9 the last.
    return colours[static_cast<size_t>(std::clamp(static_cast<int>(d), 0, 5))];
}
