// The BMS reader: keywords and their scan patterns, #RANDOM/#IF blocks, line
// pieces, channel-line acceptance and sorting, and the file wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "chart/model.h"
#include "chart/reader.h"
#include "shell/options.h"
#include "text/strings.h"

using namespace std::string_literals;

namespace {

// The same seed gives the same state, so a test can keep a second generator, step it by the draws
// the reader ought to make, and compare the two at the end.
rng_state seeded(uint32_t seed) {
    rng_state rng;
    rng_seed_with(rng, seed);
    return rng;
}

// Takes in the position and carry as well as the words, so a draw too many or too few shows even
// when the chart came out right.
bool same_state(const rng_state& a, const rng_state& b) {
    return a.words == b.words && a.carry == b.carry && a.pos == b.pos;
}

// Reads text into a fresh chart; returns the generator as the reader left it.
rng_state read_chart(std::string_view text, uint32_t seed = 1) {
    // chart is a global that the reader adds to and the tests look at afterwards, so it goes back
    // to its defaults before each read.
    chart = {};
    rng_state rng = seeded(seed);
    parse_bms_text(text, rng);
    return rng;
}

// The objects as "chan/type/index@time" words in list order, without the
// default poor image.
std::string objects() {
    std::string out;
    for (const obj& o : chart.objs) {
        // The reader adds this image to a chart by itself; an empty text leaves it as the one
        // object. Dropping it here lets the tests expect an empty string for a chart with no
        // notes.
        if (o.chan == BGA_CHANNEL && o.type == BGA_POOR && o.index == 0 && o.time == 0.0) continue;
        if (!out.empty()) out += ' ';
        // #00111:01 comes out as 1/2/1@1: channel 1, type 2, index 1, at measure 1. The time is
        // rounded to six significant digits.
        out += format("%d/%d/%d@%.6g", o.chan, o.type, o.index, o.time);
    }
    return out;
}

struct header_case {
    const char* what;
    std::string text;
    std::function<void()> check;  // runs on the chart read from text
};

void check_headers(const std::vector<header_case>& rows) {
    for (const header_case& r : rows) {
        SCOPED_TRACE(r.what);
        read_chart(r.text);
        r.check();
    }
}

}  // namespace

TEST(Reader, Tempo) {
    // An untouched chart: comparing a whole table with it shows that no slot was written, not just
    // the one named in the text.
    const chart_state fresh;
    // The tempo is taken if it is above 0, which drops 0, -120 and nan but lets infinity through,
    // and 1e400 overflows to infinity. Keys are two base-36 digits in either case: zz is 35 * 36 +
    // 35 = 1295. The keyed form needs a space, not a tab, before its number, and stores negative
    // values.
    check_headers({
        {"#BPM", "#BPM 150\n", [] { EXPECT_EQ(chart.initbpm, 150.0); }},
        {"lower case", "#bpm 150\n", [] { EXPECT_EQ(chart.initbpm, 150.0); }},
        {"mixed case", "#Bpm 150\n", [] { EXPECT_EQ(chart.initbpm, 150.0); }},
        {"tab and leading blanks", " \t#BPM\t150.5\n", [] { EXPECT_EQ(chart.initbpm, 150.5); }},
        {"0 ignored", "#BPM 0\n", [] { EXPECT_EQ(chart.initbpm, 130.0); }},
        {"negative ignored", "#BPM -120\n", [] { EXPECT_EQ(chart.initbpm, 130.0); }},
        {"nan ignored", "#BPM nan\n", [] { EXPECT_EQ(chart.initbpm, 130.0); }},
        {"hex", "#BPM 0x10\n", [] { EXPECT_EQ(chart.initbpm, 16.0); }},
        {"inf", "#BPM inf\n", [] { EXPECT_EQ(chart.initbpm, INFINITY); }},
        {"overflow", "#BPM 1e400\n", [] { EXPECT_EQ(chart.initbpm, INFINITY); }},
        {"not after a comment character", "x#BPM 150\n", [] { EXPECT_EQ(chart.initbpm, 130.0); }},
        {"#BPM01", "#BPM01 180\n", [] { EXPECT_EQ(chart.bpmtab[1], 180.0); }},
        {"#BPM01 with a tab", "#BPM01\t180\n", [&] { EXPECT_EQ(chart.bpmtab, fresh.bpmtab); }},
        {"#BPM01 negative", "#BPM01 -60\n", [] { EXPECT_EQ(chart.bpmtab[1], -60.0); }},
        {"#BPMzz", "#BPMzz  90\n", [] { EXPECT_EQ(chart.bpmtab[1295], 90.0); }},
        {"one-character key", "#BPM1 150\n", [&] {
             EXPECT_EQ(chart.bpmtab, fresh.bpmtab);
             EXPECT_EQ(chart.initbpm, 130.0);
         }},
        {"#STOP", "#STOP01 96\n#STOP02\t192\n", [] {
             // Stops are given in 192nds: 96 / 192 is 0.5 and 192 / 192 is 1. A tab will do before
             // this number, unlike after a #BPM key.
             EXPECT_EQ(chart.stoptab[1], 0.5);
             EXPECT_EQ(chart.stoptab[2], 1.0);
         }},
        {"#STOP 0 and negative ignored", "#STOP01 0\n#STOP02 -5\n", [&] { EXPECT_EQ(chart.stoptab, fresh.stoptab); }},
        {"#STOP saturates", "#STOP01 99999999999\n", [] { EXPECT_EQ(chart.stoptab[1], INT_MAX / 192.0); }},
    });
}

TEST(Reader, TextsAndValues) {
    const std::string long_title(2000, 'a');
    check_headers({
        {"#TITLE keeps trailing blanks", "#TITLE \t Song  \n", [] { EXPECT_EQ(chart.string[S_TITLE], "Song  "); }},
        {"#TITLE stops at CR", "#TITLE Song\r\n", [] { EXPECT_EQ(chart.string[S_TITLE], "Song"); }},
        {"#TITLE empty keeps the earlier", "#TITLE a\n#TITLE\n#TITLE  \r\n", [] { EXPECT_EQ(chart.string[S_TITLE], "a"); }},
        {"#TITLE2 ignored", "#TITLE2 x\n", [] { EXPECT_EQ(chart.string[S_TITLE], ""); }},
        {"#TITLE cut to 1023", "#TITLE " + long_title + "\n",
         [] { EXPECT_EQ(chart.string[S_TITLE], std::string(1023, 'a')); }},
        {"the other texts", "#genre G\n#ARTIST A\n#STAGEFILE s.bmp\n#PATH_WAV dir/\n", [] {
             EXPECT_EQ(chart.string[S_GENRE], "G");
             EXPECT_EQ(chart.string[S_ARTIST], "A");
             EXPECT_EQ(chart.string[S_STAGEFILE], "s.bmp");
             EXPECT_EQ(chart.string[S_BASEPATH], "dir/");
         }},
        {"values", "#PLAYER 3\n#PLAYLEVEL 12\n#RANK 0\n#LNTYPE 2\n", [] {
             EXPECT_EQ(chart.value[V_PLAYER], 3);
             EXPECT_EQ(chart.value[V_PLAYLEVEL], 12);
             EXPECT_EQ(chart.value[V_RANK], 0);
             EXPECT_EQ(chart.value[V_LNTYPE], 2);
         }},
        {"#TOTAL, the last one read", "#TOTAL 300\n#TOTAL 412.5\n", [] { EXPECT_EQ(chart.total, 412.5); }},
        {"#TOTAL without a number, or glued, leaves it unset", "#TOTAL abc\n#TOTAL\n#TOTAL300\n",
         [] { EXPECT_EQ(chart.total, 0.0); }},
        {"#TOTAL of a huge exponent is not kept", "#TOTAL 1e999\n", [] { EXPECT_EQ(chart.total, 0.0); }},
        {"#PLAYLEVEL is not #PLAYER", "#PLAYLEVEL 5\n", [] {
             EXPECT_EQ(chart.value[V_PLAYER], 1);
             EXPECT_EQ(chart.value[V_PLAYLEVEL], 5);
         }},
        {"signs, trailing text, unchecked", "#PLAYER -5\n#RANK +3x\n", [] {
             EXPECT_EQ(chart.value[V_PLAYER], -5);
             EXPECT_EQ(chart.value[V_RANK], 3);
         }},
        {"no blank or no number", "#PLAYER3\n#RANK x\n#LNTYPE -\n", [] {
             EXPECT_EQ(chart.value[V_PLAYER], 1);
             EXPECT_EQ(chart.value[V_RANK], 2);
             EXPECT_EQ(chart.value[V_LNTYPE], 1);
         }},
        {"overflow saturates", "#PLAYLEVEL 99999999999\n#RANK -99999999999\n", [] {
             // A number too large for int is held at the nearest end of its range instead of
             // wrapping round.
             EXPECT_EQ(chart.value[V_PLAYLEVEL], INT_MAX);
             EXPECT_EQ(chart.value[V_RANK], INT_MIN);
         }},
        {"#LNOBJ", "#LNOBJ zz\n", [] { EXPECT_EQ(chart.value[V_LNOBJ], 1295); }},
        {"#LNOBJ one character", "#LNOBJ 01\n#LNOBJ Z\n", [] { EXPECT_EQ(chart.value[V_LNOBJ], 1); }},
        {"unknown words ignored", "#TOTAL 300\n#SWITCH 1\n#CASE 1\n", [] {
             // The one object is the default poor image, and 2 is the length of a chart with no
             // channel lines.
             EXPECT_EQ(nobjs(), 1);
             EXPECT_EQ(chart.length, 2.0);
         }},
    });
}

TEST(Reader, PathsAndBlits) {
    check_headers({
        {"#WAV", "#WAV01 a.wav\n#bmp00 poor.bmp\n", [] {
             EXPECT_EQ(chart.sndpath[1], "a.wav");
             EXPECT_EQ(chart.imgpath[0], "poor.bmp");
         }},
        {"repeated #WAV", "#WAV01 a.wav\n#WAV01 b.wav\n", [] { EXPECT_EQ(chart.sndpath[1], "b.wav"); }},
        {"rest of the line", "#WAV0z\t x y.wav \r\n", [] { EXPECT_EQ(chart.sndpath[35], "x y.wav "); }},
        {"long path kept whole", "#WAV01 " + std::string(3000, 'p') + "\n",
         [] { EXPECT_EQ(chart.sndpath[1], std::string(3000, 'p')); }},
        {"one-character key, three characters, no path", "#WAV1 a.wav\n#WAV012 a.wav\n#WAV02 \n#WAV03\n", [] {
             // None of the four lines fits: a key of one character, one of three, and two with no
             // path, so every slot stays empty.
             for (const std::string& p : chart.sndpath) EXPECT_EQ(p, "");
         }},
        {"#BGA", "#BGA01 02 1 2 3 4 -5 6 7\n#BGA0Z\t0A  1\t2\n3 4 5 6\n", [] {
             // The first line's seventh number is ignored. The second line has just two of its six
             // numbers before the line end, and the next line is not read as its continuation, so
             // one blit is left.
             ASSERT_EQ(chart.blitcmd.count, 1);
             const bga_blit& b = chart.blitcmd.items[0];
             const int got[8] = {b.dst, b.src, b.x1, b.y1, b.x2, b.y2, b.dx, b.dy};
             const int want[8] = {1, 2, 1, 2, 3, 4, -5, 6};
             EXPECT_TRUE(std::equal(got, got + 8, want));
         }},
        {"#BGA tab after the second key", "#BGA01 02\t1 2 3 4 5 6\n", [] { EXPECT_EQ(chart.blitcmd.count, 0); }},
        {"#BGA blanks between numbers", "#BGA01\t02 1 \t2  3\t4 5 6\n", [] { EXPECT_EQ(chart.blitcmd.count, 1); }},
        {"#BGA five numbers", "#BGA01 02 1 2 3 4 5\n", [] { EXPECT_EQ(chart.blitcmd.count, 0); }},
        {"#BGA invalid key", "#BGA0! 02 1 2 3 4 5 6\n#BGA01 2 1 2 3 4 5 6\n", [] { EXPECT_EQ(chart.blitcmd.count, 0); }},
    });
}

TEST(Reader, StopsInMilliseconds) {
    struct row { const char* text; const char* objs; };
    // The part after the dot counts thousandths as a whole number: 001.500 is 1 + 500 / 1000 =
    // 1.5, but 1.5 is 1 + 5 / 1000 = 1.005. A stop with no dot, no length, or a length not above 0
    // is dropped, and a huge length is held at INT_MAX.
    const row rows[] = {
        {"#STP001.500 1000\n", "75/1/1000@1.5"},
        {"#STP 002.005 250\n", "75/1/250@2.005"},
        {"#STP1.5 100\n", "75/1/100@1.005"},
        {"#STP001.500 0\n#STP001.500 -3\n#STP001 500\n#STP001.500\n", ""},
        {"#STP001.500 99999999999\n", "75/1/2147483647@1.5"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        read_chart(r.text);
        EXPECT_EQ(objects(), r.objs);
    }
}

// The header matchers against the C library's own scanf over random
// arguments built from blanks, signs, small numbers and key characters
// (no numbers that overflow, where scanf's result is undefined).
TEST(Reader, HeadersMatchScanf) {
    // Two is the most this takes, so a single character matches too; the key2index calls below are
    // there to turn those away.
    constexpr const char* KEY = "%2[0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz]";
    const std::vector<std::string> tokens = {" ", " ", "\t", "\r", "1", "01", "0Z", "zz", "-", "+", ".", "12",
                                             "3.5", "x", "A", "ZZ7", "  ", ".5", "007", "0x", "0X", "inf",
                                             "INF", "i", "n", "It", "y", "e", "p"};
    std::mt19937 gen(17);
    struct kind {
        const char* keyword;
        std::function<void(const char* arg, chart_state& want)> apply;  // the header's effect, through sscanf
    };
    const std::vector<kind> kinds = {
        {"TITLE", [](const char* arg, chart_state& want) {
             std::vector<char> text(1024);
             if (std::sscanf(arg, "%*[ \t]%1023[^\r\n]", text.data()) == 1) want.string[S_TITLE] = text.data();
         }},
        {"BPM", [&](const char* arg, chart_state& want) {
             double x = 0;
             char key[3] = {};
             int k = 0;
             if (std::sscanf(arg, "%*[ \t]%lf", &x) == 1) {
                 // Once the plain form has a number the keyed form is not tried, even if the
                 // number is refused for not being above 0.
                 if (x > 0) want.initbpm = x;
             } else if (std::sscanf(arg, (std::string(KEY) + "%*[ ]%lf").c_str(), key, &x) == 2 && key2index(key, k)) {
                 // No test on the sign here: the keyed table keeps zero and negative tempos.
                 want.bpmtab[static_cast<size_t>(k)] = x;
             }
         }},
        {"PLAYLEVEL", [](const char* arg, chart_state& want) {
             int n = 0;
             if (std::sscanf(arg, "%*[ \t]%d", &n) == 1) want.value[V_PLAYLEVEL] = n;
         }},
        {"LNOBJ", [&](const char* arg, chart_state& want) {
             char key[3] = {};
             int k = 0;
             if (std::sscanf(arg, (std::string("%*[ \t]") + KEY).c_str(), key) == 1 && key2index(key, k)) {
                 want.value[V_LNOBJ] = k;
             }
         }},
        {"WAV", [&](const char* arg, chart_state& want) {
             char key[3] = {};
             // The path's %[ has no width in this pattern, so the buffer is as long as the whole
             // argument and its NUL.
             std::vector<char> path(strlen(arg) + 1);
             int k = 0;
             if (std::sscanf(arg, (std::string(KEY) + "%*[ \t]%[^\r\n]").c_str(), key, path.data()) == 2 &&
                 key2index(key, k)) {
                 want.sndpath[static_cast<size_t>(k)] = path.data();
             }
         }},
        {"BGA", [&](const char* arg, chart_state& want) {
             char dst[3] = {}, src[3] = {};
             bga_blit b{};
             // The two keys may be parted by tabs, but a space has to follow the second key; %d
             // then skips blanks of both kinds by itself. All eight fields, two keys and six
             // numbers, must be read.
             const std::string pattern = std::string(KEY) + "%*[ \t]" + KEY + "%*[ ]%d %d %d %d %d %d";
             if (std::sscanf(arg, pattern.c_str(), dst, src, &b.x1, &b.y1, &b.x2, &b.y2, &b.dx, &b.dy) == 8 &&
                 key2index(dst, b.dst) && key2index(src, b.src)) {
                 xv_push(want.blitcmd, b);
             }
         }},
        {"STOP", [&](const char* arg, chart_state& want) {
             char key[3] = {};
             int k = 0, n = 0;
             if (std::sscanf(arg, (std::string(KEY) + "%*[ \t]%d").c_str(), key, &n) == 2 && key2index(key, k) && n > 0) {
                 want.stoptab[static_cast<size_t>(k)] = n / 192.0;
             }
         }},
        {"STP", [](const char* arg, chart_state& want) {
             int a = 0, b = 0, c = 0;
             if (std::sscanf(arg, "%d.%d %d", &a, &b, &c) == 3 && c > 0) {
                 obj o;
                 o.chan = STOP_CHANNEL;
                 o.type = STOP_BY_MSEC;
                 o.index = c;
                 o.time = a + b / 1000.0;
                 want.objs.push_back(o);
             }
         }},
    };
    for (const kind& k : kinds) {
        for (int i = 0; i < 400; ++i) {
            std::string arg;
            // Zero to eight pieces, glued with no separator of their own, so numbers and words run
            // into each other: 0x and A give 0xA.
            for (size_t n = gen() % 9; n > 0; --n) arg += tokens[gen() % tokens.size()];
            arg += "\n";
            SCOPED_TRACE(std::string("#") + k.keyword + arg);
            // Starts from the defaults, and the tables below are compared in full, so a refused
            // header has to leave them as they were and a value put in the wrong slot shows too.
            chart_state want;
            k.apply(arg.c_str(), want);
            read_chart(std::string("#") + k.keyword + arg);
            EXPECT_EQ(chart.string, want.string);
            EXPECT_EQ(chart.value, want.value);
            EXPECT_EQ(chart.initbpm, want.initbpm);
            EXPECT_EQ(chart.bpmtab, want.bpmtab);
            EXPECT_EQ(chart.stoptab, want.stoptab);
            EXPECT_EQ(chart.sndpath, want.sndpath);
            ASSERT_EQ(chart.blitcmd.count, want.blitcmd.count);
            if (want.blitcmd.count == 1) {
                const bga_blit& a = chart.blitcmd.items[0];
                const bga_blit& b = want.blitcmd.items[0];
                EXPECT_TRUE(std::memcmp(&a, &b, sizeof a) == 0);
            }
            ASSERT_EQ(nobjs(), static_cast<int>(want.objs.size()) + 1);  // and the default poor image
            if (!want.objs.empty()) {
                EXPECT_EQ(chart.objs[0].index, want.objs[0].index);
                EXPECT_EQ(chart.objs[0].time, want.objs[0].time);
            }
        }
    }
}

// Real numbers where strtod and scanf's "%lf" part ways, in both #BPM forms.
TEST(Reader, RealNumbersMatchScanf) {
    // strtod may back up to the longest valid number, while scanf fails once it has taken a
    // character that leads nowhere: of infi, strtod reads inf, but scanf takes the last i as the
    // start of infinity and gives up.
    const char* numbers[] = {"0x", "0X", "-0x", "+0X", "0xg", "0xp1", "0x.", "0x.p1", "0x1", "0x1p", "0xA.8",
                             "infi", "INFIN", "infini", "InFiNiT", "-infi", "+infinit", "inf", "infx",
                             "infinity", "-INFINITY", "infinityi", "in", "nan", "-nan", "nanx", "1e", "1e+",
                             "1.", ".", "-", "+.", "12abc"};
    // NaN is not equal to itself, so two of them have to be matched by hand. The keyed form can
    // store one.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (const char* number : numbers) {
        // The first form has a blank after #BPM and can reach just the plain tempo; the second
        // starts with key 01 and can reach just slot 1.
        for (const char* form : {" %s\n", "01 %s\n"}) {
            char arg[64];
            std::snprintf(arg, sizeof arg, form, number);
            SCOPED_TRACE(arg);
            double x = 0;
            char key[3] = {};
            // Earlier values show whether a refused number was taken.
            double initbpm = 150.0, bpm01 = 7.0;
            if (std::sscanf(arg, "%*[ \t]%lf", &x) == 1) {
                if (x > 0) initbpm = x;
            } else if (std::sscanf(arg, "%2[0-9A-Za-z]%*[ ]%lf", key, &x) == 2) {
                bpm01 = x;
            }
            read_chart(std::string("#BPM 150\n#BPM01 7\n#BPM") + arg);
            EXPECT_TRUE(same(chart.initbpm, initbpm)) << chart.initbpm;
            EXPECT_TRUE(same(chart.bpmtab[1], bpm01)) << chart.bpmtab[1];
        }
    }
}

TEST(Reader, SkippedTextIgnoresHeaders) {
    // The block's value is 1, so #IF 2 skips everything up to #ENDIF, headers as well as notes.
    // #RANK comes after it and counts.
    read_chart("#SETRANDOM 1\n#IF 2\n#BPM 150\n#TITLE x\n#WAV01 a.wav\n#STP001.500 100\n#ENDIF\n#RANK 4\n");
    EXPECT_EQ(chart.initbpm, 130.0);
    EXPECT_EQ(chart.string[S_TITLE], "");
    EXPECT_EQ(chart.sndpath[1], "");
    EXPECT_EQ(objects(), "");
    EXPECT_EQ(chart.value[V_RANK], 4);
}

TEST(Reader, Blocks) {
    struct row { const char* what; const char* text; const char* objs; };
    // The channel lines within a row have different indices, so the expected text names the lines
    // that were read. Outside a block the value is 0, which matches nothing: #IF 1 there is
    // skipped and its #ELSE is taken. In the row for #RANDOM without a number, no level is opened,
    // so #ENDRANDOM closes the #SETRANDOM level and the later #IF 1 no longer matches.
    const row rows[] = {
        {"#SETRANDOM takes its branch",
         "#SETRANDOM 2\n#IF 1\n#00111:01\n#ELSEIF 2\n#00111:02\n#ELSE\n#00111:03\n#ENDIF\n#ENDRANDOM\n", "1/2/2@1"},
        {"#ELSE when nothing matched", "#SETRANDOM 3\n#IF 1\n#00111:01\n#ELSEIF 2\n#00111:02\n#ELSE\n#00111:03\n#ENDIF\n",
         "1/2/3@1"},
        {"one branch only", "#SETRANDOM 1\n#IF 1\n#00111:01\n#ELSEIF 1\n#00111:02\n#ELSE\n#00111:03\n#ENDIF\n#00111:04\n",
         "1/2/1@1 1/2/4@1"},
        {"value 0 never matches", "#SETRANDOM 0\n#IF 0\n#00111:01\n#ELSE\n#00111:02\n#ENDIF\n", "1/2/2@1"},
        {"#IF outside a block", "#IF 1\n#00111:01\n#ELSE\n#00111:02\n#ENDIF\n", "1/2/2@1"},
        {"#ELSEIF with no #IF", "#ELSEIF 1\n#00111:01\n#ENDIF\n#00111:02\n", "1/2/2@1"},
        {"#ELSE with no #IF", "#ELSE\n#00111:01\n#END\n#00111:02\n", "1/2/2@1"},
        {"a second #IF replaces the first", "#SETRANDOM 1\n#IF 2\n#IF 1\n#00111:01\n#ENDIF\n", "1/2/1@1"},
        {"#ENDIF with no #IF", "#SETRANDOM 1\n#ENDIF\n#IF 1\n#00111:01\n#ENDIF\n", "1/2/1@1"},
        {"#ENDIF closes an unclosed block", "#SETRANDOM 1\n#IF 1\n#SETRANDOM 5\n#ENDIF\n#IF 1\n#00111:01\n#ENDIF\n",
         "1/2/1@1"},
        {"#RANDOM without a number", "#SETRANDOM 1\n#RANDOM\n#ENDRANDOM\n#IF 1\n#00111:01\n#ENDIF\n#00111:02\n", "1/2/2@1"},
        {"#RANDOM needs a blank", "#SETRANDOM 1\n#RANDOM1\n#ENDRANDOM\n#IF 1\n#00111:01\n#ENDIF\n", ""},
        {"#IF without a number", "#SETRANDOM 1\n#IF\n#00111:01\n#ENDIF\n", "1/2/1@1"},
        {"#IFEND is an #IF", "#SETRANDOM 1\n#IF 2\n#00111:01\n#IFEND\n#00111:02\n#ENDIF\n#00111:03\n", "1/2/3@1"},
        {"#ENDSW has no effect", "#SETRANDOM 1\n#IF 2\n#ENDSW\n#00111:01\n#ENDIF\n", ""},
        {"any END word is #END", "#SETRANDOM 1\n#IF 2\n#00111:01\n#ENDXYZ\n#00111:02\n", "1/2/2@1"},
        {"inactive level ignores its branches",
         "#SETRANDOM 1\n#IF 2\n#SETRANDOM 2\n#IF 2\n#00111:01\n#ENDIF\n#ENDRANDOM\n#ENDIF\n#00111:02\n", "1/2/2@1"},
        {"nested blocks", "#SETRANDOM 1\n#IF 1\n#SETRANDOM 2\n#IF 2\n#00111:01\n#ENDIF\n#ENDRANDOM\n#00111:02\n#ENDIF\n",
         "1/2/1@1 1/2/2@1"},
        {"#ENDRANDOM keeps the outermost level", "#ENDRANDOM\n#ENDRANDOM\n#00111:01\n", "1/2/1@1"},
        {"tab before the number, CRLF", "#SETRANDOM\t2\r\n#IF\t2\r\n#00111:01\r\n#ENDIF\r\n", "1/2/1@1"},
        {"open levels dropped at the end", "#SETRANDOM 1\n#IF 2\n", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const rng_state after = read_chart(r.text);
        EXPECT_EQ(objects(), r.objs);
        EXPECT_TRUE(same_state(after, seeded(1)));  // #SETRANDOM draws nothing
    }
}

TEST(Reader, RandomDrawsOneBranch) {
    const char* text = "#RANDOM 2\n#IF 1\n#00111:01\n#ELSE\n#00111:02\n#ENDIF\n#ENDRANDOM\n";
    bool seen[3] = {};
    // Sixteen seeds are there to have both values drawn, which the last line checks; without that,
    // a fault in one branch could go unseen.
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        rng_state want = seeded(seed);
        // rng_gen(want, 2) gives 0 or 1, and the block counts from 1. The same call on a twin
        // generator predicts the branch.
        const int drawn = 1 + rng_gen(want, 2);
        const rng_state after = read_chart(text, seed);
        EXPECT_EQ(objects(), drawn == 1 ? "1/2/1@1" : "1/2/2@1");
        EXPECT_TRUE(same_state(after, want));
        seen[drawn] = true;
    }
    EXPECT_TRUE(seen[1] && seen[2]);
}

TEST(Reader, RandomDrawsInFileOrder) {
    rng_state want = seeded(7);
    const int first = 1 + rng_gen(want, 10);
    const int second = 1 + rng_gen(want, 1000);
    // The inner #IF tests the second draw and the outer one, after #ENDRANDOM, the first, hence
    // the reversed arguments. With ranges of 10 and 1000, draws made in the wrong order would
    // seldom let both notes through.
    const std::string text = format("#RANDOM 10\n#RANDOM 1000\n#IF %d\n#00111:01\n#ENDIF\n#ENDRANDOM\n"
                                    "#IF %d\n#00111:02\n#ENDIF\n", second, first);
    const rng_state after = read_chart(text, 7);
    EXPECT_EQ(objects(), "1/2/1@1 1/2/2@1");
    EXPECT_TRUE(same_state(after, want));
}

TEST(Reader, RandomWithoutDraws) {
    struct row { const char* what; const char* text; const char* objs; };
    // A draw needs a number above 0 and a level that is active. -3 is kept as the value, but #IF
    // matches nothing at or below 0, so its #ELSE is taken. A #RANDOM in skipped text still opens
    // a level, or its #ENDRANDOM would close the wrong one.
    const row rows[] = {
        {"#RANDOM 0", "#RANDOM 0\n#IF 0\n#00111:01\n#ELSE\n#00111:02\n#ENDIF\n", "1/2/2@1"},
        {"#RANDOM -3 keeps -3", "#RANDOM -3\n#IF -3\n#00111:01\n#ELSE\n#00111:02\n#ENDIF\n", "1/2/2@1"},
        {"#RANDOM in skipped text",
         "#SETRANDOM 1\n#IF 2\n#RANDOM 5\n#IF 1\n#00111:01\n#ENDIF\n#ENDRANDOM\n#ENDIF\n#00111:02\n", "1/2/2@1"},
        {"#RANDOM after a taken branch",
         "#SETRANDOM 1\n#IF 1\n#ELSE\n#RANDOM 5\n#ENDRANDOM\n#ENDIF\n", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const rng_state after = read_chart(r.text);
        EXPECT_EQ(objects(), r.objs);
        EXPECT_TRUE(same_state(after, seeded(1)));
    }
}

// The blocks against a plain rendering of their rules over random control
// lines: each channel line carries its own number, so the notes read tell
// exactly which lines were active.
TEST(Reader, BlocksMatchTheirRules) {
    // rand is the block's value and in_if whether an #IF is open. skip is 1 while no branch has
    // matched, 0 in the active branch and -1 once a branch was taken; inactive marks a level
    // opened in skipped text, where no branch can be active.
    struct level { int rand, in_if, skip, inactive; };
    std::mt19937 gen(5);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        rng_state model_rng = seeded(static_cast<uint32_t>(round));
        std::vector<level> stack = {{0, 0, 0, 0}};
        std::string text;
        std::vector<int> want;
        for (int i = 0; i < 60; ++i) {
            level& t = stack.back();
            // Taken before the switch, since a push can move the levels and leave t referring to
            // old memory.
            const bool active = t.skip == 0 && t.inactive == 0;
            const int n = static_cast<int>(gen() % 4);
            switch (gen() % 8) {
            case 0:
                text += format("#RANDOM %d\n", n);
                // Draws just when the level is active and n is above 0, as each draw here has to
                // be one the reader makes. Otherwise n itself becomes the value.
                stack.push_back({!active || n <= 0 ? n : 1 + rng_gen(model_rng, n), 0, 0, active ? 0 : 1});
                break;
            case 1:
                text += format("#SETRANDOM %d\n", n);
                stack.push_back({n, 0, 0, active ? 0 : 1});
                break;
            case 2:
                text += "#ENDRANDOM\n";
                if (stack.size() > 1) stack.pop_back();
                break;
            case 3:
                text += format("#IF %d\n", n);
                t.in_if = 1;
                t.skip = n > 0 && n == t.rand ? 0 : 1;
                break;
            case 4:
                text += format("#ELSEIF %d\n", n);
                t.in_if = 1;
                // Looks for a match just while none was found. After a taken branch, skip goes
                // from 0 to -1 and stays there, so a second #ELSEIF with the same number is
                // skipped.
                t.skip = t.skip > 0 ? (n > 0 && n == t.rand ? 0 : 1) : -1;
                break;
            case 5:
                text += "#ELSE\n";
                t.in_if = 1;
                t.skip = t.skip > 0 ? 0 : -1;
                break;
            case 6: {
                text += gen() % 2 ? "#ENDIF\n" : "#END\n";
                // Finds the innermost open #IF and drops the levels above it, which had no
                // #ENDRANDOM. The search stops short of level 0: if the open #IF is there, the
                // levels above it stay and just the top one is cleared.
                for (size_t l = stack.size() - 1; l >= 1; --l) {
                    if (stack[l].in_if == 1) {
                        stack.resize(l + 1);
                        break;
                    }
                }
                stack.back().in_if = 0;
                stack.back().skip = 0;
                break;
            }
            default:
                // i + 1 runs from 1 to 60, so within a round no two lines share an index and none
                // has 00, which places no object.
                text += "#00111:" + key_name(i + 1) + "\n";
                if (active) want.push_back(i + 1);
                break;
            }
        }
        const rng_state after = read_chart(text, static_cast<uint32_t>(round));
        std::vector<int> got;
        for (const obj& o : chart.objs) {
            if (o.chan == 1) got.push_back(o.index);
        }
        EXPECT_EQ(got, want) << text;
        EXPECT_TRUE(same_state(after, model_rng));
    }
}

TEST(Reader, DeepNestingStaysLinear) {
    // Each #END looks for the innermost open #IF; with 200000 levels and as
    // many #END lines a search down the stack would not finish.
    std::string text = "#SETRANDOM 1\n#IF 1\n";
    // None of these levels has an #IF of its own, so the one open #IF lies 200000 levels down.
    for (int i = 0; i < 200000; ++i) text += "#RANDOM 1\n";
    for (int i = 0; i < 200000; ++i) text += "#ENDIF\n#ENDSW\n";
    text += "#00111:01\n";
    read_chart(text);
    EXPECT_EQ(objects(), "1/2/1@1");
}

TEST(Reader, ChannelLines) {
    struct row { const char* what; std::string text; const char* objs; double length; };
    // The length is the last measure read plus 2: measure 1 gives 3 and measure 5 gives 7, even
    // with no data after the colon, as long as a line end follows. A NUL right after the colon
    // leaves nothing there, so that #00211: does not count and the length stays 3. Of 0102 the
    // second object lies halfway through its measure, at 1.5.
    const row rows[] = {
        {"last line without a line end", "#00111:01", "1/2/1@1", 3},
        {"colon at the very end", "#00511:", "", 2},
        {"colon and line end", "#00511:\n", "", 7},
        {"leading blanks", " \t#00111:01\n", "1/2/1@1", 3},
        {"malformed", "#0011:01\n#00111 01\n#A0111:01\n#001!1:01\n# 00111:01\n#0011\xC1:01\n", "", 2},
        {"1A and 1a are one channel, sorted apart", "#0011a:02\n#0011B:03\n#0011A:01\n", "10/2/1@1 11/2/3@1 10/2/2@1", 3},
        {"sorted by measure", "#00311:03\n#00111:01\n#00211:02\n", "1/2/1@1 1/2/2@2 1/2/3@3", 5},
        {"equal keys keep file order", "#00211:03\n#00111:01\n#00211:04\n#00111:02\n",
         "1/2/1@1 1/2/2@1 1/2/3@2 1/2/4@2", 4},
        {"CRLF", "#WAV01 a.wav\r\n#00111:0102\r\n#00211:\r\n", "1/2/1@1 1/2/2@1.5", 4},
        {"NUL ends the line's text", "#00111:01\0" "02\n#00211:\0" "01\n"s, "1/2/1@1", 3},
        {"NUL before the mark", "\0#00111:01\n"s, "", 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        read_chart(r.text);
        EXPECT_EQ(objects(), r.objs);
        EXPECT_EQ(chart.length, r.length);
    }
    // The s suffix keeps what follows the NUL in the string; without it the literal would end
    // there and the reader would not meet it.
    read_chart("#TITLE ab\0cd\n#WAV01 x\0y\n"s);
    EXPECT_EQ(chart.string[S_TITLE], "ab");
    EXPECT_EQ(chart.sndpath[1], "x");
}

TEST(Reader, LinePieces) {
    // A read takes at most 4095 characters, line end included; the rest of a
    // longer line is read as a line of its own.
    const std::string tail = "#00111:01" + std::string(5000 - 4095 - 10, ' ') + "\n";
    struct row { const char* what; std::string text; const char* objs; };
    // The mark counts just at the start of a piece. In row two it is the last character of the
    // first piece, and the rest begins with 00111 and is dropped. In the last row the data is 4086
    // + 2 = 4088 characters, or 2044 pairs; the last pair lies at 1 + 2043 / 2044 = 1.99951, and
    // the line end left over makes a piece of its own that does nothing.
    const row rows[] = {
        {"second piece starts with the mark", ";" + std::string(4094, 'x') + tail, "1/2/1@1"},
        {"mark one character earlier", ";" + std::string(4093, 'x') + tail, ""},
        {"NUL does not move the cut", ";\0"s + std::string(4093, 'x') + tail, "1/2/1@1"},
        {"4095 characters then the line end",
         "#00111:" + std::string(4088, '0') + "\n#00211:01\n", "1/2/1@2"},
        {"piece cut inside the data", "#00111:" + std::string(4087, '0') + "0101\n", ""},
        {"piece cut before the line end", "#00111:" + std::string(4086, '0') + "01\n#00211:01\n",
         "1/2/1@1.99951 1/2/1@2"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        read_chart(r.text);
        EXPECT_EQ(objects(), r.objs);
    }
    ASSERT_EQ(rows[0].text.size(), 5000u);

    read_chart("#TITLE " + std::string(5000, 'a') + "\n#BPM 150\n");
    EXPECT_EQ(chart.string[S_TITLE], std::string(1023, 'a'));
    EXPECT_EQ(chart.initbpm, 150.0);
}

TEST(Reader, CompareBmsline) {
    // Measure and channel are what counts, by character code: 9 before A before a. Lines that
    // differ just in their data are equal, which leaves a stable sort to keep file order.
    EXPECT_EQ(compare_bmsline("00111:01", "00111:02"), 0);
    EXPECT_LT(compare_bmsline("0011A:01", "0011a:01"), 0);
    EXPECT_LT(compare_bmsline("00119:01", "0011A:01"), 0);
    EXPECT_LT(compare_bmsline("00211:01", "00999:01"), 0);
    EXPECT_GT(compare_bmsline("00211:01", "00111:01"), 0);
}

// The sort against its slow twin: a stable sort with compare_bmsline.
TEST(Reader, SortMatchesStableCompare) {
    std::mt19937 gen(2024);
    const std::string keys = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        std::string line = format("%03d", static_cast<int>(gen() % 12));
        line += i % 3 ? '1' : keys[gen() % keys.size()];
        line += keys[gen() % 4];
        // Cycles through 1 to 1295 and so avoids 00, which places no object.
        line += ":" + key_name(i % 1295 + 1);
        lines.push_back(line);
        text += "#" + line + "\n";
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return compare_bmsline(a, b) < 0; });
    read_chart(text);
    // Channels 10..13 (and 1a..1d) give key notes with the line's own index;
    // the other lines give other objects or none: compare the note keys' order.
    std::vector<int> want, got;
    for (const std::string& l : lines) {
        if (l[3] == '1' && getdigit(static_cast<unsigned char>(l[4])) < 4) {
            int v = 0;
            // Three digits of measure, two characters of channel and the colon come before the
            // key.
            key2index(l.substr(6), v);
            want.push_back(v);
        }
    }
    for (const obj& o : chart.objs) {
        if (o.chan >= 0 && o.chan < 4 && o.type == VISIBLE_NOTE) got.push_back(o.index);
    }
    EXPECT_EQ(got, want);
    // 2000 of the 3000 lines are given channel digit 1 outright, so a much smaller count would
    // mean that the comparison had lost its notes.
    EXPECT_GT(want.size(), 1500u);
}

TEST(Reader, GarbageDoesNotCrash) {
    std::mt19937 gen(99);
    const char alphabet[] = "#0123456789:ABDZaz \t\r\n\0\x80\xff.-+ ";
    std::vector<std::string> inputs;
    for (int i = 0; i < 40; ++i) {
        std::string s(gen() % 20000, '\0');
        // Odd inputs are raw bytes; even ones use characters that the reader gives a meaning to,
        // to get further into it. The - 1 leaves out the literal's ending NUL but keeps the one
        // inside it.
        for (char& c : s) c = i % 2 ? static_cast<char>(gen()) : alphabet[gen() % (sizeof alphabet - 1)];
        inputs.push_back(s);
    }
    std::string digits;
    for (int i = 0; i < 5; ++i) digits += "#" + std::string(4094, static_cast<char>('0' + i)) + "\n";
    inputs.push_back(digits);
    inputs.push_back(std::string(10000, '\0'));
    inputs.push_back("#RANDOM 2147483647\n#IF 1\n#00111:01\n#ENDIF\n#SETRANDOM -2147483648\n#ELSEIF -1\n");
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        read_chart(inputs[i]);
        EXPECT_GE(chart.length, 2.0);
        // Measure 999 is the highest that three digits can name, and 999 + 2 is 1001.
        EXPECT_LE(chart.length, 1001.0);
        for (const obj& o : chart.objs) ASSERT_TRUE(o.chan >= 0 && o.chan < NUM_CHANNELS);
    }
    // An empty view may have no data pointer at all.
    chart = {};
    rng_state rng = seeded(1);
    parse_bms_text(std::string_view{}, rng);
    EXPECT_EQ(nobjs(), 1);
}

TEST(Reader, ReadsFixtureFiles) {
    const std::filesystem::path dir = std::filesystem::path(QUORVELLE_FIXTURES) / "charts";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        chart = {};
        settings = {};
        settings.bmspath = entry.path().string();
        rng_state rng = seeded(1);
        parse_bms(rng);
        EXPECT_GE(nobjs(), 1);
        ++files;
    }
    // Keeps the loop from passing on a folder that is empty or nearly so.
    EXPECT_GE(files, 4);

    // Read once more by name, as the order of the folder's entries is not fixed and the chart left
    // over from the loop could be from any of them.
    chart = {};
    settings.bmspath = (dir / "simple.bms").string();
    rng_state rng = seeded(1);
    parse_bms(rng);
    EXPECT_EQ(chart.string[S_TITLE], "Simple Test");
    EXPECT_EQ(chart.initbpm, 120.0);
    EXPECT_EQ(chart.sndpath[1], "kick.wav");
    EXPECT_EQ(shorten(1), 0.75);
}

TEST(Reader, UnreadableFileDies) {
    const std::string missing = "/nonexistent/quorvelle/none.bms";
    settings = {};
    settings.bmspath = missing;
    rng_state rng = seeded(1);
    // parse_bms is expected to end the process, so the call runs in a child process, and its exit
    // code 1 and its message on stderr are checked from here.
    EXPECT_EXIT(parse_bms(rng), testing::ExitedWithCode(1), "^Couldn't load BMS file: " + missing + "\n");
    // A directory opens for reading here and fails only when read.
    settings.bmspath = QUORVELLE_FIXTURES;
    EXPECT_EXIT(parse_bms(rng), testing::ExitedWithCode(1),
                std::string("^Couldn't load BMS file: ") + QUORVELLE_FIXTURES + "\n");
}
