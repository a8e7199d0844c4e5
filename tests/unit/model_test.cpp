// The chart model's shared routines: keys, the vector rule, the generator.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "chart/model.h"

TEST(Keys, Key2IndexTable) {
    struct row { const char* text; bool valid; int value; };
    // The two characters are base-36 digits, high digit first, with letters equal in either case:
    // a1 is 10 * 36 + 1 = 361. The last literal is split in two because the hex escape would
    // otherwise take the 0 as a further digit.
    const row rows[] = {
        {"00", true, 0},   {"zz", true, 1295}, {"ZZ", true, 1295}, {"Zz", true, 1295},
        {"0g", true, 16},  {"a1", true, 361},  {"A1", true, 361},  {"1-", false, 0},
        {"1", false, 0},   {"", false, 0},     {"\x80" "0", false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        int value = -7;
        EXPECT_EQ(key2index(r.text, value), r.valid);
        if (r.valid) {
            EXPECT_EQ(value, r.value);
        }
    }
}

TEST(Keys, GetdigitOverEveryByte) {
    const std::string upper = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string lower = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        // find looks only within the string's length, so c = 0 does not match the terminator and
        // must give -1296 like other non-digits.
        size_t at = upper.find(static_cast<char>(c));
        if (at == std::string::npos) at = lower.find(static_cast<char>(c));
        const int want = at == std::string::npos ? -1296 : static_cast<int>(at);
        EXPECT_EQ(getdigit(c), want);
    }
}

TEST(GrowableVector, CapacityRule) {
    struct row { int needed; int capacity; };
    // Capacity doubles from 4 up to 65536, then grows in steps of 32768: 65537 needs 3 * 32768 =
    // 98304. The last row, 65535 * 32768, is the highest step an int can hold.
    const row rows[] = {
        {1, 4},           {4, 4},           {5, 8},           {9, 16},
        {4097, 8192},     {32767, 32768},   {32768, 32768},   {32769, 65536},
        {65536, 65536},   {65537, 98304},   {1000000, 1015808},
        {2147450879, 2147450880},           {2147450880, 2147450880},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.needed);
        EXPECT_EQ(xv_capacity_for(r.needed), r.capacity);
    }
    // The next step would be 2147483648, one above INT_MAX, so the call must end the process.
    // EXPECT_EXIT runs it in a child process and matches its stderr.
    EXPECT_EXIT(xv_capacity_for(2147450881), testing::ExitedWithCode(1), "^memory error\n$");
    EXPECT_EXIT(xv_capacity_for(INT_MAX), testing::ExitedWithCode(1), "^memory error\n$");
}

TEST(GrowableVector, PushGrowsAndKeepsContents) {
    xv<int> v;
    EXPECT_EQ(v.capacity, 0);
    // Capacity right after the push with this number (1-based).
    struct row { int push; int capacity; };
    // Pushing carries on from row to row, so the rows must ascend.
    const row rows[] = {{1, 4}, {4, 4}, {5, 8}, {9, 16}, {32768, 32768}, {32769, 65536}};
    int pushed = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.push);
        while (pushed < r.push) xv_push(v, pushed++);
        EXPECT_EQ(v.count, r.push);
        EXPECT_EQ(v.capacity, r.capacity);
    }
    // items is sized to the capacity, not to count: 32769 pushes leave 65536 elements.
    EXPECT_EQ(v.items.size(), 65536u);
    for (int i = 0; i < v.count; ++i) ASSERT_EQ(v.items[static_cast<size_t>(i)], i);
}

// The expected draws were computed outside this code base by a separate
// rendering of the seeding recurrence and the multiply-with-carry step, in
// Python with arbitrary-precision integers.
TEST(Random, DrawsMatchTheReference) {
    rng_state s;
    rng_seed_with(s, 1234567890);
    const int draws[] = {55, 542, 396, 476, 705, 127, 334, 177};
    for (int want : draws) EXPECT_EQ(rng_gen(s, 1000), want);
    EXPECT_EQ(s.pos, 8);

    // The same second gives the same draws.
    rng_state again;
    rng_seed_with(again, 1234567890);
    EXPECT_EQ(rng_gen(again, 1000), 55);
}

TEST(Random, OneChoiceStillConsumesAWord) {
    rng_state s;
    rng_seed_with(s, 1234567890);
    EXPECT_EQ(rng_gen(s, 1), 0);
    EXPECT_EQ(s.pos, 1);
    // This draw takes the second word, the one that gave 542 of 1000 in DrawsMatchTheReference:
    // 1165576869 / 2147483647 is about 0.5428.
    EXPECT_EQ(rng_gen(s, 2147483647), 1165576869);
    EXPECT_EQ(s.pos, 2);
}

TEST(Random, RejectedWordsAreConsumed) {
    // With n = 1500000000 about 30 % of the words are rejected; the fourth
    // draw from seed 1 takes two words.
    rng_state s;
    rng_seed_with(s, 1);
    const int draws[] = {707926543, 481848260, 623624769, 440572607};
    for (int want : draws) EXPECT_EQ(rng_gen(s, 1500000000), want);
    EXPECT_EQ(s.pos, 5);
}

TEST(Random, PositionWrapsAroundTheLagTable) {
    rng_state s;
    rng_seed_with(s, 42);
    int sum = 0;
    int around_wrap[6] = {};
    for (int i = 0; i < 300; ++i) {
        int v = rng_gen(s, 7);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 7);
        sum += v;
        // Keeps draws 254 to 259, on both sides of the wrap after 256 words.
        if (i >= 254 && i < 260) around_wrap[i - 254] = v;
    }
    const int want[6] = {5, 2, 1, 3, 4, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(around_wrap[i], want[i]);
    EXPECT_EQ(sum, 894);
    // 300 - 256 = 44, so none of these draws needed a second word.
    EXPECT_EQ(s.pos, 44);
}
