// Clean-up and statistics: the sort, the per-channel precedence rules, the
// counts, maxscore and the compaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "chart/model.h"
#include "chart/reader.h"
#include "shell/options.h"
#include "text/strings.h"

namespace {

// One input object as a brace-initialised table row. The fields run in the order dump() prints
// them, so inputs and expected strings can be compared by eye; load() rearranges them for add_obj,
// which takes the time after the index.
struct o {
    double time;
    int chan, type, index;
};

// Every test works on the same global state, so this must run before objects are loaded; otherwise
// the objects of the previous row or test would still be in the chart.
void fresh() {
    chart = {};
    stats = {};
    keyspec = {};
    settings = {};
}

// Adds the objects in list order. That order matters: among objects equal in time and type, the
// earlier one comes first after the sort and survives as the non-duplicate.
void load(const std::vector<o>& objs) {
    for (const o& x : objs) add_obj(x.chan, x.type, x.index, x.time, 0);
}

// Prints each object as time:channel/type/index with a trailing space, which is why the expected
// strings end in one. Removed objects are not skipped here, so the tests call compact_objects()
// first.
std::string dump() {
    std::string text;
    for (const obj& x : chart.objs)
        text += format("%g:%d/%d/%d ", x.time, x.chan, x.type, x.index);
    return text;
}

constexpr int K = 1;  // a key channel (chart channel 11)

// Rows are given in reading order, outputs in sorted order. An object turned into a background
// sound keeps the place its old type gave it: a note dropped at a long note's end prints after the
// end, as in "2:1/0/0 2:72/0/2".
TEST(Cleanup, PrecedenceAtOneKey) {
    struct row {
        const char* what;
        std::vector<o> in;
        const char* out;  // after the clean-up and the compaction
    };
    // In the expected strings the types are 0 end, 1 start, 2 visible note, 3 invisible note and 4
    // mine, and channel 72 is the background. So "1:72/0/6" is sound 6 moved off its key to the
    // background at position 1.
    const row rows[] = {
        {"two notes: the second becomes a background sound",
         {{1, K, VISIBLE_NOTE, 5}, {1, K, VISIBLE_NOTE, 6}},
         "1:1/2/5 1:72/0/6 "},
        {"a silent duplicate is removed",
         {{1, K, VISIBLE_NOTE, 5}, {1, K, VISIBLE_NOTE, 0}},
         "1:1/2/5 "},
        {"note and mine: the note stays",
         {{1, K, MINE, 0}, {1, K, VISIBLE_NOTE, 5}},
         "1:1/2/5 "},
        {"invisible and mine: the invisible stays",
         {{1, K, MINE, 0}, {1, K, INVISIBLE_NOTE, 5}},
         "1:1/3/5 "},
        {"start and note at once: the start wins",
         {{1, K, VISIBLE_NOTE, 5}, {1, K, LN_START, 6}, {2, K, LN_END, 0}},
         "1:1/1/6 1:72/0/5 2:1/0/0 "},
        {"inside a long note: notes go, invisibles stay, mines go",
         {{1, K, LN_START, 1}, {1.25, K, VISIBLE_NOTE, 2}, {1.5, K, INVISIBLE_NOTE, 3},
          {1.6, K, VISIBLE_NOTE, 0}, {1.7, K, MINE, 0}, {2, K, LN_END, 4}},
         "1:1/1/1 1.25:72/0/2 1.5:1/3/3 2:1/0/4 "},
        {"a second start inside a long note goes",
         {{1, K, LN_START, 1}, {1.5, K, LN_START, 2}, {2, K, LN_END, 0}},
         "1:1/1/1 1.5:72/0/2 2:1/0/0 "},
        {"the end of a long note drops an invisible at its instant",
         {{1, K, LN_START, 1}, {2, K, INVISIBLE_NOTE, 2}, {2, K, LN_END, 0}},
         "1:1/1/1 2:1/0/0 "},
        {"the end of a long note drops a note at its instant",
         {{1, K, LN_START, 1}, {2, K, VISIBLE_NOTE, 2}, {2, K, LN_END, 0}},
         "1:1/1/1 2:1/0/0 2:72/0/2 "},
        {"stray end with a sound becomes a background sound",
         {{1, K, LN_END, 7}, {2, K, LN_END, 0}},
         "1:72/0/7 "},
        {"a start sharing its instant with a stray end goes with it",
         {{1, K, LN_END, 0}, {1, K, LN_START, 3}, {2, K, LN_END, 4}},
         "1:72/0/3 2:72/0/4 "},
        {"end and new start at one instant both stay",
         {{1, K, LN_START, 0xAA}, {2, K, LN_START, 0xBB}, {2, K, LN_END, 0}, {3, K, LN_END, 0}},
         "1:1/1/170 2:1/0/0 2:1/1/187 3:1/0/0 "},
        {"a long note that never ends loses its start",
         {{1, K, VISIBLE_NOTE, 1}, {2, K, LN_START, 2}},
         "1:1/2/1 2:72/0/2 "},
        {"an unfinished start goes even with an invisible after it",
         {{2, K, LN_START, 0}, {2.5, K, INVISIBLE_NOTE, 3}},
         "2.5:1/3/3 "},
        {"keys are cleaned apart",
         {{1, K, VISIBLE_NOTE, 1}, {1, K + 36, VISIBLE_NOTE, 2}, {1, 71, MINE, 0}},
         "1:1/2/1 1:37/2/2 1:71/4/0 "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh();
        load(r.in);
        // Cleaning only marks objects as removed and leaves the list at its length; the compaction
        // then drops the marked ones, so it has to come second.
        sort_and_clean_objects();
        compact_objects();
        EXPECT_EQ(dump(), r.out);
    }
}

// Outside the key channels, only a repeated type at one instant on the BPM and image channels is
// dropped. It goes for good even with a nonzero index: the second tempo, 150, does not turn into a
// background sound.
TEST(Cleanup, OtherChannels) {
    struct row {
        const char* what;
        std::vector<o> in;
        const char* out;
    };
    const row rows[] = {
        {"two BPM changes of one kind: the first stays",
         {{1, BPM_CHANNEL, BPM_DIRECT, 120}, {1, BPM_CHANNEL, BPM_DIRECT, 150}},
         "1:74/0/120 "},
        {"direct and indexed BPM changes both stay",
         {{1, BPM_CHANNEL, BPM_BY_INDEX, 3}, {1, BPM_CHANNEL, BPM_DIRECT, 150}},
         "1:74/0/150 1:74/1/3 "},
        {"one image per layer and instant",
         {{0, BGA_CHANNEL, BGA_POOR, 0}, {0, BGA_CHANNEL, BGA_BASE, 1}, {0, BGA_CHANNEL, BGA_POOR, 2},
          {0, BGA_CHANNEL, BGA_BASE, 3}},
         "0:73/0/1 0:73/3/0 "},
        {"background sounds and stops are not cleaned",
         {{1, BGM_CHANNEL, 0, 1}, {1, BGM_CHANNEL, 0, 1}, {1, STOP_CHANNEL, STOP_BY_MSEC, 9},
          {1, STOP_CHANNEL, STOP_BY_MSEC, 9}},
         "1:72/0/1 1:72/0/1 1:75/1/9 1:75/1/9 "},
        {"sorted by time, then type; ties keep their reading order",
         {{2, BGM_CHANNEL, 0, 3}, {1, BGM_CHANNEL, 0, 1}, {1, K, VISIBLE_NOTE, 9}, {1, BGM_CHANNEL, 0, 2},
          {0.5, STOP_CHANNEL, STOP_BY_MSEC, 4}},
         "0.5:75/1/4 1:72/0/1 1:72/0/2 1:1/2/9 2:72/0/3 "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh();
        load(r.in);
        sort_and_clean_objects();
        compact_objects();
        EXPECT_EQ(dump(), r.out);
    }
}

TEST(Cleanup, OddPositionsSortWithoutHarm) {
    fresh();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // All nine notes share one key and one type, so only the instants decide which survive. Note 7
    // at 0 falls together with note 6 at -0 and, being read later, moves to the background.
    load({{nan, K, VISIBLE_NOTE, 1}, {2, K, VISIBLE_NOTE, 2}, {-inf, K, VISIBLE_NOTE, 3},
          {nan, K, VISIBLE_NOTE, 4}, {inf, K, VISIBLE_NOTE, 5}, {-0.0, K, VISIBLE_NOTE, 6},
          {0.0, K, VISIBLE_NOTE, 7}, {1e300, K, VISIBLE_NOTE, 8}, {-2e9, K, VISIBLE_NOTE, 9}});
    sort_and_clean_objects();
    compact_objects();
    // -0 and 0 are one instant; every NaN is an instant of its own, after the rest.
    EXPECT_EQ(dump(), "-inf:1/2/3 -2e+09:1/2/9 -0:1/2/6 0:72/0/7 2:1/2/2 1e+300:1/2/8 "
                      "inf:1/2/5 nan:1/2/1 nan:1/2/4 ");
    // Entry 7 is the first NaN and entry 0 is -inf. A NaN is neither less nor greater and the
    // types match, so the comparison says equal; the sort cannot get NaN into last place from
    // compare_obj alone.
    EXPECT_EQ(compare_obj(chart.objs[7], chart.objs[0]), 0);
}

TEST(Cleanup, CompareObj) {
    obj a, b;
    a.time = 1.0; b.time = 2.0;
    EXPECT_LT(compare_obj(a, b), 0);
    EXPECT_GT(compare_obj(b, a), 0);
    // With equal times the type decides: a mine (4) comes after a long note end (0).
    b.time = 1.0; a.type = MINE; b.type = LN_END;
    EXPECT_GT(compare_obj(a, b), 0);
    b.type = MINE;
    EXPECT_EQ(compare_obj(a, b), 0);
}

// The rules written out the slow way: one walk over the whole list per
// channel, as a reference for the single pass.
void reference_clean(std::vector<obj>& v) {
    // Takes an object off its channel without erasing it, so the positions held in mine and open
    // stay valid. A start, end or visible note with a nonzero index on a key becomes a background
    // sound; everything else is marked removed, including invisible notes and whatever lies
    // outside the keys.
    auto prune = [&](size_t i) {
        obj& x = v[i];
        bool sounding = x.type == LN_END || x.type == LN_START || x.type == VISIBLE_NOTE;
        if (x.chan >= 0 && x.chan < KEY_CHANNELS && sounding && x.index != 0) {
            x.chan = BGM_CHANNEL;
            x.type = 0;
        } else {
            x.chan = REMOVED_CHANNEL;
        }
    };
    std::vector<int> chans;
    for (int c = 0; c < KEY_CHANNELS; ++c) chans.push_back(c);
    // These two get the duplicate check alone. Stops and background sounds are not in the list, so
    // they pass through untouched, as do sounds pruned to the background by an earlier walk.
    chans.push_back(BGA_CHANNEL);
    chans.push_back(BPM_CHANNEL);
    for (int c : chans) {
        // State carried from instant to instant along one channel: whether a long note is running,
        // and the position in v of the last start that was kept.
        bool holding = false;
        long open = -1;
        // Each turn handles one instant, the run of objects with equal time. The list must already
        // be sorted by time and free of NaN: a NaN is unequal even to itself, so last would stay
        // at first and the loop would not advance.
        for (size_t first = 0; first < v.size();) {
            size_t last = first;
            while (last < v.size() && v[last].time == v[first].time) ++last;
            std::vector<int> seen;
            std::vector<size_t> mine;
            for (size_t i = first; i < last; ++i) {
                if (v[i].chan != c) continue;
                // The first object of each type at this instant is a candidate; later ones of the
                // same type are pruned at once, before any precedence is weighed.
                if (std::find(seen.begin(), seen.end(), v[i].type) != seen.end()) {
                    prune(i);
                } else {
                    seen.push_back(v[i].type);
                    mine.push_back(i);
                }
            }
            first = last;
            // An instant with nothing on this key leaves holding as it was, so a long note runs on
            // across it.
            if (c >= KEY_CHANNELS || mine.empty()) continue;
            auto has = [&](int t) { return std::find(seen.begin(), seen.end(), t) != seen.end(); };
            std::vector<int> allowed;
            // Outside a long note at most one type survives, the first present in the order start,
            // note, invisible, mine. An end is never allowed here, and it bars a start beside it:
            // end 0 and start 3 at position 1 leave nothing allowed, so the start becomes
            // "1:72/0/3" and no long note opens.
            if (!holding) {
                bool end = has(LN_END);
                for (int t : {LN_START, VISIBLE_NOTE, INVISIBLE_NOTE, MINE})
                    if (has(t) && !(t == LN_START && end)) {
                        allowed.push_back(t);
                        break;
                    }
                holding = !allowed.empty() && allowed[0] == LN_START;
            } else if (has(LN_END)) {
                // The end closes the running note, and a start at the same instant opens the next
                // one, so holding stays true and both are kept. Anything else at this instant is
                // pruned, invisible notes too.
                allowed.push_back(LN_END);
                if (has(LN_START)) allowed.push_back(LN_START);
                holding = has(LN_START);
            } else if (has(INVISIBLE_NOTE)) {
                // Within a running long note only an invisible note may stay. A second start is
                // pruned, so open still points at the first.
                allowed.push_back(INVISIBLE_NOTE);
            }
            for (size_t i : mine) {
                bool ok = std::find(allowed.begin(), allowed.end(), v[i].type) != allowed.end();
                if (!ok) prune(i);
                else if (v[i].type == LN_START) open = static_cast<long>(i);
            }
        }
        // The channel ended with a long note still open, so its start is pruned after the fact.
        // Objects already pruned beneath it are not brought back, and an invisible note kept
        // inside it stays.
        if (holding && open >= 0) prune(static_cast<size_t>(open));
    }
}

TEST(Cleanup, SinglePassMatchesTheChannelWalks) {
    // A fixed seed makes a failing round repeatable; SCOPED_TRACE names the round.
    std::mt19937 gen(20261221);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        fresh();
        int n = 1 + static_cast<int>(gen() % 120);
        for (int i = 0; i < n; ++i) {
            // Picks 0 to 2 give channels 0 to 2, picks 3 and 4 give 70 and 71, and the last three
            // give the image, BPM and background channels. So few channels make collisions
            // frequent.
            int chan_pick = static_cast<int>(gen() % 8);
            int chan = chan_pick < 3 ? chan_pick : chan_pick < 5 ? 70 + chan_pick - 3
                     : chan_pick == 5 ? BGA_CHANNEL : chan_pick == 6 ? BPM_CHANNEL : BGM_CHANNEL;
            int type = static_cast<int>(gen() % (chan < KEY_CHANNELS ? 5 : 3));
            // Up to 120 objects share twelve quarter positions from 0 to 2.75, which crowds the
            // instants. An index of 0 to 2 below exercises both outcomes of pruning, silent and
            // sounding.
            double time = static_cast<double>(gen() % 12) / 4.0;
            add_obj(chan, type, static_cast<int>(gen() % 3), time, 0);
        }
        // The copy must be taken before sort_and_clean_objects() changes the chart, since reading
        // order settles ties.
        std::vector<obj> expected = chart.objs;
        std::stable_sort(expected.begin(), expected.end(), [](const obj& a, const obj& b) {
            return a.time != b.time ? a.time < b.time : a.type < b.type;
        });
        reference_clean(expected);
        sort_and_clean_objects();
        ASSERT_EQ(chart.objs.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(chart.objs[i].time, expected[i].time) << i;
            EXPECT_EQ(chart.objs[i].chan, expected[i].chan) << i;
            EXPECT_EQ(chart.objs[i].type, expected[i].type) << i;
            EXPECT_EQ(chart.objs[i].index, expected[i].index) << i;
        }
    }
}

TEST(Cleanup, SortMatchesStableSortOnReaderOrder) {
    // Measures in order, channel lines each in order, stops first and the
    // default poor image last: the order the reader leaves.
    std::mt19937 gen(7);
    fresh();
    // These stops are added before the measures and in falling time order, so they have to travel
    // far in the sort, as does the image at 0 added last.
    add_obj(STOP_CHANNEL, STOP_BY_MSEC, 100, 3.5, 0);
    add_obj(STOP_CHANNEL, STOP_BY_MSEC, 100, 0.25, 0);
    for (int m = 0; m < 40; ++m)
        for (int c = 0; c < 10; ++c) {
            int slots = 1 + static_cast<int>(gen() % 20);
            // About two slots in three are filled. Within a channel line the times rise, then fall
            // back to the start of the measure with the next channel: slot 3 of 4 in measure 7
            // lies at 7.75.
            for (int j = 0; j < slots; ++j)
                if (gen() % 3) add_obj(c, static_cast<int>(gen() % 5), j, m + double(j) / slots, 0);
        }
    add_obj(BGA_CHANNEL, BGA_POOR, 0, 0.0, 0);
    std::vector<obj> expected = chart.objs;
    std::stable_sort(expected.begin(), expected.end(), [](const obj& a, const obj& b) {
        return a.time != b.time ? a.time < b.time : a.type < b.type;
    });
    reference_clean(expected);
    sort_and_clean_objects();
    ASSERT_EQ(chart.objs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(chart.objs[i].time, expected[i].time) << i;
        ASSERT_EQ(chart.objs[i].chan, expected[i].chan) << i;
        ASSERT_EQ(chart.objs[i].index, expected[i].index) << i;
    }
}

// The order the sort must give: by time (NaN last), then type, stable.
bool sorted_before(const obj& a, const obj& b) {
    bool anan = std::isnan(a.time), bnan = std::isnan(b.time);
    // Only a number before a NaN counts as less; two NaNs fall back to the type, and a NaN before
    // a number gives false. That makes a consistent order, which std::stable_sort requires and a
    // plain < on NaN would not give.
    if (anan || bnan) return !anan && bnan ? true : anan == bnan && a.type < b.type;
    return a.time != b.time ? a.time < b.time : a.type < b.type;
}

TEST(Cleanup, SortMatchesStableSortEverywhere) {
    struct row {
        const char* what;
        int n;
        int types;  // types 0..types-1, shifted down by 2 when negative ones are wanted
        bool negative_types;
        double (*time)(std::mt19937&, int);
    };
    const row rows[] = {
        {"any fraction in a few measures", 3000, 8, false,
         [](std::mt19937& g, int) { return static_cast<double>(g() % 4) + std::ldexp(static_cast<double>(g()), -32); }},
        {"crowded instants in one measure", 5000, 5, false,
         [](std::mt19937& g, int) { return 7.0 + static_cast<double>(g() % 3) / 3.0; }},
        {"clusters a hair apart", 5000, 8, false,
         [](std::mt19937& g, int) { return 500.5 + static_cast<double>(g() % 50) * 1e-13; }},
        {"measure 0, the lead-in and negative positions", 3000, 5, false,
         [](std::mt19937& g, int) { return static_cast<double>(static_cast<int>(g() % 4000) - 2000) / 997.0; }},
        {"any type", 3000, 12, true,
         [](std::mt19937& g, int) { return static_cast<double>(g() % 8) / 4.0; }},
        {"an outlier crowds the rest of its measure into one bucket", 4000, 8, false,
         [](std::mt19937& g, int i) {
             // Object 0 sits at 3.999 while the others all lie within 1e-7 above 3.0.
             return i == 0 ? 3.999 : 3.0 + static_cast<double>(g() % 100000) * 1e-12;
         }},
        {"measures out of order, each nearly in order", 3000, 8, false,
         [](std::mt19937& g, int i) {
             // Blocks of 60 objects go to measures 0, 37, 24 and so on; 37 and 50 share no factor,
             // so the 50 blocks hit each measure once. The fraction stays at or below 61/64 and
             // rises but for a jitter of up to two steps.
             return static_cast<double>(i / 60 * 37 % 50) + static_cast<double>(i % 60 + g() % 3) / 64.0;
         }},
        {"huge, infinite and NaN positions", 2000, 5, false,
         [](std::mt19937& g, int) {
             // The values of 3e9 and beyond do not fit a 32-bit integer, so a measure number
             // cannot be had from them by a plain cast.
             const double odd[] = {1e300, -1e300, 3e9, -3e9, std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0, 2.5};
             return odd[g() % 10];
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::mt19937 gen(99);
        fresh();
        for (int i = 0; i < r.n; ++i)
            add_obj(BGM_CHANNEL, static_cast<int>(gen() % static_cast<unsigned>(r.types)) - (r.negative_types ? 2 : 0),
                    i, r.time(gen, i), 0);
        // Copied from the chart rather than generated again: the two random draws in the call
        // above may be evaluated in either order, and the comparison holds whichever is used.
        std::vector<obj> expected = chart.objs;
        std::stable_sort(expected.begin(), expected.end(), sorted_before);
        sort_and_clean_objects();  // background sounds are not cleaned: only the sort acts
        ASSERT_EQ(chart.objs.size(), expected.size());
        // The index is the object's reading position and thus unique, so matching indices alone
        // prove the whole order, ties included.
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(chart.objs[i].index, expected[i].index) << i;
    }
}

TEST(Cleanup, Statistics) {
    struct row {
        const char* what;
        std::vector<o> in;
        int nnotes, haslongnote, hasbpmchange;
        double originoffset;
        const char* out;  // after the compaction
    };
    // The layout plays chart channels 11 and 12 (key channels 1 and 2).
    const row rows[] = {
        {"notes from measure 1 on",
         {{1, 1, VISIBLE_NOTE, 1}, {2.5, 2, VISIBLE_NOTE, 2}, {3, 1, INVISIBLE_NOTE, 3}, {3, 2, MINE, 0}},
         2, 0, 0, 0.0, "1:1/2/1 2.5:2/2/2 3:1/3/3 3:2/4/0 "},
        {"a note in measure 0 starts one measure early",
         {{0.5, 1, VISIBLE_NOTE, 1}},
         1, 0, 0, -1.0, "0.5:1/2/1 "},
        {"an invisible note in measure 0 does not",
         {{0.5, 1, INVISIBLE_NOTE, 1}},
         0, 0, 0, 0.0, "0.5:1/3/1 "},
        {"a long note counts once",
         {{1, 2, LN_START, 1}, {2, 2, LN_END, 0}},
         1, 1, 0, 0.0, "1:2/1/1 2:2/0/0 "},
        {"keys the layout does not play",
         {{0.5, 3, LN_START, 4}, {1, 3, LN_END, 0}, {1, 40, VISIBLE_NOTE, 5}, {1, 40, MINE, 0}},
         0, 0, 0, 0.0, "0.5:72/0/4 1:72/0/5 "},
        {"any BPM object is a change",
         {{1, BPM_CHANNEL, BPM_DIRECT, 0}},
         0, 0, 1, 0.0, "1:74/0/0 "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh();
        // The layout has to be set after fresh(), which clears it, and before the statistics,
        // which move sounds on unplayed keys to the background and leave them out of the counts.
        // No sort runs in this test, so the rows are already in order.
        ASSERT_EQ(parse_key_spec("11a 12b", 0), 2);
        load(r.in);
        // A stale value, to show that the maximum score is overwritten even when there are no
        // notes.
        stats.maxscore = 99;
        compute_statistics();
        compact_objects();
        EXPECT_EQ(stats.nnotes, r.nnotes);
        EXPECT_EQ(stats.haslongnote, r.haslongnote);
        EXPECT_EQ(stats.hasbpmchange, r.hasbpmchange);
        EXPECT_EQ(stats.originoffset, r.originoffset);
        EXPECT_EQ(stats.maxscore, maxscore_for(r.nnotes));
        EXPECT_EQ(dump(), r.out);
    }
}

TEST(Cleanup, MaxScore) {
    struct row { int nnotes, maxscore; };
    // The small counts from 1 up fit 450n - 150, for instance 4350 for 10 notes, but 12 gives 5249
    // instead of 5250 and 100 gives 44843 instead of 44850. A closed formula would therefore fail
    // these rows.
    const row rows[] = {
        {0, 0}, {1, 300}, {2, 750}, {3, 1200}, {4, 1650}, {10, 4350}, {12, 5249}, {100, 44843},
        {8000000, 2147483647},  // beyond the 32-bit range: saturated
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.nnotes);
        EXPECT_EQ(maxscore_for(r.nnotes), r.maxscore);
    }
}

TEST(Cleanup, CompactionKeepsOrder) {
    fresh();
    // Removed objects stand at the front, in the middle and at the end, so each position of a gap
    // is covered.
    load({{1, REMOVED_CHANNEL, 0, 1}, {1, K, VISIBLE_NOTE, 2}, {2, REMOVED_CHANNEL, 0, 3},
          {3, BGM_CHANNEL, 0, 4}, {4, REMOVED_CHANNEL, 0, 5}});
    compact_objects();
    EXPECT_EQ(dump(), "1:1/2/2 3:72/0/4 ");
    EXPECT_EQ(nobjs(), 2);
}

// Whole charts through the reader.
void run_pipeline(const char* text) {
    fresh();
    rng_state rng;
    // The parser takes a random state; a fixed seed keeps the parse repeatable.
    rng_seed_with(rng, 1);
    parse_bms_text(text, rng);
    if (nobjs() > 0) sort_and_clean_objects();
    // The layout must be chosen before the statistics, which depend on the keys it plays, and the
    // compaction comes last because the steps before it still mark objects as removed.
    select_key_layout();
    compute_statistics();
    compact_objects();
}

// Like dump() for a single channel, with the channel number left out: "1:1/370" is time 1, type 1,
// index 370.
std::string dump_key(int chan) {
    std::string text;
    for (const obj& x : chart.objs)
        if (x.chan == chan)
            text += format("%g:%d/%d ", x.time, x.type, x.index);
    return text;
}

TEST(CleanupChart, LongNoteRunsUnderLnType2) {
    // Sound names are base 36: AA is 10 * 36 + 10 = 370 and BB is 11 * 36 + 11 = 407. At position
    // 2 the end (0) sorts before the start (1), and both stay.
    run_pipeline("#LNTYPE 2\n#00151:AAAA\n#00251:BBBB\n");
    // AA from 1 to 2, BB from 2 to 3: the boundary holds an end and a start.
    EXPECT_EQ(dump_key(1), "1:1/370 2:0/0 2:1/407 3:0/0 ");
    EXPECT_EQ(stats.nnotes, 2);
    EXPECT_EQ(stats.haslongnote, 1);
}

TEST(CleanupChart, NoteUnderLongNoteStart) {
    run_pipeline("#00111:01\n#00151:0202\n#00012:03\n#0011Z:04\n");
    EXPECT_EQ(dump_key(1), "1:1/2 1.5:0/2 ");
    // The note at the start and the note on a key no preset plays are heard.
    EXPECT_EQ(dump_key(BGM_CHANNEL), "1:0/1 1:0/4 ");
    // The long note and the note on channel 12 count. That second note lies at position 0, inside
    // measure 0, which is what moves the origin to -1.
    EXPECT_EQ(stats.nnotes, 2);
    EXPECT_EQ(stats.originoffset, -1.0);
    EXPECT_EQ(*keyspec.preset, "5");
}

} // namespace
