// The bmson reader: times against the BMS reader's for equivalent charts, the
// slices each note plays, lanes by mode_hint, long notes, mines, images, the
// library's row, and documents that are broken, hostile or huge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "../../bench/chart_pipeline.h"
#include "chart/bmson.h"
#include "library/chart_info.h"

namespace {

// Objects that sound or are judged, with the time the play reaches them:
// at one position notes come before the tempo changes and stops there.
struct timed {
    int chan, type;
    double ms;
    // Ordering by time, then channel and type, makes simultaneous objects compare equal however
    // each reader stored them.
    bool operator<(const timed& o) const { return std::tie(ms, chan, type) < std::tie(o.ms, o.chan, o.type); }
};

// A tempo object holds either an index into the tempo table or, for the other type, the tempo
// itself in the same field.
double bpm_of(const obj& o) {
    return o.type == BPM_BY_INDEX ? chart.bpmtab[static_cast<size_t>(o.index)] : static_cast<double>(o.index);
}

// Walks the objects one position at a time, carrying the elapsed milliseconds, the position and
// the current tempo. It relies on chart.objs being sorted by time, which is why times_of() runs
// the whole pipeline first.
std::vector<timed> timed_objects() {
    std::vector<timed> out;
    double t = 0.0, p = 0.0, tempo = chart.initbpm;
    const auto& objs = chart.objs;
    for (size_t i = 0; i < objs.size();) {
        // The distance is counted in measures of four beats, and 240000 / tempo is the length of
        // one in milliseconds: 2000 at 120 BPM, 1000 at 240.
        t += adjust_object_position(p, objs[i].time) * 240000.0 / tempo;
        p = objs[i].time;
        size_t j = i;
        // Comparing doubles for equality is sound here, as p is a copy of the first object's own
        // time. That object therefore always matches, j passes i, and the outer loop moves on.
        for (; j < objs.size() && objs[j].time == p; ++j)
            if (objs[j].chan < KEY_CHANNELS || objs[j].chan == BGM_CHANNEL) out.push_back({objs[j].chan, objs[j].type, t});
        // A second pass over the same position, so that a tempo change or stop affects only what
        // follows it, wherever it stands among the notes. Between themselves, tempo and stop
        // objects take effect in stored order.
        for (size_t k = i; k < j; ++k) {
            const obj& o = objs[k];
            if (o.chan == BPM_CHANNEL) tempo = bpm_of(o);
            // A stop is either plain milliseconds in the index or a table entry in measures, which
            // lasts by the tempo now in force: half a measure at 240 BPM is 500 ms.
            if (o.chan == STOP_CHANNEL)
                t += o.type == STOP_BY_MSEC ? o.index : chart.stoptab[static_cast<size_t>(o.index)] * 240000.0 / tempo;
        }
        i = j;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The path matters for its suffix, which tells the two formats apart. The pipeline writes to the
// global chart, so the times are copied out before the next call replaces it.
std::vector<timed> times_of(const std::string& text, const char* path) {
    chart_pipeline_options o;
    o.bmspath = path;
    run_chart_pipeline(text, o);
    return timed_objects();
}

// A bmson document from its parts; info gets init_bpm 120 unless given.
std::string doc(const std::string& info, const std::string& rest) {
    // The search covers the whole info text, and any mention of init_bpm suppresses the default. A
    // test that wants the member to be absent must therefore write its document by hand. The comma
    // is left out when info is empty, to keep the JSON valid.
    std::string i = info.find("init_bpm") == std::string::npos ? "\"init_bpm\": 120" + std::string(info.empty() ? "" : ", ") + info : info;
    return "{\"version\": \"1.0.0\", \"info\": {" + i + "}" + (rest.empty() ? "" : ", " + rest) + "}";
}

std::string channel(const std::string& name, const std::string& notes) {
    return "{\"name\": \"" + name + "\", \"notes\": [" + notes + "]}";
}

// Resets the globals and runs the reader alone, without the sorting that follows it in the
// pipeline. The objects stay in reading order, and several tests below index them by it.
bmson_read read_fresh(const std::string& text) {
    reset_chart_pipeline();
    return read_bmson_text(text);
}

TEST(Bmson, TimesAgreeWithTheBmsReader) {
    struct row {
        const char* what;
        std::string bmson, bms;
    };
    // At 240 pulses to a beat a measure has 960, so y 1080 is an eighth into measure 1, the second
    // of the eight pairs in the BMS line for channel 16. The long note runs from 480 to 960 and
    // ends on the very pulse of the tempo change, so its end must still be timed at 120 BPM.
    const std::string notes240 =
        "\"sound_channels\": [" +
        channel("a.wav", "{\"x\":1,\"y\":0}, {\"x\":2,\"y\":240}, {\"x\":3,\"y\":480,\"l\":480},"
                         "{\"x\":8,\"y\":1080}, {\"x\":0,\"y\":1200}") +
        "], \"bpm_events\": [{\"y\": 960, \"bpm\": 180}]";
    // The same music with each pulse number multiplied by four, so the expected times do not
    // change.
    const std::string notes960 =
        "\"sound_channels\": [" +
        channel("a.wav", "{\"x\":1,\"y\":0}, {\"x\":2,\"y\":960}, {\"x\":3,\"y\":1920,\"l\":1920},"
                         "{\"x\":8,\"y\":4320}, {\"x\":0,\"y\":4800}") +
        "], \"bpm_events\": [{\"y\": 3840, \"bpm\": 180}]";
    const std::string same_bms =
        "#BPM 120\n#LNTYPE 1\n#WAV01 a.wav\n#00011:01\n#00012:00010000\n#00053:0001\n#00153:01\n"
        "#00116:0001000000000000\n#00101:00010000\n#00103:B4\n";
    // In the rows with bar lines, 960 to 1440 is a measure of half length, "#00102:0.5" in the BMS
    // text. A note's place is counted from its own line: y 2040 is 600 of 960 pulses past 1440,
    // the sixth of eight pairs. After the last line measures are 960 pulses again. Lines out of
    // order or repeated must give the same measures as a sorted list without duplicates.
    const row rows[] = {
        {"resolution 240, no lines", doc("", notes240), same_bms},
        {"resolution 960", doc("\"resolution\": 960", notes960), same_bms},
        {"resolution -960 is 960", doc("\"resolution\": -960", notes960), same_bms},
        {"tempo, stop and notes at one pulse",
         doc("", "\"sound_channels\": [" +
                     channel("a.wav", "{\"x\":1,\"y\":960}, {\"x\":0,\"y\":960}, {\"x\":2,\"y\":1200}, {\"x\":3,\"y\":1920}") +
                     "], \"bpm_events\": [{\"y\": 960, \"bpm\": 240}], \"stop_events\": [{\"y\": 960, \"duration\": 480}]"),
         "#BPM 120\n#WAV01 a.wav\n#STOP01 96\n#00103:F0\n#00109:01\n#00111:01\n#00101:01\n#00112:00010000\n#00213:01\n"},
        {"bar lines given",
         doc("", "\"lines\": [{\"y\":0}, {\"y\":960}, {\"y\":1440}, {\"y\":2400}], \"sound_channels\": [" +
                     channel("a.wav", "{\"x\":1,\"y\":1200}, {\"x\":2,\"y\":1440}, {\"x\":3,\"y\":2040}, {\"x\":4,\"y\":2880}") + "]"),
         "#BPM 120\n#WAV01 a.wav\n#00102:0.5\n#00111:0001\n#00212:01\n#00213:0000000000010000\n#00314:0001\n"},
        {"bar lines out of order, repeated, before a tempo change",
         doc("", "\"lines\": [{\"y\":1440}, {\"y\":960}, {\"y\":960}], \"bpm_events\": [{\"y\": 1200, \"bpm\": 60}],"
                 "\"sound_channels\": [" + channel("a.wav", "{\"x\":1,\"y\":1320}, {\"x\":2,\"y\":1920}") + "]"),
         "#BPM 120\n#WAV01 a.wav\n#00102:0.5\n#00103:003C\n#00111:00000001\n#00212:0001\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<timed> want = times_of(r.bms, "x.bms");
        const std::vector<timed> got = times_of(r.bmson, "x.bmson");
        ASSERT_EQ(got.size(), want.size());
        // Two empty lists would agree, so a row in which both readers found nothing has to fail
        // here.
        ASSERT_FALSE(want.empty());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].chan, want[i].chan);
            EXPECT_EQ(got[i].type, want[i].type);
            // The two readers reach a position through different divisions, so the times are
            // compared with a tolerance.
            EXPECT_NEAR(got[i].ms, want[i].ms, 1e-6);
        }
    }
}

// The slice table: 120 BPM at resolution 240, so a pulse lasts 500/240 ms.
TEST(Bmson, SlicesFollowTheCutsAndTheContinueFlag) {
    // Two channels show that a cut in one file leaves the other alone: t.wav's note at 480 plays
    // its file whole. The stop of 240 pulses adds 500 ms between y 720 and y 960, so a file that
    // keeps playing through it has advanced 1000 ms by the next cut.
    const std::string text = doc("", "\"sound_channels\": [" +
        channel("s.wav",
                "{\"x\":1,\"y\":0,\"c\":false}, {\"x\":2,\"y\":240,\"c\":true}, {\"x\":3,\"y\":240,\"c\":true},"
                "{\"x\":4,\"y\":480,\"c\":false,\"l\":960}, {\"x\":5,\"y\":720,\"c\":true}, {\"x\":0,\"y\":960,\"c\":true}") +
        ", " + channel("t.wav", "{\"x\":6,\"y\":480}") +
        "], \"stop_events\": [{\"y\": 720, \"duration\": 240}]");
    ASSERT_EQ(read_fresh(text).error, "");
    EXPECT_EQ(chart.sndpath[1], "s.wav");
    EXPECT_EQ(chart.sndpath[2], "t.wav");
    struct want { int key; double start, end; };
    const want slices[] = {
        {1, 0, 500},        // y 0, cut at y 240
        {1, 500, 1000},     // y 240: both notes there share it
        {1, 0, 500},        // y 480 starts again; a long note is cut at the next note, not its end
        {1, 500, 1500},     // y 720 continues, and lasts through the 500 ms stop
        {1, 1500, -1},      // y 960: the last slice plays to the file's end
        {2, 0, -1},         // another file's only note
    };
    ASSERT_EQ(chart.slices.size(), std::size(slices));
    for (size_t i = 0; i < std::size(slices); ++i) {
        SCOPED_TRACE(i);
        // The key is the number of the file in chart.sndpath, where the first channel has number
        // 1. An end of -1 stands for the end of the file.
        EXPECT_EQ(chart.slices[i].key, slices[i].key);
        EXPECT_NEAR(chart.slices[i].start_ms, slices[i].start, 1e-9);
        EXPECT_NEAR(chart.slices[i].end_ms, slices[i].end, 1e-9);
    }
    // Objects in reading order: each note's sound is its slice.
    std::vector<int> indexes;
    // Sliced sounds are numbered after the ordinary ones, so an object's index is NUM_KEYS plus
    // its slice. Long note ends are left out because their index is 0 and would come out negative.
    for (const obj& o : chart.objs)
        if (o.chan < KEY_CHANNELS && o.type != LN_END) indexes.push_back(o.index - NUM_KEYS);
    // The two notes at y 240 share slice 1. Slice 4 is missing because it belongs to the x 0 note,
    // a background sound that the loop above passes over.
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 1, 2, 3, 5}));
}

TEST(Bmson, LanesByModeHint) {
    struct row {
        const char* mode;
        const char* preset;
        int nkeys;  // lanes without the scratches
        std::vector<int> channels;  // of x = 1..16; -1: a background sound
    };
    // popn-5k uses the nine-key layout and takes its five middle lanes. A mode the reader does not
    // know is read like beat-7k, with a warning.
    const row rows[] = {
        {"beat-5k", "5", 5, {1, 2, 3, 4, 5, -1, -1, 6, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"beat-7k", "7", 7, {1, 2, 3, 4, 5, 8, 9, 6, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"beat-10k", "10", 10, {1, 2, 3, 4, 5, -1, -1, 6, 37, 38, 39, 40, 41, -1, -1, 42}},
        {"beat-14k", "14", 14, {1, 2, 3, 4, 5, 8, 9, 6, 37, 38, 39, 40, 41, 44, 45, 42}},
        {"popn-5k", "9", 9, {3, 4, 5, 38, 39, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"popn-9k", "9", 9, {1, 2, 3, 4, 5, 38, 39, 40, 41, -1, -1, -1, -1, -1, -1, -1}},
        {"keyboard-24k", "7", 7, {1, 2, 3, 4, 5, 8, 9, 6, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        std::string notes;
        // Each x has its own pulse, 240 apart and rising, so the object at position i of the list
        // belongs to x = i + 1 and the channels can be compared as a whole.
        for (int x = 1; x <= 16; ++x) notes += (x > 1 ? ", " : "") + std::string("{\"x\":") + std::to_string(x) + ",\"y\":" + std::to_string(x * 240) + "}";
        const bmson_read got = read_fresh(doc("\"mode_hint\": \"" + std::string(r.mode) + "\"", "\"sound_channels\": [" + channel("k.wav", notes) + "]"));
        ASSERT_EQ(got.error, "");
        // Only the unknown mode may warn about mode_hint, and only once, however many notes the
        // channel holds.
        EXPECT_EQ(std::count_if(got.warnings.begin(), got.warnings.end(),
                                [](const std::string& w) { return w.find("mode_hint") != std::string::npos; }),
                  r.mode == std::string("keyboard-24k") ? 1 : 0);
        std::vector<int> channels;
        // Collected before the sorting and cleaning below, so this checks what the reader itself
        // assigned.
        for (const obj& o : chart.objs)
            if (o.chan < KEY_CHANNELS || o.chan == BGM_CHANNEL) channels.push_back(o.chan == BGM_CHANNEL ? -1 : o.chan);
        EXPECT_EQ(channels, r.channels);
        sort_and_clean_objects();
        // The layout is chosen from what the reader left in the chart, and the statistics are
        // computed for that layout, so these calls must stay in this order.
        select_detected_layout("x.bmson");
        EXPECT_EQ(keyspec.preset.value_or(""), r.preset);
        EXPECT_EQ(keyspec.nkeys, r.nkeys);
        compute_statistics();
        // Every note on a lane of the mode is played, none becomes background.
        EXPECT_EQ(stats.nnotes, static_cast<int>(std::count_if(r.channels.begin(), r.channels.end(), [](int c) { return c >= 0; })));
    }
}

TEST(Bmson, LongNotesMinesKeySoundsAndImages) {
    // Most of the values are there to be converted or dropped. The image ids 7 and 9 become slots
    // 1 and 2 in header order, level 11.5 is cut to 11, a length of 0 makes an ordinary note, and
    // the layer event with id 3 names no image. Of the four mines, the one with damage 0 and the
    // one on x 0 make no object.
    const std::string text = doc(
        "\"judge_rank\": 50, \"level\": 11.5, \"title\": \"T\", \"artist\": \"A\", \"genre\": \"G\", \"eyecatch_image\": \"eye.png\"",
        "\"sound_channels\": [" + channel("a.wav", "{\"x\":1,\"y\":0,\"l\":480}, {\"x\":2,\"y\":960,\"l\":0}") + "],"
        "\"mine_channels\": [" + channel("boom.wav", "{\"x\":3,\"y\":240,\"damage\":10}, {\"x\":3,\"y\":300,\"damage\":2000},"
                                                     "{\"x\":3,\"y\":360,\"damage\":0}, {\"x\":0,\"y\":400,\"damage\":5}") + "],"
        "\"key_channels\": [" + channel("k.wav", "{\"x\":4,\"y\":120}") + "],"
        "\"bga\": {\"bga_header\": [{\"id\": 7, \"name\": \"base.png\"}, {\"id\": 9, \"name\": \"miss.png\"}],"
        "\"bga_events\": [{\"y\": 0, \"id\": 7}], \"layer_events\": [{\"y\": 240, \"id\": 9}, {\"y\": 480, \"id\": 3}],"
        "\"poor_events\": [{\"y\": 0, \"id\": 9}]}");
    const bmson_read r = read_fresh(text);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(chart.string[S_TITLE], "T");
    EXPECT_EQ(chart.string[S_STAGEFILE], "eye.png");
    EXPECT_EQ(chart.value[V_PLAYLEVEL], 11);
    EXPECT_EQ(chart.value[V_RANK], 0);
    EXPECT_EQ(chart.imgpath[1], "base.png");
    EXPECT_EQ(chart.imgpath[2], "miss.png");
    struct want { int chan, type; double time; int damage; };
    // In reading order, not by time: sounds, then key channels, mines and images, although the
    // document puts the mines before the key channels. Times are in measures of 960 pulses, so y
    // 300 is 0.3125.
    const want objs[] = {
        {1, LN_START, 0.0, 0}, {1, LN_END, 0.5, 0}, {2, VISIBLE_NOTE, 1.0, 0},
        {4, INVISIBLE_NOTE, 0.125, 0},
        {3, MINE, 0.25, 25}, {3, MINE, 0.3125, -1},
        {BGA_CHANNEL, BGA_BASE, 0.0, 0}, {BGA_CHANNEL, BGA_LAYER, 0.25, 0}, {BGA_CHANNEL, BGA_POOR, 0.0, 0},
    };
    // This must stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(chart.objs.size(), std::size(objs));
    for (size_t i = 0; i < std::size(objs); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chart.objs[i].chan, objs[i].chan);
        EXPECT_EQ(chart.objs[i].type, objs[i].type);
        EXPECT_DOUBLE_EQ(chart.objs[i].time, objs[i].time);
        EXPECT_EQ(chart.objs[i].damage, objs[i].damage);
    }
    EXPECT_EQ(chart.objs[1].index, 0);  // a long note's end makes no sound
    EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(), "1 BGA event(s) naming an id bga_header lacks skipped"),
              r.warnings.end());
    // The last object stands at 1.0, in measure 1, and the chart runs two measures past that
    // measure's start.
    EXPECT_DOUBLE_EQ(chart.length, 3.0);
}

TEST(Bmson, JudgeRankToRankWindows) {
    // Pairs on either side of each step fix the order of the ranks without naming the exact
    // borders: 72.9 is still 0 and 75 is 1, 115 is 2 and 125 is 3. Values far above the range stay
    // at 4.
    const std::pair<double, int> rows[] = {{25, 0}, {72.9, 0}, {75, 1}, {89, 1}, {90, 2}, {100, 2}, {115, 2},
                                           {125, 3}, {150, 3}, {200, 4}, {1e9, 4}};
    for (auto [judge, rank] : rows) EXPECT_EQ(rank_for_judge_rank(judge), rank) << judge;
    // The comma operator reads the document first, drops the result and then gives the rank that
    // the reader left in the chart. A negative judge_rank on the next line ends up with the same
    // rank as the default.
    EXPECT_EQ((read_fresh(doc("", "")), chart.value[V_RANK]), 2);  // the default 100
    EXPECT_EQ((read_fresh(doc("\"judge_rank\": -5", "")), chart.value[V_RANK]), 2);
}

TEST(Bmson, BadInputsAreRefusedOrSkipped) {
    struct row {
        const char* what;
        std::string text;
        std::string error;    // a part of the refusal; empty: read
        std::string warning;  // a part of one warning, when read
        size_t notes = 0;     // objects on key channels when read
    };
    // A valid channel with one note. Rows that add it show that the refusal comes from their own
    // defect and not from an empty chart, and that a skipped event leaves the note in place.
    const std::string one = "\"sound_channels\": [" + channel("a.wav", "{\"x\":1,\"y\":0}") + "]";
    // The counts in the warnings are exact. The three notes skipped in "bad notes" have no y, a
    // string as y, and a number where c needs a boolean. In the tempo row both tempos and the stop
    // are dropped. In the row with duplicate keys the later sound_channels replaces the empty one,
    // which leaves one note.
    const row rows[] = {
        {"invalid JSON", "{\"info\": {\"init_bpm\": 120,}}", "invalid JSON", ""},
        {"truncated", doc("", one).substr(0, 40), "invalid JSON", ""},
        {"empty", "", "invalid JSON", ""},
        {"not an object", "[1, 2, 3]", "no top-level object", ""},
        {"no init_bpm", "{\"info\": {\"title\": \"x\"}, " + one + "}", "no info.init_bpm", ""},
        {"no info", "{" + one + "}", "no info.init_bpm", ""},
        {"init_bpm a string", "{\"info\": {\"init_bpm\": \"120\"}}", "init_bpm is not a number", ""},
        {"init_bpm 0", doc("\"init_bpm\": 0", one), "not a positive tempo", ""},
        {"init_bpm negative", doc("\"init_bpm\": -120", one), "not a positive tempo", ""},
        {"NaN in a number", doc("\"init_bpm\": NaN", one), "invalid JSON", ""},
        {"a number beyond double", doc("\"init_bpm\": 1e400", one), "invalid JSON", ""},
        {"wrong types", doc("\"title\": 5, \"level\": \"high\"", "\"sound_channels\": {\"a\": 1}"), "", "member(s) of the wrong type", 0},
        {"bad notes", doc("", "\"sound_channels\": [" + channel("a.wav", "{\"x\":1}, {\"x\":1,\"y\":\"0\"}, {\"x\":1,\"y\":0,\"c\":1}, {\"x\":2,\"y\":0}") + "]"),
         "", "3 note(s) without a usable", 1},
        {"negative and huge y, negative l", doc("", "\"sound_channels\": [" +
             channel("a.wav", "{\"x\":1,\"y\":-1}, {\"x\":1,\"y\":1e300}, {\"x\":1,\"y\":0,\"l\":-5}, {\"x\":1,\"y\":0,\"l\":1e300}, {\"x\":2,\"y\":5}") + "]"),
         "", "3 object(s) before pulse 0 or beyond", 1},
        {"tempo 0 and negative stops", doc("", one + ", \"bpm_events\": [{\"y\":0,\"bpm\":0}, {\"y\":0,\"bpm\":-1}], \"stop_events\": [{\"y\":0,\"duration\":-3}]"),
         "", "3 event(s)", 1},
        {"duplicate keys: the last counts", doc("\"mode_hint\": \"beat-5k\", \"mode_hint\": \"popn-9k\"",
             "\"sound_channels\": [], " + one), "", "", 1},
        {"a UTF-8 byte-order mark first", "\xEF\xBB\xBF" + doc("", one), "", "", 1},
        {"notes out of order", doc("", "\"sound_channels\": [" + channel("a.wav", "{\"x\":1,\"y\":960}, {\"x\":2,\"y\":0}, {\"x\":3,\"y\":480}") + "]"),
         "", "", 3},
        {"nested 10000 deep", "{\"info\": {\"init_bpm\": 120}, \"x\": " + std::string(10000, '[') + std::string(10000, ']') + "}",
         "nested deeper than 32", ""},
        {"larger than the bound", std::string(MAX_BMSON_BYTES + 1, ' '), "larger than 32 MiB", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const bmson_read got = read_fresh(r.text);
        // A refused document must leave no objects behind, so that no caller can go on with half a
        // chart.
        if (!r.error.empty()) {
            EXPECT_NE(got.error.find(r.error), std::string::npos) << got.error;
            EXPECT_TRUE(chart.objs.empty());
            continue;
        }
        EXPECT_EQ(got.error, "");
        if (!r.warning.empty()) {
            EXPECT_TRUE(std::any_of(got.warnings.begin(), got.warnings.end(),
                                    [&](const std::string& w) { return w.find(r.warning) != std::string::npos; }))
                << (got.warnings.empty() ? "no warning" : got.warnings[0]);
        }
        // Counts the key channels only, so background sounds do not matter. The cast makes both
        // sides signed, as count_if returns a signed number.
        EXPECT_EQ(std::count_if(chart.objs.begin(), chart.objs.end(), [](const obj& o) { return o.chan < KEY_CHANNELS; }),
                  static_cast<long>(r.notes));
    }
    // The later mode_hint wins, seen here in the preset it selects: "9" for popn-9k, where beat-5k
    // would give "5".
    EXPECT_EQ((read_fresh(doc("\"mode_hint\": \"beat-5k\", \"mode_hint\": \"popn-9k\"", "")), chart.preset), "9");
    // A file name ends at a NUL, as the file system would read it.
    read_fresh(doc("", "\"sound_channels\": [" + channel("a.wav\\u0000/../../x", "{\"x\":1,\"y\":0}") + "]"));
    EXPECT_EQ(chart.sndpath[1], "a.wav");
}

// Two million and one notes of a few bytes each: refused once counted, with
// no object made.
TEST(Bmson, TooManyNotesAreRefused) {
    std::string notes;
    // Each note takes eight characters with its comma. That comes to about 16 MB, well under the
    // 32 MiB limit on the document, so it is the number of notes that gets this one refused.
    notes.reserve(MAX_BMSON_NOTES * 8 + 8);
    // The "<=" makes one note more than the limit, the smallest number that has to be refused.
    for (size_t i = 0; i <= MAX_BMSON_NOTES; ++i) notes += i ? ",{\"y\":0}" : "{\"y\":0}";
    const bmson_read got = read_fresh(doc("", "\"sound_channels\": [" + channel("a.wav", notes) + "]"));
    EXPECT_EQ(got.error, "more than 2000000 notes");
    EXPECT_TRUE(chart.objs.empty());
}

TEST(Bmson, LibraryRow) {
    const std::string text = doc(
        "\"title\": \"Song\", \"subtitle\": \"sub\", \"chart_name\": \"ANOTHER\", \"artist\": \"A\","
        "\"subartists\": [\"music:B\", \"chart:C\"], \"level\": 12, \"banner_image\": \"banner.png\","
        "\"eyecatch_image\": \"eye.png\", \"back_image\": \"back.png\", \"init_bpm\": 150",
        "\"sound_channels\": [" + channel("a.wav", "{\"x\":1,\"y\":0}, {\"x\":2,\"y\":960,\"l\":240}") + "],"
        "\"bpm_events\": [{\"y\": 480, \"bpm\": 75}, {\"y\": 720, \"bpm\": 300}]");
    // The suffix in capitals must still select the bmson reader.
    const std::optional<chart_row> r = read_chart_info(text, "song.BMSON");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, "Song");
    // The chart's name joins the subtitle in brackets, since the row has no field of its own for
    // it.
    EXPECT_EQ(r->subtitle, "sub [ANOTHER]");
    EXPECT_EQ(r->artist, "A");
    EXPECT_EQ(r->subartist, "music:B, chart:C");
    EXPECT_EQ(r->playlevel, 12);
    // A long note counts once, although it makes two objects.
    EXPECT_EQ(r->notes, 2);
    EXPECT_TRUE(r->has_ln);
    // The slowest and fastest tempos both come from events, while the initial 150 lies between
    // them.
    EXPECT_DOUBLE_EQ(r->bpm_min, 75.0);
    EXPECT_DOUBLE_EQ(r->bpm_max, 300.0);
    // The lead-in measure (a note lies in measure 0) at 150, 480 pulses at
    // 150, 240 at 75, then 300 to the end: the measure after the last
    // object's and one more (pulse 2880).
    EXPECT_EQ(r->length_ms, 1600 + 800 + 800 + (2880 - 720) * 200 / 240);
    EXPECT_EQ(r->stagefile, "eye.png");
    EXPECT_EQ(r->banner, "banner.png");
    EXPECT_EQ(r->backbmp, "back.png");
    // The document has no mode_hint, so this is the layout a chart gets by default.
    EXPECT_EQ(r->layout, "7KEY");
    // A document that the reader refuses, here for want of init_bpm, gives no row at all rather
    // than an empty one.
    EXPECT_FALSE(read_chart_info("{\"info\": {}}", "x.bmson"));
    EXPECT_FALSE(read_chart_info(text, "x.bms"));  // the suffix chooses the reader
}

TEST(Bmson, NamesInAnyCase) {
    for (const char* name : {"a.bmson", "A.BMSON", "dir/x.BmSoN"}) EXPECT_TRUE(is_bmson_name(name)) << name;
    // The suffix needs its dot and must end the name, so "bmson" alone and "a.bmson.txt" are not
    // accepted.
    for (const char* name : {"a.bms", "bmson", "a.bmson.txt", ""}) EXPECT_FALSE(is_bmson_name(name)) << name;
}

}  // namespace
