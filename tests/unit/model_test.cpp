// The chart model's shared routines: keys, the vector rule, the generator.
#include <gtest/gtest.h>

#include "chart/model.h"

TEST(Keys, Key2IndexTable) {
    struct row { const char* text; bool valid; int value; };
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
