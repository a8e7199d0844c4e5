// The decoding pass: small charts in, objects and measure lengths out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "chart/measures.h"
#include "chart/model.h"
#include "chart/reader.h"
#include "text/strings.h"

namespace {

// Parses short chart texts and compares the decoded objects, measure factors and chart length with
// written-out results. read_chart clears the global chart and parses with a generator seeded with
// 1; objects() then turns the object list into one string that a table row can hold. The fast
// scanning code is checked against plain loops on random data from fixed seeds. A result must be
// read before the next read_chart replaces it.
void read_chart(std::string_view text) {
    chart = {};
    rng_state rng;
    rng_seed_with(rng, 1);
    parse_bms_text(text, rng);
}

// Index 0 tells the added image from one in the chart: pair 00 is an empty slot, so a decoded
// image has at least index 1.
bool is_default_poor(const obj& o) {
    return o.chan == BGA_CHANNEL && o.type == BGA_POOR && o.index == 0 && o.time == 0.0;
}

// The object list as "chan/type/index@time" words ("!damage" for mines), in
// list order; the default poor image shows as "poor" unless left out.
std::string objects(bool with_default_poor = false) {
    std::string out;
    for (const obj& o : chart.objs) {
        if (is_default_poor(o) && !with_default_poor) continue;
        if (!out.empty()) out += ' ';
        // Six significant digits show 1 + 2.0 / 3 as 1.66667; PositionsAreExactFractions compares
        // the unrounded values.
        out += is_default_poor(o) ? std::string("poor") : format("%d/%d/%d@%.6g", o.chan, o.type, o.index, o.time);
        if (o.damage != 0) out += format("!%d", o.damage);
    }
    return out;
}

struct decode_case {
    const char* what;
    const char* text;
    const char* objs;  // objects(), default poor image left out
};

void check_rows(const decode_case* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(rows[i].what);
        read_chart(rows[i].text);
        EXPECT_EQ(objects(), rows[i].objs);
    }
}

}  // namespace

// A pair's time is measure + position / pairs, with empty and invalid pairs counted: in 01!!02 the
// last lands at 1 + 2/3. Channels are read in base 36 less 36, so 11 becomes 1 and 21 becomes 37.
// The mine rows fit value * 512 / 200 rounded down: 0A is 10 and gives 25, 5K is 200 and gives
// 512.
TEST(Decode, PairsAndChannels) {
    const decode_case rows[] = {
        {"four notes", "#00111:01020304\n", "1/2/1@1 1/2/2@1.25 1/2/3@1.5 1/2/4@1.75"},
        {"odd last character dropped", "#00111:010\n", "1/2/1@1"},
        {"empty slots count", "#00111:0100ZZ00\n", "1/2/1@1 1/2/1295@1.5"},
        {"invalid middle pair counts", "#00111:01!!02\n", "1/2/1@1 1/2/2@1.66667"},
        {"data between blanks", "#00111: \t0102 03\n", "1/2/1@1 1/2/2@1.5"},
        {"no data", "#00111:\n", ""},
        {"lower-case keys", "#00111:0a\n", "1/2/10@1"},
        {"background sound", "#00101:0A\n", "72/0/10@1"},
        {"layers, BPM by index, stop", "#00004:01\n#00007:02\n#00008:03\n#00009:04\n#0000A:05\n",
         "73/0/1@0 73/1/2@0 74/1/3@0 75/0/4@0 73/2/5@0"},
        {"hex BPM", "#00203:FF\n", "74/0/255@2"},
        {"hex BPM, lower case", "#00203:0a10\n", "74/0/10@2 74/0/16@2.5"},
        {"hex BPM rejects G0, 1G and 00", "#00203:G01G00\n", ""},
        {"invisible note", "#00131:01\n", "1/3/1@1"},
        {"second player", "#00121:01\n#00141:02\n", "37/2/1@1 37/3/2@1"},
        {"last channels of each family", "#0012Z:01\n#0014Z:02\n", "71/2/1@1 71/3/2@1"},
        {"unused channels", "#00105:01\n#0010B:01\n#0017Z:01\n#001ZZ:01\n#001F0:01\n", ""},
        {"decoding order is line order", "#00211:01\n#00111:0203\n", "1/2/2@1 1/2/3@1.5 1/2/1@2"},
        {"mine damage 25", "#001D1:0A\n", "1/4/0@1!25"},
        {"mine ZZ empties the gauge", "#001D1:ZZ\n", "1/4/0@1!-1"},
        {"mine 5K is 512", "#001D1:5K\n", "1/4/0@1!512"},
        {"mine 5L and 00 dropped", "#001D1:5L00\n", ""},
        {"mine 01 is 2", "#001E1:01\n", "37/4/0@1!2"},
    };
    check_rows(rows, std::size(rows));
}

// Pair decoding against a byte-by-byte reading of the same data, over mostly
// empty data (the decoder skips runs of empty slots eight at a time).
TEST(Decode, PairsMatchAPlainReading) {
    std::mt19937 gen(11);
    for (int i = 0; i < 300; ++i) {
        std::string data;
        for (size_t n = gen() % 300; n > 0; --n) {
            const unsigned pick = gen() % 40;
            // Of 40 values 34 give an empty pair, 5 a random key and 1 an invalid pair, so long
            // empty runs break at varying places.
            data += pick < 34 ? "00" : pick < 39 ? key_name(static_cast<int>(gen() % 1296)) : "!0";
        }
        if (gen() % 2) data += '0';
        std::string want;
        const size_t n = data.size() / 2;
        for (size_t j = 0; j < n; ++j) {
            int v = 0;
            if (!key2index(std::string_view(data).substr(2 * j, 2), v) || v == 0) continue;
            if (!want.empty()) want += ' ';
            want += format("1/2/%d@%.6g", v, 1 + static_cast<double>(j) / static_cast<double>(n));
        }
        SCOPED_TRACE(data);
        read_chart("#00111:" + data + "\n");
        EXPECT_EQ(objects(), want);
    }
}

TEST(Decode, PositionsAreExactFractions) {
    read_chart("#00111:01!!02\n#00311:010203\n");
    // Two notes, three notes and the poor image, which comes last: objs[1] is the third pair of
    // measure 1 and objs[3] the second of measure 3. A wrong count stops the test before the
    // indexing.
    ASSERT_EQ(nobjs(), 6);  // with the default poor image
    EXPECT_EQ(chart.objs[1].time, 1 + 2.0 / 3);
    EXPECT_EQ(chart.objs[3].time, 3 + 1.0 / 3);
    EXPECT_FALSE(chart.objs[0].graded);
}

// The marker turns the latest note on its channel from type 2 into a start of type 1 and itself
// becomes the end, type 0, with its own index 1295. Without an open note there it adds nothing, so
// the second ZZ of 01ZZZZ vanishes.
TEST(Decode, LongNoteObject) {
    const decode_case rows[] = {
        {"marker ends the note", "#LNOBJ ZZ\n#00111:01ZZ\n", "1/1/1@1 1/0/1295@1.5"},
        {"header after the data still applies", "#00111:01ZZ\n#LNOBJ ZZ\n", "1/1/1@1 1/0/1295@1.5"},
        {"marker without a note", "#LNOBJ ZZ\n#00111:ZZ01\n", "1/2/1@1.5"},
        {"second marker ignored", "#LNOBJ ZZ\n#00111:01ZZZZ\n", "1/1/1@1 1/0/1295@1.33333"},
        {"across measures", "#LNOBJ ZZ\n#00111:01\n#00211:ZZ\n", "1/1/1@1 1/0/1295@2"},
        {"latest note only", "#LNOBJ ZZ\n#00111:0102ZZ\n", "1/2/1@1 1/1/2@1.33333 1/0/1295@1.66667"},
        {"other key's note", "#LNOBJ ZZ\n#00111:01\n#00112:ZZ\n", "1/2/1@1"},
        {"without #LNOBJ a plain note", "#00111:01ZZ\n", "1/2/1@1 1/2/1295@1.5"},
        {"#LNOBJ 00 is none", "#LNOBJ ZZ\n#LNOBJ 00\n#00111:01ZZ\n", "1/2/1@1 1/2/1295@1.5"},
    };
    check_rows(rows, std::size(rows));
}

// Filled pairs on channels 51 and 61 are start and end in turn, whatever their values. A start
// left open gets an end of index 0 one measure past the last measure M of the chart: with a note
// in measure 3 it stands at 4.
TEST(Decode, LongNoteType1) {
    const decode_case rows[] = {
        {"alternating", "#00151:0100010001000100\n", "1/1/1@1 1/0/1@1.25 1/1/1@1.5 1/0/1@1.75"},
        {"values need not match", "#00151:0102\n", "1/1/1@1 1/0/2@1.5"},
        {"open note closed at M + 1", "#00151:01\n#00311:02\n", "1/1/1@1 1/2/2@3 1/0/0@4"},
        {"no gap rule under type 1", "#00151:AA\n#00511:01\n", "1/1/370@1 1/2/1@5 1/0/0@6"},
        {"second player", "#00161:01\n#00161:02\n", "37/1/1@1 37/0/2@1"},
        {"other #LNTYPE values ignore the channels", "#LNTYPE 3\n#00151:0102\n", ""},
    };
    check_rows(rows, std::size(rows));
}

// A run of equal pairs is one note, and its end has index 0: AAAA in measure 1 and AA00 in measure
// 2 end at 2.5. A 00 pair or a missing measure ends the run, while an invalid pair does not. An
// open run closes one measure after its own last line, whatever M is, and that end is appended
// late, so the list need not be in time order.
TEST(Decode, LongNoteType2) {
    const decode_case rows[] = {
        {"run across measures", "#LNTYPE 2\n#00151:AAAA\n#00251:AA00\n", "1/1/370@1 1/0/0@2.5"},
        {"missing measure ends the run", "#LNTYPE 2\n#00151:AAAA\n#00451:BB\n",
         "1/1/370@1 1/0/0@2 1/1/407@4 1/0/0@5"},
        {"gap restarts an equal value", "#LNTYPE 2\n#00151:AA\n#00351:AA\n", "1/1/370@1 1/0/0@2 1/1/370@3 1/0/0@4"},
        {"change of value", "#LNTYPE 2\n#00151:AABB\n", "1/1/370@1 1/0/0@1.5 1/1/407@1.5 1/0/0@2"},
        {"empty pairs around a run", "#LNTYPE 2\n#00151:00AA00\n", "1/1/370@1.33333 1/0/0@1.66667"},
        {"empty pair after a gap", "#LNTYPE 2\n#00151:AA\n#00351:00AA\n", "1/1/370@1 1/0/0@2 1/1/370@3.5 1/0/0@4"},
        {"invalid pair skipped", "#LNTYPE 2\n#00151:AA!!AA\n", "1/1/370@1 1/0/0@2"},
        {"open run closed after its last measure", "#LNTYPE 2\n#00151:AA\n#00511:01\n", "1/1/370@1 1/2/1@5 1/0/0@2"},
        {"open run in the last measure closed at M + 1", "#LNTYPE 2\n#00551:AA\n", "1/1/370@5 1/0/0@6"},
        {"open run one measure before the last", "#LNTYPE 2\n#00451:AA\n#00511:01\n", "1/1/370@4 1/2/1@5 1/0/0@6"},
        {"empty line only", "#LNTYPE 2\n#00151:00\n", ""},
    };
    check_rows(rows, std::size(rows));
}

// An image at exactly 0 replaces the default; one at 0.5 does not. The lengths show that an image
// in measure 1 moves the end to 3, while #STP001 leaves it at 2.
TEST(Decode, DefaultPoorImage) {
    struct row { const char* what; const char* text; const char* objs; double length; };
    const row rows[] = {
        {"empty chart", "", "poor", 2},
        {"image at 0 replaces it", "#00006:01\n", "73/3/1@0", 2},
        {"first pair empty", "#00006:0001\n", "73/3/1@0.5 poor", 2},
        {"image in a later measure", "#00106:01\n", "73/3/1@1 poor", 3},
        {"#STP objects come first", "#STP001.500 100\n", "75/1/100@1.5 poor", 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        read_chart(r.text);
        EXPECT_EQ(objects(true), r.objs);
        EXPECT_EQ(chart.length, r.length);
    }
}

// A factor that is zero, negative, not finite, unreadable or as small as 0.0005 falls back to 1.0,
// while 0.002 and 1e300 stay. Text after a readable number is ignored.
TEST(Decode, MeasureLengths) {
    struct row { const char* what; const char* text; int measure; double factor; };
    const row rows[] = {
        {"three quarters", "#00002:0.75\n", 0, 0.75},
        {"zero", "#00002:0\n", 0, 1.0},
        {"not a number", "#00002:abc\n", 0, 1.0},
        {"too short", "#00002:0.0005\n", 0, 1.0},
        {"just above the limit", "#00002:0.002\n", 0, 0.002},
        {"negative", "#00002:-2\n", 0, 1.0},
        {"nan", "#00002:nan\n", 0, 1.0},
        {"-inf", "#00002:-inf\n", 0, 1.0},
        {"huge", "#00002:1e300\n", 0, 1e300},
        {"inf", "#00002:inf\n", 0, 1.0},
        {"overflow to inf", "#00002:1e400\n", 0, 1.0},
        {"hex", "#00302:0x1p-1\n", 3, 0.5},
        {"leading blanks", "#00002: \t0.5\n", 0, 0.5},
        {"trailing text", "#00002:1.5abc\n", 0, 1.5},
        {"last line in the file wins", "#00102:0.5\n#00102:0.25\n", 1, 0.25},
        {"measure 999", "#99902:0.5\n", 999, 0.5},
        {"unset measure", "#00002:0.5\n", 1, 1.0},
        {"measure -1", "#00002:0.5\n", -1, 1.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        read_chart(r.text);
        EXPECT_EQ(shorten(r.measure), r.factor);
        EXPECT_EQ(objects(), "");
    }
    // Every entry is fixed up, the unused ones above 999 included.
    read_chart("");
    for (double f : chart._shorten) ASSERT_EQ(f, 1.0);
}

// The highest measure number counts wherever its line stands. A length line such as #00502 and a
// line without data count too, and an empty chart ends at 0 + 2.
TEST(Decode, LengthIsLastMeasurePlusTwo) {
    struct row { const char* text; double length; };
    const row rows[] = {
        {"", 2}, {"#01011:01\n", 12}, {"#99911:01\n#00111:01\n", 1001}, {"#00502:0.5\n", 7}, {"#00511:\n", 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        read_chart(r.text);
        EXPECT_EQ(chart.length, r.length);
    }
}

TEST(Decode, ChannelDataAndFilledPairs) {
    EXPECT_EQ(channel_data("00111: \t0102 03\r\n"), "0102");
    EXPECT_EQ(channel_data("00111:\r\n"), "");
    EXPECT_EQ(channel_data("00111:"), "");
    EXPECT_EQ(count_filled_pairs("00111:0100ZZ000\r\n"), 2u);
    // Split after \x01, as the escape would otherwise take in the digits 02 that follow.
    EXPECT_EQ(channel_data("00111:01\x01" "02\v03 04"), "01\x01" "02\v03");

    // The word-at-a-time scans against a byte-by-byte count.
    std::mt19937 gen(3);
    const char bytes[] = "000001 \t\r\n\x01\x20\x21\x80\xff";
    for (int i = 0; i < 2000; ++i) {
        std::string line = "00111:";
        // The - 1 leaves out the terminating zero of the array, which strchr below would find at
        // the end of its set and take for a blank.
        for (size_t n = gen() % 40; n > 0; --n) line += bytes[gen() % (sizeof bytes - 1)];
        const std::string_view data = channel_data(line);
        size_t begin = 6;
        while (begin < line.size() && std::strchr(" \t\r\n", line[begin])) ++begin;
        size_t end = begin;
        while (end < line.size() && !std::strchr(" \t\r\n", line[end])) ++end;
        ASSERT_EQ(data, std::string_view(line).substr(std::min(begin, line.size()), end - begin)) << line;
        // The pair count strips line ends alone, unlike channel_data: a space or tab in the data
        // makes its pair a filled one.
        std::string_view rest = std::string_view(line).substr(6);
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
        size_t filled = 0;
        // An odd last character is left out; the comparison adds 0 or 1.
        for (size_t j = 0; j + 1 < rest.size(); j += 2) filled += rest[j] != '0' || rest[j + 1] != '0';
        ASSERT_EQ(count_filled_pairs(line), filled) << line;
    }
}
