// The genre's gauges beside the classic one: every kind moves on every
// judgement, side by side, so a play can tell the lamp each would have
// given; the one chosen (--gauge) decides clear or fail, ends play when a
// survival gauge empties, draws in the play field and has its graph kept.
// Owns gauges.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "library/library.h"

// One gauge's rules, in % of a 0-100 gauge. Gains (COOL, GREAT, GOOD) are
// scaled as scale says; losses (BAD, MISS) are not, but for hard's smaller
// losses below 50 %.
enum gauge_scaling { SCALE_NONE, SCALE_TOTAL, SCALE_SURVIVAL };
struct gauge_rule {
    double start;
    double clear_at;                    // groove gauges clear at or above it
    double floor;                       // the gauge never goes below it
    bool survival;                      // clears alive (above 0); at 0 it is dead
    std::array<double, 5> change;       // by grade, MISS..COOL
    gauge_scaling scale;
};
inline constexpr std::array<gauge_rule, NUM_GAUGES> GAUGE_RULES = {{
    //  start  clear  floor  survival  MISS    BAD    GOOD  GREAT  COOL   gains scaled by
    {0.0,   0.0,   0.0,  false, {0.0, 0.0, 0.0, 0.0, 0.0},        SCALE_NONE},      // GAUGE_CLASSIC (its own rules)
    {20.0,  60.0,  2.0,  false, {-3.0, -1.5, 0.5, 1.0, 1.0},      SCALE_TOTAL},     // GAUGE_ASSIST_EASY
    {20.0,  80.0,  2.0,  false, {-4.5, -1.5, 0.5, 1.0, 1.0},      SCALE_TOTAL},     // GAUGE_EASY
    {20.0,  80.0,  2.0,  false, {-6.0, -3.0, 0.5, 1.0, 1.0},      SCALE_TOTAL},     // GAUGE_NORMAL
    {100.0, 0.0,   0.0,  true,  {-10.0, -5.0, 0.03, 0.12, 0.15},  SCALE_SURVIVAL},  // GAUGE_HARD
    {100.0, 0.0,   0.0,  true,  {-16.0, -8.0, 0.0, 0.06, 0.15},   SCALE_SURVIVAL},  // GAUGE_EX_HARD
    {100.0, 0.0,   0.0,  true,  {-100.0, -100.0, 0.0, 0.06, 0.15}, SCALE_NONE},     // GAUGE_HAZARD
}};
static_assert(GAUGE_RULES.size() == NUM_GAUGES);

constexpr std::array<double, NUM_GAUGES> starting_values() {
    std::array<double, NUM_GAUGES> v{};
    for (size_t k = 0; k < v.size(); ++k) v[k] = GAUGE_RULES[k].start;
    return v;
}

// Every gauge of the current play. Values sit on a grid of a millionth of a
// percent: each change is rounded onto it and so is each sum, so that a run
// of 0.1 % steps adds up exactly (ten of them are 1 %, not 0.99999...) and a
// border such as 80 is met exactly. Starts with play; written only by
// gauges.cpp.
struct gauge_state {
    std::array<double, NUM_GAUGES> value = starting_values(); // in %; the classic gauge's is unused
    std::array<bool, NUM_GAUGES> dead{};  // emptied: a survival gauge at 0, or every gauge after a deadly mine
    std::vector<double> graph;            // the chosen gauge in % at 0 %, 1 %, ... of the chart reached
    int died_at = -1;                     // the percent of the chart where the chosen gauge emptied
};
inline gauge_state gauges;

// The gauge chosen for this play (--gauge; classic without it).
gauge_kind chosen_gauge();

// The chart's TOTAL: #TOTAL, or without one (or at 0 or below)
// max(260, 7.605 n / (0.01 n + 6.5)) for n notes.
double gauge_total(double total, int notes);

// The factor the gains of kind are multiplied by for a chart of that TOTAL and notes.
double gain_scale(gauge_kind kind, double total, int notes);

// Moves every gauge for one judgement of grade g; mine_damage is a mine's
// damage on the classic scale (512 is full), 0 for any other judgement.
void move_gauges(int g, int mine_damage);

// A deadly mine: every gauge is emptied.
void empty_every_gauge();

// Gauge kind in % (the classic gauge as its share of 512, within 0..100).
double gauge_percent(gauge_kind kind);

// Whether kind clears as it stands: the classic gauge at 150 of 512, a
// groove gauge at its border, a survival gauge alive.
bool gauge_clears(gauge_kind kind);

// Whether the chosen gauge is a survival gauge that has emptied.
bool chosen_gauge_emptied();

// Keeps the chosen gauge's value for every whole percent of the chart the
// play has reached (fraction of its length, 0..1).
void sample_gauge_graph(double fraction);

// The chosen gauge's value in tenths of a percent as shown (rounded down).
long long gauge_tenths(double percent);

// The line the results print after today's lines when a gauge of the genre
// is chosen: the gauge and its value, EX score with its maximum and DJ level,
// BP, FAST and SLOW.
std::string genre_results_line(bool cleared);

// BAD + MISS + the notes never reached.
int play_bp();

// The EX score so far: 2 x COOL + GREAT.
int play_ex_score();
