// The exclusive-mode status line on the standard error stream.
#include "game/status.h"

#include <cstdint>
#include <cstdio>

#include "chart/cleanup.h"
#include "chart/timeline.h"
#include "game/clock.h"
#include "game/grade.h"
#include "platform/errors.h"
#include "text/encoding.h"
#include "text/strings.h"

namespace {
constexpr size_t STATUS_COLUMNS = 72;
}

std::string status_line_text(int now) {
    // Times in tenths of a second.
    int t = static_cast<int>((static_cast<int64_t>(now) - play_clock.origintime) / 100);
    int u = timeline.duration / 100;
    std::string line = format("%02d:%02d.%d / %02d:%02d.%d (@%9.4f) | BPM %6.2f | %d / %d notes",
                              t / 600, t / 10 % 60, t % 10, u / 600, u / 10 % 60, u % 10,
                              play_clock.bottom, play_clock.bpm, grades.scombo, stats.nnotes);
    // The 72 blanks before the next line clear only 72 columns: a longer line
    // (a tempo of 300 digits) would stay on the console, wrapped.
    return format("\r%72s\r", "") + std::string(cut_to_columns(line, STATUS_COLUMNS));
}

void write_status_line(int now) {
    if (static_cast<int64_t>(now) - status_line.lastinfo <= 46) return;
    status_line.lastinfo = now;
    std::string text = status_line_text(now);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    note_console_line_open();
}
