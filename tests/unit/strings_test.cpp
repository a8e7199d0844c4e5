// The text helpers: ASCII-only case folding and printf into a string.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "text/strings.h"

// Checks four kinds of text helper: comparison without case, suffix matching, printf into a
// string, and times as text. The first two tests walk tables of rows, naming the row in the trace
// so a failure shows which input broke. The last test changes the process-wide TZ variable and
// puts it back before it ends.
TEST(Strings, StrieqFoldsOnlyAsciiLetters) {
    struct row { const char* what; std::string a, b; int want; };
    const row rows[] = {
        {"same", "abc", "abc", 1},
        {"case folded", "song.BmS", "SONG.bms", 1},
        {"both empty", "", "", 1},
        {"different letter", "abc", "abd", 0},
        {"longer", "abc", "abcd", 0},
        {"shorter", "abcd", "abc", 0},
        {"[ is not {", "[", "{", 0},       // 0x5b and 0x7b differ only in bit 5
        {"@ is not `", "@", "`", 0},
        {"^ is not ~", "^", "~", 0},
        {"latin-1 not folded", "\xe9", "\xc9", 0},
        {"utf-8 not folded", "\xc3\xa9", "\xc3\x89", 0},
        {"embedded NUL counts", std::string("a\0b", 3), std::string("a\0c", 3), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(strieq(r.a, r.b), r.want);
        // Run with the sides swapped, so the "longer" and "shorter" rows also guard against
        // reading only as far as one side.
        EXPECT_EQ(strieq(r.b, r.a), r.want);
    }
}

TEST(Strings, StrisuffixMatchesTheEnd) {
    struct row { const char* s; const char* suffix; int want; };
    const row rows[] = {
        {"song.BMS", ".bms", 1}, {"song.bms", ".bms", 1}, {".bms", ".BMS", 1},
        {"bms", ".bms", 0},      {"song.bme", ".bms", 0}, {"song.bms.txt", ".bms", 0},
        {"", "", 1},             {"x", "", 1},            {"", "x", 0},
        {"a{", "A[", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.s) + " / " + r.suffix);
        EXPECT_EQ(strisuffix(r.s, r.suffix), r.want);
    }
}

TEST(Strings, FormatHasNoLengthLimit) {
    EXPECT_EQ(format("%s", ""), "");
    EXPECT_EQ(format("\r%72s\r", ""), "\r" + std::string(72, ' ') + "\r");
    // 1.005 has no exact double; the nearest lies just below it, so two decimals give 1.00 and not
    // 1.01.
    EXPECT_EQ(format("%d%% %.2f %-3s|", 50, 1.005, "a"), "50% 1.00 a  |");
    const std::string big(5000, 'x');
    EXPECT_EQ(format("<%s>", big.c_str()), "<" + big + ">");
}

TEST(Strings, TimeTextsAndMomentsNoCalendarHolds) {
    EXPECT_EQ(utc_time_text(0, "%Y-%m-%d %H:%M UTC"), "1970-01-01 00:00 UTC");
    EXPECT_EQ(utc_time_text(1798761600, "%Y-%m-%d"), "2027-01-01");
    EXPECT_EQ(utc_time_text(9223372036854775807LL, "%Y"), "") << "a year past what the calendar holds";
    EXPECT_EQ(utc_time_text(0, std::string(100, 'x').c_str()), "") << "a text longer than kept";
    const char* tz = std::getenv("TZ");
    // Copied because setenv may overwrite or free the text getenv points to.
    const std::string before = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(local_time_text(86399, "%H:%M:%S"), "23:59:59");
    if (tz) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    // The C library keeps the zone it last read, so it must read the restored TZ again.
    tzset();
}
