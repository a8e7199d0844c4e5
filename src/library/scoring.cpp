// The numbers of a play that need no database: its lamp, its DJ level, the
// name of its gauge and of its key layout.
#include <algorithm>
#include <cstdint>

#include "library/library.h"

std::optional<gauge_kind> gauge_of_name(std::string_view name) {
    for (size_t k = 0; k < GAUGE_NAMES.size(); ++k)
        if (name == GAUGE_NAMES[k].option) return static_cast<gauge_kind>(k);
    return std::nullopt;
}

clear_lamp lamp_of(const play_record& r) {
    if (r.notes <= 0) return LAMP_NO_PLAY;
    if (!r.cleared) return LAMP_FAILED;
    const int kind = std::clamp(static_cast<int>(r.gauge_chosen), 0, NUM_GAUGES - 1);
    const clear_lamp gauge_lamp = GAUGE_NAMES[static_cast<size_t>(kind)].lamp;
    // Only a play in which every note was judged can be more than its gauge's clear.
    const int64_t judged = int64_t{r.cool} + r.great + r.good + r.bad + r.miss;
    clear_lamp grades = gauge_lamp;
    if (judged == r.notes && r.bad == 0 && r.miss == 0)
        grades = r.great == 0 && r.good == 0 ? LAMP_MAX : r.good == 0 ? LAMP_PERFECT : LAMP_FULL_COMBO;
    return std::max(gauge_lamp, grades);
}

std::string layout_text(const std::string& left, const std::string& right) {
    return right.empty() ? left : left + " " + right;
}

const char* dj_level(int ex_score, int max_ex_score) {
    static constexpr std::array<const char*, 7> levels = {"AAA", "AA", "A", "B", "C", "D", "E"};
    if (max_ex_score <= 0) return "F";
    // AAA from 8/9 of the maximum, AA from 7/9, ... E from 2/9, in integers.
    for (size_t i = 0; i < levels.size(); ++i)
        if (int64_t{ex_score} * 9 >= int64_t{max_ex_score} * static_cast<int64_t>(8 - i)) return levels[i];
    return "F";
}
