// Grades: the judgement scale and the one routine every judgement goes through.
#include "game/grade.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "chart/cleanup.h"
#include "chart/model.h"
#include "game/clock.h"
#include "game/gauges.h"

namespace {

int saturate(int64_t x) {
    return static_cast<int>(std::clamp<int64_t>(x, INT_MIN, INT_MAX));
}

// The combo's share of a hit: worth the whole gain again at a combo of nnotes.
// A chart of mines without notes has no share to give.
int64_t combo_bonus(int scombo, int s) {
    if (stats.nnotes == 0) return 0;
    return static_cast<int64_t>(scombo) * s / stats.nnotes;
}

}  // namespace

void compute_gradefactor() {
    int rank = chart.value[V_RANK];
    grades.gradefactor = rank > 4 ? 0.25 : 1.5 - 0.25 * rank;
}

void update_grade(int g, int s, int d) {
    if (g < GRADE_MISS || g > GRADE_COOL) return;
    grade_state& st = grades;
    int now = play_clock.now;
    st.scocnt[static_cast<size_t>(g)] = saturate(int64_t{st.scocnt[static_cast<size_t>(g)]} + 1);
    st.grademode = g;
    st.gradetime = add_ticks(now, 700);
    st.score = saturate(int64_t{st.score} + s + combo_bonus(st.scombo, s));
    switch (g) {
    case GRADE_MISS:
        st.scombo = 0;
        st.gauge = saturate(int64_t{st.gauge} - (d != 0 ? d : 30));
        st.poorlimit = add_ticks(now, 600);
        break;
    case GRADE_BAD:
        st.scombo = 0;
        st.gauge = saturate(int64_t{st.gauge} - 15);
        break;
    case GRADE_GOOD:
        break;
    default: // GREAT and COOL
        st.scombo = saturate(int64_t{st.scombo} + 1);
        st.gauge = saturate(int64_t{st.gauge} + (g == GRADE_COOL ? 3 : 2) + std::min(st.scombo, 100) / 50);
        break;
    }
    if (st.scombo > st.smaxcombo) st.smaxcombo = st.scombo;
    move_gauges(g, g == GRADE_MISS ? d : 0);
}

void empty_gauge() {
    grades.gauge = 0;
    empty_every_gauge();
}

void cap_gauge() { grades.gauge = std::min(grades.gauge, 512); }
