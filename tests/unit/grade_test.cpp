// Grades: the judgement scale from #RANK and what each grade does to the
// counts, score, combo, gauge and the display timers.
#include <gtest/gtest.h>

#include <climits>

#include "play_harness.h"

namespace {

TEST(Grade, FactorFromRank) {
    struct row { int rank; double factor; };
    // The factor is 1.5 - 0.25 * rank, never below 0.25; negative ranks go on rising, so -2 gives
    // 2.0. Quarters are exact in binary, which allows the exact comparison.
    const row rows[] = {{0, 1.5}, {1, 1.25}, {2, 1.0}, {3, 0.75}, {4, 0.5}, {5, 0.25}, {99, 0.25}, {-2, 2.0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.rank);
        harness::reset();
        chart.value[V_RANK] = r.rank;
        compute_gradefactor();
        EXPECT_EQ(grades.gradefactor, r.factor);
    }
}

TEST(Grade, EachGradeMovesComboGaugeAndTimers) {
    // g, s and d are the grade, its base score and the mine damage, where 0 means an ordinary
    // miss. The combo share is s * combo_before / 10 rounded down, taken before a BAD clears the
    // combo: 91 * 7 / 10 = 63. The gauge bonus goes by the combo after the grade, so COOL from 49
    // gives 256 + 3 + 1 = 260.
    struct row {
        const char* what;
        int combo_before, g, s, d;
        int combo, gauge, score, poorlimit;
    };
    // 10 notes, gauge 256, tick 5000; score gains include the combo share.
    const row rows[] = {
        {"COOL", 0, GRADE_COOL, 300, 0, 1, 259, 300, 0},
        {"COOL at combo 5: 300 + 5 * 300 / 10", 5, GRADE_COOL, 300, 0, 6, 259, 450, 0},
        {"GREAT", 3, GRADE_GREAT, 237, 0, 4, 258, 237 + 71, 0},
        {"GOOD keeps the combo and the gauge", 7, GRADE_GOOD, 150, 0, 7, 256, 150 + 105, 0},
        {"BAD", 7, GRADE_BAD, 91, 0, 0, 241, 91 + 63, 0},
        {"MISS", 7, GRADE_MISS, 0, 0, 0, 226, 0, 5600},
        {"mine MISS costs its damage", 7, GRADE_MISS, 0, 7, 0, 249, 0, 5600},
        {"no bonus below combo 50", 48, GRADE_COOL, 0, 0, 49, 259, 0, 0},
        {"bonus 1 from combo 50", 49, GRADE_COOL, 0, 0, 50, 260, 0, 0},
        {"still 1 at 99", 98, GRADE_GREAT, 0, 0, 99, 259, 0, 0},
        {"bonus 2 from combo 100", 99, GRADE_COOL, 0, 0, 100, 261, 0, 0},
        {"bonus stays 2 above 100", 500, GRADE_COOL, 0, 0, 501, 261, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        harness::reset();
        stats.nnotes = 10;
        play_clock.now = 5000;
        grades.scombo = r.combo_before;
        update_grade(r.g, r.s, r.d);
        EXPECT_EQ(grades.scocnt[static_cast<size_t>(r.g)], 1);
        EXPECT_EQ(grades.grademode, r.g);
        // The grade shows for 700 ms from tick 5000; only a MISS also sets poorlimit, 600 ms
        // ahead.
        EXPECT_EQ(grades.gradetime, 5700);
        EXPECT_EQ(grades.scombo, r.combo);
        // The maximum is taken after the combo changes, so the 7 set by hand before a BAD or MISS
        // leaves no trace in it.
        EXPECT_EQ(grades.smaxcombo, std::max(r.combo, 0));
        EXPECT_EQ(grades.gauge, r.gauge);
        EXPECT_EQ(grades.score, r.score);
        EXPECT_EQ(grades.poorlimit, r.poorlimit);
    }
}

// At 3 or more a COOL, the gauge passes 256 + 600, and update_grade leaves it there;
// draw_play_field does the clamping to 512.
TEST(Grade, GaugeIsNotBoundedHere) {
    harness::reset();
    stats.nnotes = 200;
    for (int i = 0; i < 200; ++i) update_grade(GRADE_COOL, 300, 0);
    EXPECT_GT(grades.gauge, 512);
    EXPECT_EQ(grades.smaxcombo, 200);
    for (int i = 0; i < 30; ++i) update_grade(GRADE_MISS, 0, 0);
    EXPECT_EQ(grades.smaxcombo, 200);
    EXPECT_EQ(grades.scombo, 0);
}

// Mines on a chart without notes, and absurd damages, scores and ticks.
TEST(Grade, ExtremesSaturateWithoutDividingByZero) {
    harness::reset();
    stats.nnotes = 0;
    grades.scombo = 3;
    update_grade(GRADE_COOL, 300, 0);
    EXPECT_EQ(grades.score, 300); // no combo share without notes
    // Subtracting a negative damage raises the gauge, here past INT_MAX.
    update_grade(GRADE_MISS, 0, INT_MIN);
    EXPECT_EQ(grades.gauge, INT_MAX);
    // Three are needed: from INT_MAX the gauge goes to 0, then to -INT_MAX, and the third would
    // overflow.
    for (int i = 0; i < 3; ++i) update_grade(GRADE_MISS, 0, INT_MAX);
    EXPECT_EQ(grades.gauge, INT_MIN);
    stats.nnotes = 1;
    grades.score = INT_MAX - 10;
    // With one note the combo share is INT_MAX * INT_MAX, which needs more than 32 bits before it
    // is limited.
    grades.scombo = INT_MAX;
    update_grade(GRADE_COOL, INT_MAX, 0);
    EXPECT_EQ(grades.score, INT_MAX);
    EXPECT_EQ(grades.scombo, INT_MAX);
    // Both timers, 700 and 600 ms ahead, would pass INT_MAX from here.
    play_clock.now = INT_MAX - 100;
    update_grade(GRADE_MISS, 0, 0);
    EXPECT_EQ(grades.gradetime, INT_MAX);
    EXPECT_EQ(grades.poorlimit, INT_MAX);
}

}  // namespace
