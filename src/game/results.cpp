// The results: decides whether the chart was played to its end and prints
// what the mode shows at the end of play.
#include "game/results.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chart/cleanup.h"
#include "chart/model.h"
#include "config/settings.h"
#include "game/gauges.h"
#include "game/grade.h"
#include "game/schedule.h"
#include "platform/errors.h"
#include "text/strings.h"

namespace {

bool is_note_to_judge(const obj& o) {
    if (o.chan < 0 || o.chan >= KEY_CHANNELS) return false;
    return o.type != INVISIBLE_NOTE && o.type != MINE;
}

}  // namespace

// The results are what a run leaves behind: when they cannot be written (a
// full disk, a closed stream) the run ends with status 1 and says why.
void write_results(const std::string& text) {
    std::fflush(stdout);
    const int fd = results_fd();
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fprintf(stderr, "Couldn't write the results: %s\n", std::strerror(n < 0 ? errno : EIO));
            std::exit(1);
        }
        done += static_cast<size_t>(n);
    }
}

void skip_trailing_non_notes() {
    while (sched.pcur < nobjs() && !is_note_to_judge(chart.objs[static_cast<size_t>(sched.pcur)]))
        ++sched.pcur;
}

std::string results_text() {
    if (sched.pcur < nobjs()) return ""; // left early: nothing to report
    // The gauge chosen decides; a gauge of the genre adds its own line.
    const bool cleared = gauge_clears(chosen_gauge());
    const std::string genre = chosen_gauge() == GAUGE_CLASSIC ? "" : genre_results_line(cleared);
    if (!cleared) return "YOU FAILED!\n" + genre;
    std::string text = "*** CLEARED! ***\n";
    for (int g = GRADE_COOL; g >= GRADE_MISS; --g) {
        auto i = static_cast<size_t>(g);
        text += format("%-5s %4d    %s", tgradestr[i], grades.scocnt[i], g == GRADE_GOOD ? "\n" : "");
    }
    text += format("MAX COMBO %d\nSCORE %07d (max %07d)\n", grades.smaxcombo, grades.score, stats.maxscore);
    return text + genre;
}

void settle_results() {
    skip_trailing_non_notes();
    if (settings.opt_mode != 0 || sched.pcur < nobjs() || sched.failed) return;
    sweep_unjudged_notes();
    sample_gauge_graph(1.0);  // the graph runs to the chart's end
}

void print_results() {
    settle_results();
    if (settings.opt_mode == 0) {
        write_results(results_text());
    } else if (settings.opt_mode >= 2) {
        std::fprintf(stderr, "\r%72s\r", "");
        std::fflush(stderr);
    }
}
