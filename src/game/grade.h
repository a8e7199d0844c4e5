// Grades, score, combo and gauge: every judgement goes through update_grade.
// Owns grades (the scoring state and the judgement scale).
#pragma once

#include <array>

// Grades, also the indexes of scocnt, tgradestr and tgradecolor.
inline constexpr int GRADE_MISS = 0, GRADE_BAD = 1, GRADE_GOOD = 2, GRADE_GREAT = 3, GRADE_COOL = 4;
inline constexpr int NUM_GRADES = 5;

inline constexpr std::array<const char*, NUM_GRADES> tgradestr = {
    "MISS",   // MISS
    "BAD",    // BAD
    "GOOD",   // GOOD
    "GREAT",  // GREAT
    "COOL",   // COOL
};
static_assert(tgradestr.size() == NUM_GRADES);

inline constexpr std::array<int, NUM_GRADES> tgradecolor = {
    0xFF4040,  // MISS
    0xFF40FF,  // BAD
    0xFFFF40,  // GOOD
    0x40FF40,  // GREAT
    0x4040FF,  // COOL
};
static_assert(tgradecolor.size() == NUM_GRADES);

// Score, combo and gauge of the current play. Starts with play; nothing resets
// it. Written only by grade.cpp.
struct grade_state {
    double gradefactor = 0.0;             // judgement scale from #RANK
    std::array<int, NUM_GRADES> scocnt{}; // judgements per grade, MISS..COOL
    int score = 0;
    int scombo = 0;                       // current combo
    int smaxcombo = 0;                    // highest combo so far
    int gauge = 256;                      // 512 is full; 150 or more at the end clears
    int grademode = 0;                    // the last grade given
    int gradetime = 0;                    // the last grade shows until this tick
    int poorlimit = 0;                    // the poor BGA layer shows until this tick
};
inline grade_state grades;

// The judgement scale from the chart's #RANK: 1.5 - 0.25 * rank, 0.25 above 4.
void compute_gradefactor();

// Counts grade g, adds score gain s and moves combo and gauge; d is the gauge
// damage of a mine's MISS (0: the default 30).
void update_grade(int g, int s, int d);

// A deadly mine empties the gauge at once.
void empty_gauge();

// The gauge's only upper bound, applied when normal play draws it: above 512
// it is cut to 512.
void cap_gauge();
