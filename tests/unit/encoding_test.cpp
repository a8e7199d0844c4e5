// Console text: Shift-JIS shown as UTF-8, UTF-8 kept, and cuts by terminal
// columns that never split a character.
#include <gtest/gtest.h>

#include <string>

#include "text/encoding.h"

namespace {

// Tables of byte strings drive the console conversion, the column count with its cut, and the
// UTF-8 check. Valid UTF-8 passes through the conversion unchanged, other input is read as
// Shift-JIS, and bytes that fit neither come back as they were. Non-ASCII text is written as hex
// escapes, so the expected bytes do not depend on how the source is encoded.
TEST(ConsoleText, ShiftJisBecomesUtf8AndUtf8Stays) {
    struct row { const char* what; std::string in, out; };
    const row rows[] = {
        {"ASCII", "Song Title", "Song Title"},
        {"UTF-8 kept", "\xe6\x9b\xb2 \xe3\x82\xbd", "\xe6\x9b\xb2 \xe3\x82\xbd"},
        {"Shift-JIS kana and kanji", "\x83\x5c\x83\x93\x83\x4f \x8b\xc8", "\xe3\x82\xbd\xe3\x83\xb3\xe3\x82\xb0 \xe6\x9b\xb2"},
        {"Shift-JIS half-width kana", "\xb1\xb2", "\xef\xbd\xb1\xef\xbd\xb2"},
        {"CP932 extension (circled 1)", "\x87\x40", "\xe2\x91\xa0"},
        {"neither: kept as it is", "\xff\xfe", "\xff\xfe"},
        {"lone lead byte at the end", "ab\x83", "ab\x83"},
        {"empty", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(console_text(r.in), r.out);
    }
}

// A cut keeps the longest run of whole characters that fits. Three kana cut to 5 columns give two,
// 4 columns wide, because the third would reach 6.
TEST(ConsoleText, ColumnsAndCuts) {
    const std::string kana = "\xe3\x82\xbd";      // wide: 2 columns
    const std::string e_acute = "e\xcc\x81";      // e and a combining accent: 1 column
    const std::string half_kana = "\xef\xbd\xb1"; // half-width: 1 column
    struct row { const char* what; std::string text; size_t columns; size_t cut_to; std::string cut; };
    // The literal "\xff\xfe" "a" is in two pieces because a hex escape takes in every hex digit
    // that follows, and a is one.
    const row rows[] = {
        {"ASCII", "abcdef", 6, 4, "abcd"},
        {"wide characters", kana + kana + kana, 6, 4, kana + kana},
        {"a wide character that does not fit whole", kana + kana + kana, 6, 5, kana + kana},
        {"a cut between them", "a" + kana + "b", 4, 2, "a"},
        {"combining marks stay with their letter", e_acute + e_acute, 2, 1, e_acute},
        {"half-width kana", half_kana + half_kana, 2, 1, half_kana},
        {"bytes that are not UTF-8 count one each", "\xff\xfe" "a", 3, 2, "\xff\xfe"},
        {"a truncated sequence is not split further", "a\xe3\x82", 3, 2, "a\xe3"},
        {"shorter than the cut", "ab", 2, 63, "ab"},
        {"nothing", "", 0, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(console_columns(r.text), r.columns);
        EXPECT_EQ(std::string(cut_to_columns(r.text, r.cut_to)), r.cut);
    }
}

TEST(ConsoleText, Utf8Validation) {
    struct row { std::string text; bool valid; };
    // The rejected sequences would decode to U+002F in two bytes, U+D800 and U+110000. 0x83 is a
    // continuation byte and cannot begin a character.
    const row rows[] = {
        {"plain", true},
        {"\xe9\x9f\xb3", true},
        {"\xf0\x9f\x8e\xb5", true},
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\x83\x5c", false},          // Shift-JIS
        {"\xe9\x9f", false},          // cut short
    };
    for (const row& r : rows) EXPECT_EQ(is_valid_utf8(r.text), r.valid) << r.text;
}

} // namespace
