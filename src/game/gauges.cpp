// The genre's gauges: their rules applied on every judgement, the clear
// test, the graph of the chosen one and the line the results print for it.
#include "game/gauges.h"

#include <algorithm>
#include <cmath>

#include "chart/cleanup.h"
#include "chart/model.h"
#include "config/settings.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/schedule.h"
#include "text/strings.h"

namespace {

// A millionth of a percent: the grid every value and every change sits on.
constexpr double GRID = 1e6;

double on_grid(double percent) { return std::round(percent * GRID) / GRID; }

// Hard loses less while low: a loss is multiplied by this below 10, 20, 30,
// 40 and 50 %.
double hard_loss_factor(double value) {
    if (value < 10) return 0.4;
    if (value < 20) return 0.5;
    if (value < 30) return 0.6;
    if (value < 40) return 0.7;
    if (value < 50) return 0.8;
    return 1.0;
}

void set_gauge(size_t k, double value) {
    const gauge_rule& rule = GAUGE_RULES[k];
    value = std::clamp(on_grid(value), rule.floor, 100.0);
    gauges.value[k] = value;
    if (rule.survival && value <= 0.0) {
        gauges.value[k] = 0.0;
        gauges.dead[k] = true;
    }
}

// The change of kind k for grade g, before it is put on the grid.
double change_of(size_t k, int g, double total, int notes) {
    const gauge_rule& rule = GAUGE_RULES[k];
    const double change = rule.change[static_cast<size_t>(g)];
    if (change > 0) return change * gain_scale(static_cast<gauge_kind>(k), total, notes);
    if (k == GAUGE_HARD) return change * hard_loss_factor(gauges.value[k]);
    return change;
}

}  // namespace

gauge_kind chosen_gauge() {
    const int k = settings.opt_gauge;
    return k > 0 && k < NUM_GAUGES ? static_cast<gauge_kind>(k) : GAUGE_CLASSIC;
}

double gauge_total(double total, int notes) {
    if (total > 0) return total;
    const double n = notes;
    return std::max(260.0, 7.605 * n / (0.01 * n + 6.5));
}

double gain_scale(gauge_kind kind, double total, int notes) {
    if (notes <= 0) return 0.0;
    const double t = gauge_total(total, notes);
    switch (GAUGE_RULES[static_cast<size_t>(kind)].scale) {
    case SCALE_TOTAL: return t / notes;
    case SCALE_SURVIVAL: return std::clamp((2 * t - 320) / notes, 0.0, 0.15) / 0.15;
    case SCALE_NONE: break;
    }
    return 1.0;
}

void move_gauges(int g, int mine_damage) {
    if (g < GRADE_MISS || g > GRADE_COOL) return;
    for (size_t k = 1; k < GAUGE_RULES.size(); ++k) {
        if (gauges.dead[k]) continue;
        // A mine takes its own damage, the share of the classic gauge's 512 it
        // would take, from every gauge alike.
        const double change = g == GRADE_MISS && mine_damage > 0
                                  ? -mine_damage * 100.0 / 512
                                  : change_of(k, g, chart.total, stats.nnotes);
        set_gauge(k, gauges.value[k] + on_grid(change));
    }
}

void empty_every_gauge() {
    for (size_t k = 1; k < GAUGE_RULES.size(); ++k) {
        gauges.value[k] = 0.0;
        gauges.dead[k] = true;
    }
}

double gauge_percent(gauge_kind kind) {
    if (kind == GAUGE_CLASSIC) return std::clamp(grades.gauge, 0, 512) * 100.0 / 512;
    return gauges.value[static_cast<size_t>(kind)];
}

bool gauge_clears(gauge_kind kind) {
    if (kind == GAUGE_CLASSIC) return grades.gauge >= 150;
    const auto k = static_cast<size_t>(kind);
    if (gauges.dead[k]) return false;
    const gauge_rule& rule = GAUGE_RULES[k];
    return rule.survival ? gauges.value[k] > 0.0 : gauges.value[k] >= rule.clear_at;
}

bool chosen_gauge_emptied() {
    const gauge_kind k = chosen_gauge();
    return GAUGE_RULES[static_cast<size_t>(k)].survival && gauges.dead[static_cast<size_t>(k)];
}

void sample_gauge_graph(double fraction) {
    if (gauges.died_at >= 0 || std::isnan(fraction)) return;  // a chart's tempo can make the position absurd
    const double share = std::clamp(fraction, 0.0, 1.0) * 100;
    const auto reached = static_cast<size_t>(std::floor(share + 1e-9));
    const double value = gauge_percent(chosen_gauge());
    while (gauges.graph.size() <= reached) gauges.graph.push_back(value);
    if (chosen_gauge_emptied()) gauges.died_at = static_cast<int>(gauges.graph.size()) - 1;
}

long long gauge_tenths(double percent) { return std::llround(percent * GRID) / (static_cast<long long>(GRID) / 10); }

int play_ex_score() { return 2 * grades.scocnt[GRADE_COOL] + grades.scocnt[GRADE_GREAT]; }

int play_bp() { return grades.scocnt[GRADE_BAD] + grades.scocnt[GRADE_MISS] + notes_never_reached(); }

std::string genre_results_line(bool cleared) {
    const gauge_kind k = chosen_gauge();
    const long long tenths = gauge_tenths(gauge_percent(k));
    const int ex = play_ex_score(), max_ex = 2 * stats.nnotes;
    return format("%s %s %lld.%lld%%  EX SCORE %d / %d %s  BP %d  FAST %d  SLOW %d\n",
                  GAUGE_NAMES[static_cast<size_t>(k)].shown, cleared ? "CLEAR" : "FAILED", tenths / 10,
                  tenths % 10, ex, max_ex, dj_level(ex, max_ex), play_bp(), presses.fast, presses.slow);
}
