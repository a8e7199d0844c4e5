// Lane modifiers: mirror, shuffle and random on the preset layouts, with a
// fixed seed, and the channels no modifier may touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "chart/keyspec.h"
#include "chart/model.h"
#include "chart/modifiers.h"
#include "shell/options.h"

namespace {

// Runs the lane modifiers on small charts and checks where the notes end up. fresh_layout comes
// first in a test that uses the chart, since it clears the global chart, settings and key layout;
// notes are then added and the modifier runs, through apply_lane_modifier, which takes it from
// settings.opt_modf, or through shuffle_bms on a range of lanes. The outcome is read with moves()
// or held against a copy of the objects taken before. Seeded generators make the results
// repeatable.
constexpr int MIRROR = 1, SHUFFLE = 2, SHUFFLE_EX = 3, RANDOM = 4, RANDOM_EX = 5;

// Turns a channel name into an object's channel number: 11 is 37 in base 36 and gives 1, 16 gives
// 6, 21 gives 37. The result of key2index is ignored, so the name must be valid.
int ch(const char* name) {
    int key = 0;
    key2index(name, key);
    return key - 36;
}

void fresh_layout(const char* left, const char* right, int player) {
    chart = {};
    settings = {};
    keyspec = {};
    chart.value[V_PLAYER] = player;
    settings.leftkeys = left;
    if (right) settings.rightkeys = right;
    // Runs last, once player and key strings are in place. A null right keeps the default
    // right-hand keys of the settings.
    select_key_layout();
}

const char* const SEVEN = "16s 11a 12b 13a 14b 15a 18b 19a";

// One note per lane at its own position, marked by index = the lane's channel.
void one_note_per_lane() {
    // The larger count has to span both sides: the 14-key mirror rows look up lanes 21 to 29 in
    // moves() too.
    int lanes = std::max(keyspec.nleftkeys, keyspec.nrightkeys);
    for (int i = 0; i < lanes; ++i) {
        int c = keyspec.keyorder[static_cast<size_t>(i)];
        // The index carries the original channel through the modifier, and the rising times (1.00,
        // 1.01, ...) keep the list in time order with one note per instant.
        add_obj(c, VISIBLE_NOTE, c, 1.0 + i / 100.0, 0);
    }
}

// Where each lane's note went: original channel -> new channel.
std::map<int, int> moves() {
    std::map<int, int> m;
    for (const obj& o : chart.objs)
        if (o.type == VISIBLE_NOTE) m[o.index] = o.chan;
    return m;
}

bool same_state(const rng_state& a, const rng_state& b) {
    return a.words == b.words && a.carry == b.carry && a.pos == b.pos;
}

// Both generators run side by side, so a differing number of steps in rng_gen_for_pool would show
// in later values or in the final states.
TEST(Modifiers, PoolDrawsAreTheGeneratorsDraws) {
    for (uint32_t seed : {0u, 1u, 0xffffffffu, 1766300000u}) {
        rng_state a, b;
        rng_seed_with(a, seed);
        rng_seed_with(b, seed);
        for (int round = 0; round < 2000; ++round)
            for (int n = 1; n <= KEY_CHANNELS; ++n) {
                int expected = rng_gen(a, n);
                ASSERT_EQ(rng_gen_for_pool(b, n), expected) << "seed " << seed << " n " << n;
            }
        EXPECT_TRUE(same_state(a, b));
    }
}

// Lane i of a row changes places with lane size - 1 - i, scratch lanes left out. With player 3 the
// 14 keys form one row, so 11 pairs with 29; with player 2 each side has its own middle lane, 14
// and 24, which stays.
TEST(Modifiers, MirrorPairs) {
    struct row {
        const char* what;
        const char* left;
        const char* right;
        int player, modifier;
        std::vector<std::pair<const char*, const char*>> pairs;  // exchanged
        std::vector<const char*> kept;
    };
    const row rows[] = {
        {"7 keys", SEVEN, nullptr, 1, MIRROR,
         {{"11", "19"}, {"12", "18"}, {"13", "15"}}, {"14", "16"}},
        {"14 keys as one row", SEVEN, "21a 22b 23a 24b 25a 28b 29a 26s", 3, MIRROR,
         {{"11", "29"}, {"12", "28"}, {"13", "25"}, {"14", "24"}, {"15", "23"}, {"18", "22"}, {"19", "21"}},
         {"16", "26"}},
        {"14 keys, player 2: each side in itself", SEVEN, "21a 22b 23a 24b 25a 28b 29a 26s", 2, MIRROR,
         {{"11", "19"}, {"12", "18"}, {"13", "15"}, {"21", "29"}, {"22", "28"}, {"23", "25"}},
         {"14", "16", "24", "26"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh_layout(r.left, r.right, r.player);
        one_note_per_lane();
        settings.opt_modf = r.modifier;
        rng_state rng;
        rng_seed_with(rng, 1);
        apply_lane_modifier(rng);
        auto m = moves();
        for (auto [a, b] : r.pairs) {
            EXPECT_EQ(m[ch(a)], ch(b)) << a;
            EXPECT_EQ(m[ch(b)], ch(a)) << b;
        }
        for (const char* k : r.kept) EXPECT_EQ(m[ch(k)], ch(k)) << k;
    }
}

TEST(Modifiers, ShuffleExMovesTheScratch) {
    fresh_layout(SEVEN, nullptr, 1);
    one_note_per_lane();
    rng_state rng;
    rng_seed_with(rng, 1);
    shuffle_bms(SHUFFLE_EX, rng, 0, keyspec.nleftkeys);
    auto m = moves();
    EXPECT_NE(m[ch("16")], ch("16"));
}

// The shuffle written out: r from 0..k-1 for k = size-1 down to 1.
std::map<int, int> expected_shuffle(std::vector<int> pool, uint32_t seed) {
    rng_state rng;
    rng_seed_with(rng, seed);
    std::map<int, int> map;
    for (int c : pool) map[c] = c;
    // r is below k, so no step swaps a lane with itself, and each step joins one more lane to the
    // cycle: seven lanes take six draws, with k from 6 to 1, and end as one cycle. The order
    // matters, as k is also the range of the draw.
    for (int k = static_cast<int>(pool.size()) - 1; k >= 1; --k) {
        int r = rng_gen(rng, k);
        std::swap(map[pool[static_cast<size_t>(k)]], map[pool[static_cast<size_t>(r)]]);
    }
    return map;
}

TEST(Modifiers, ShuffleIsOneCycle) {
    for (uint32_t seed : {1u, 2u, 1766300000u}) {
        SCOPED_TRACE(seed);
        fresh_layout(SEVEN, nullptr, 1);
        one_note_per_lane();
        rng_state rng;
        rng_seed_with(rng, seed);
        shuffle_bms(SHUFFLE, rng, 0, keyspec.nleftkeys);
        auto m = moves();
        auto want = expected_shuffle({1, 2, 3, 4, 5, 8, 9}, seed);
        for (auto [from, to] : want) EXPECT_EQ(m[from], to) << from;
        EXPECT_EQ(m[ch("16")], ch("16"));
        // One cycle: following the moves from lane 11 visits all seven lanes.
        int c = 1, steps = 0;
        // The limit of 10 ends the walk if it falls into a loop without lane 11.
        do {
            c = m[c];
            ++steps;
        } while (c != 1 && steps < 10);
        EXPECT_EQ(steps, 7);
    }
}

// With two lanes k is 1 and r can be 0 alone, so the seed makes no difference. The scratch stands
// between the keys to show that the pool passes over it.
TEST(Modifiers, ShuffleOfTwoLanesExchanges) {
    for (uint32_t seed = 0; seed < 20; ++seed) {
        SCOPED_TRACE(seed);
        fresh_layout("11a 16s 12b", nullptr, 1);
        one_note_per_lane();
        rng_state rng;
        rng_seed_with(rng, seed);
        shuffle_bms(SHUFFLE, rng, 0, keyspec.nleftkeys);
        auto m = moves();
        EXPECT_EQ(m[1], 2);
        EXPECT_EQ(m[2], 1);
        EXPECT_EQ(m[6], 6);
    }
}


TEST(Modifiers, OneLaneIsLeftAloneAndDrawsNothing) {
    for (int modifier : {MIRROR, SHUFFLE, SHUFFLE_EX, RANDOM, RANDOM_EX}) {
        SCOPED_TRACE(modifier);
        fresh_layout("11a 16s", nullptr, 1);
        one_note_per_lane();
        add_obj(1, VISIBLE_NOTE, 1, 2.0, 0);
        rng_state rng, before;
        rng_seed_with(rng, 5);
        before = rng;
        bool ex = modifier == SHUFFLE_EX || modifier == RANDOM_EX;
        // The plain forms drop 16 from the pool themselves; for the -ex forms the range ends after
        // the first lane.
        if (!ex) shuffle_bms(modifier, rng, 0, keyspec.nleftkeys);
        else shuffle_bms(modifier, rng, 0, 1);  // the -ex pool holds 11 alone
        EXPECT_TRUE(same_state(rng, before));
        auto m = moves();
        EXPECT_EQ(m[1], 1);
        EXPECT_EQ(m[6], 6);
    }
}

TEST(Modifiers, OtherChannelsStay) {
    for (int modifier : {MIRROR, SHUFFLE, SHUFFLE_EX, RANDOM, RANDOM_EX}) {
        SCOPED_TRACE(modifier);
        fresh_layout(SEVEN, nullptr, 1);
        one_note_per_lane();
        add_obj(BGM_CHANNEL, 0, 3, 1.0, 0);
        add_obj(BGA_CHANNEL, BGA_LAYER, 4, 1.5, 0);
        add_obj(BPM_CHANNEL, BPM_DIRECT, 150, 1.5, 0);
        add_obj(STOP_CHANNEL, STOP_BY_MSEC, 100, 2.0, 0);
        add_obj(ch("1Z"), VISIBLE_NOTE, 1, 2.0, 0);  // a key the layout does not play
        add_obj(ch("16"), LN_START, 1, 2.5, 0);      // a long note on the scratch
        add_obj(ch("16"), LN_END, 1, 2.75, 0);
        // The objects were added out of order. Sorting before the copy lets the check below
        // compare by position in the list, which the modifier must therefore keep.
        std::stable_sort(chart.objs.begin(), chart.objs.end(),
                         [](const obj& a, const obj& b) { return a.time < b.time; });
        std::vector<obj> before = chart.objs;
        rng_state rng;
        rng_seed_with(rng, 9);
        settings.opt_modf = modifier;
        apply_lane_modifier(rng);
        bool ex = modifier == SHUFFLE_EX || modifier == RANDOM_EX;
        for (size_t i = 0; i < before.size(); ++i) {
            int c = before[i].chan;
            // True for a note the modifier may move: a key the layout plays, with the scratch
            // counted under the -ex forms. The range test comes first because keykind is indexed
            // by key channel.
            bool lane = c < KEY_CHANNELS && keyspec.keykind[static_cast<size_t>(c)] != 0 &&
                        (ex || c != ch("16"));
            if (!lane) {
                EXPECT_EQ(chart.objs[i].chan, c) << i;
            }
        }
    }
}

TEST(Modifiers, RandomKeepsLongNotesAndTheStart) {
    for (int modifier : {RANDOM, RANDOM_EX}) {
        for (uint32_t seed = 0; seed < 10; ++seed) {
            SCOPED_TRACE(testing::Message() << modifier << " seed " << seed);
            fresh_layout(SEVEN, nullptr, 1);
            // Notes at 0 on every lane, a long note on 13 from 1 to 3, a
            // note on every lane at each quarter in between.
            for (int i = 0; i < 8; ++i)
                add_obj(keyspec.keyorder[static_cast<size_t>(i)], VISIBLE_NOTE, 0, 0.0, 0);
            add_obj(ch("13"), LN_START, 1, 1.0, 0);
            // Quarter steps are exact in binary, so t reaches 3.0 and equals the long note's start
            // and end times.
            for (double t = 1.0; t <= 3.0; t += 0.25)
                for (int i = 0; i < 8; ++i) {
                    int c = keyspec.keyorder[static_cast<size_t>(i)];
                    if (c != ch("13")) add_obj(c, VISIBLE_NOTE, 0, t, 0);
                }
            add_obj(ch("13"), LN_END, 2, 3.0, 0);
            // At equal times a lower type goes first, so the long note's start and end stand
            // before the notes of their instant.
            std::stable_sort(chart.objs.begin(), chart.objs.end(), [](const obj& a, const obj& b) {
                return a.time != b.time ? a.time < b.time : a.type < b.type;
            });
            std::vector<obj> before = chart.objs;
            rng_state rng;
            rng_seed_with(rng, seed);
            shuffle_bms(modifier, rng, 0, keyspec.nleftkeys);

            // Different initial values make the comparison below fail if a start or an end is
            // missing.
            int start_lane = -1, end_lane = -2, moved = 0;
            for (size_t i = 0; i < chart.objs.size(); ++i) {
                const obj& o = chart.objs[i];
                if (o.time == 0.0) {
                    EXPECT_EQ(o.chan, before[i].chan);
                }
                if (o.type == LN_START) start_lane = o.chan;
                if (o.type == LN_END) end_lane = o.chan;
                if (o.chan != before[i].chan) ++moved;
                if (modifier == RANDOM && before[i].chan == ch("16")) {
                    EXPECT_EQ(o.chan, ch("16"));
                }
            }
            EXPECT_EQ(start_lane, end_lane);
            // Without this a modifier that does nothing would pass the other checks.
            EXPECT_GT(moved, 0);
            // At every instant the notes still cover distinct lanes.
            for (size_t i = 0; i < chart.objs.size();) {
                size_t j = i;
                std::vector<int> lanes;
                while (j < chart.objs.size() && chart.objs[j].time == chart.objs[i].time)
                    lanes.push_back(chart.objs[j++].chan);
                std::sort(lanes.begin(), lanes.end());
                // After sorting, a lane used twice would stand next to itself. The end of the long
                // note at 3.0 counts as using its lane.
                EXPECT_EQ(std::adjacent_find(lanes.begin(), lanes.end()), lanes.end()) << chart.objs[i].time;
                i = j;
            }
        }
    }
}

TEST(Modifiers, RandomSidesStayApartWithPlayer2) {
    // The left side's arrangement does not depend on a long note on the right.
    std::vector<int> left_result[2];
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        fresh_layout(SEVEN, "21a 22b 23a 24b 25a 28b 29a 26s", 2);
        for (double t = 1.0; t < 3.0; t += 0.5)
            for (int i = 0; i < 16; ++i)
                add_obj(keyspec.keyorder[static_cast<size_t>(i)], VISIBLE_NOTE, 0, t, 0);
        if (variant == 1) {
            add_obj(ch("21"), LN_START, 1, 1.0, 0);
            add_obj(ch("21"), LN_END, 1, 2.5, 0);
        }
        std::stable_sort(chart.objs.begin(), chart.objs.end(), [](const obj& a, const obj& b) {
            return a.time != b.time ? a.time < b.time : a.type < b.type;
        });
        std::vector<obj> before = chart.objs;
        settings.opt_modf = RANDOM;
        rng_state rng;
        rng_seed_with(rng, 3);
        apply_lane_modifier(rng);
        for (size_t i = 0; i < before.size(); ++i) {
            // Names starting with 1 give numbers 0 to 35, those starting with 2 give 36 to 71.
            bool left = before[i].chan < 36;
            EXPECT_EQ(chart.objs[i].chan < 36, left) << i;  // nothing changes sides
            // Left notes come in the same order in both variants, so the two lists can be compared
            // item by item.
            if (left) left_result[variant].push_back(chart.objs[i].chan);
        }
    }
    EXPECT_EQ(left_result[0], left_result[1]);
}

} // namespace
