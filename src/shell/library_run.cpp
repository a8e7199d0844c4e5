// The shell's ways into the song library: the --scan run with its progress
// line, and the recording of a finished normal play. Owns recording.
#include "shell/library_run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "chart/model.h"
#include "game/gauges.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/schedule.h"
#include "game/scroll.h"
#include "library/library.h"
#include "platform/errors.h"
#include "replay/replay_format.h"
#include "replay/replay_log.h"
#include "screens/result_screen.h"
#include "shell/options.h"
#include "text/encoding.h"

namespace {

////////////////////////////////////////////////////////////////////////////////
// --scan

// Columns of the progress line, as the loading line's.
constexpr size_t PROGRESS_COLUMNS = 72;
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);

struct progress_line {
    bool on_terminal = ::isatty(STDERR_FILENO) == 1;
    std::chrono::steady_clock::time_point last{};

    void show(const scan_progress& p) {
        if (!on_terminal) return;
        const auto now = std::chrono::steady_clock::now();
        if (p.count < p.total && now - last < PROGRESS_INTERVAL) return;
        last = now;
        const std::string head = "Scanning: " + std::to_string(p.count) + "/" + std::to_string(p.total) + " ";
        const std::string folder = console_text(p.folder);
        const size_t room = PROGRESS_COLUMNS > head.size() ? PROGRESS_COLUMNS - head.size() : 0;
        std::fprintf(stderr, "\r%72s\r%s%s", "", head.c_str(), std::string(cut_to_columns(folder, room)).c_str());
        std::fflush(stderr);
        note_console_line_open();
    }
    void clear() {
        if (!on_terminal || !console.line_open) return;
        std::fprintf(stderr, "\r%72s\r", "");
        std::fflush(stderr);
        console.line_open = false;
    }
};

// Set by SIGTERM and SIGINT during --scan: the scan stops at once, keeping
// what it wrote. A lock-free atomic is safe to store to from a handler.
std::atomic<bool> scan_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void request_scan_stop(int) { scan_stop_requested = true; }

// Catches the two signals while it lives, then puts their handlers back.
struct stop_on_signals {
    struct sigaction old_term {}, old_int {};
    stop_on_signals() {
        struct sigaction sa {};
        sa.sa_handler = request_scan_stop;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, &old_term);
        ::sigaction(SIGINT, &sa, &old_int);
    }
    ~stop_on_signals() {
        ::sigaction(SIGTERM, &old_term, nullptr);
        ::sigaction(SIGINT, &old_int, nullptr);
    }
    stop_on_signals(const stop_on_signals&) = delete;
    stop_on_signals& operator=(const stop_on_signals&) = delete;
};

////////////////////////////////////////////////////////////////////////////////
// Recording

// Whether this play is to be recorded, and the chart's identity. Written
// only here.
struct recording_state {
    bool enabled = false;
    std::string sha256;
    int64_t play_id = 0;   // the play's number once recorded
};
recording_state recording;

// The scroll settings in force at the end of play.
void record_scroll(play_record& r) {
    const scroll_settings& s = scroll.chosen;
    r.duration_ms = s.duration_ms;
    r.base_bpm = s.duration_ms > 0 ? BASE_BPM_NAMES[static_cast<size_t>(s.base_bpm)] : "";
    r.lane_cover = s.lane_cover;
    r.lift = s.lift;
    r.hidden = s.hidden;
}

}  // namespace

int run_scan(const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) die("Couldn't read the folder %s", root.c_str());
    const std::optional<std::string> folder = make_data_folder();
    if (!folder) die("Couldn't make the data folder %s", data_folder_path().value_or("(no home folder)").c_str());
    if (open_library_db(*folder) != DB_OPENED) return 1;
    progress_line line;
    scan_summary s;
    {
        stop_on_signals stopper;
        s = scan_library(root, [&](const scan_progress& p) { line.show(p); }, &scan_stop_requested);
    }
    line.clear();
    close_databases();
    std::fputs(format_scan_summary(s).c_str(), stdout);
    const bool written = std::fflush(stdout) == 0;
    if (!s.error.empty()) die("%s", s.error.c_str());
    if (s.stopped) {
        std::fputs("Scan stopped: the charts indexed until then are kept\n", stderr);
        return 1;
    }
    return written ? 0 : 1;
}

void prepare_play_recording() {
    recording = {};
    // A replay being watched is never recorded again.
    if (settings.opt_mode != 0 || !settings.bmspath || settings.replay) return;
    if (!scores_db_is_open()) {  // a screen before play may have opened it
        const std::optional<std::string> folder = make_data_folder();
        if (!folder) {
            warn("Couldn't make the data folder %s: the play will not be recorded",
                 data_folder_path().value_or("(no home folder)").c_str());
            return;
        }
        if (open_scores_db(*folder) != DB_OPENED) return;  // warned
    }
    const std::optional<file_hashes> h = hash_file(*settings.bmspath);
    if (!h) return;  // the chart was read a moment ago; a chart gone since has no identity
    recording.enabled = true;
    recording.sha256 = h->sha256;
}

const std::string& recorded_sha256() { return recording.sha256; }

int64_t recorded_play_id() { return recording.play_id; }

std::string recorded_layout() { return layout_text(keyspec.leftkeys.value_or(""), keyspec.rightkeys.value_or("")); }

play_record finished_play_record() {
    play_record r;
    r.sha256 = recording.sha256;
    r.played_at = static_cast<int64_t>(std::time(nullptr));
    r.speed = settings.playspeed;
    r.modifier = settings.opt_modf;
    r.preset = keyspec.preset.value_or("");
    r.keyspec = recorded_layout();
    r.cool = grades.scocnt[GRADE_COOL];
    r.great = grades.scocnt[GRADE_GREAT];
    r.good = grades.scocnt[GRADE_GOOD];
    r.bad = grades.scocnt[GRADE_BAD];
    r.miss = grades.scocnt[GRADE_MISS];
    r.maxcombo = grades.smaxcombo;
    r.score = grades.score;
    r.maxscore = stats.maxscore;
    r.gauge = grades.gauge;
    r.gauge_chosen = chosen_gauge();
    r.cleared = gauge_clears(r.gauge_chosen);  // as the results decide it
    r.judge_offset = judge.offset_ms;
    r.notes = stats.nnotes;
    r.ex_score = play_ex_score();
    r.bp = play_bp();
    r.fast = presses.fast;
    r.slow = presses.slow;
    r.timing_mean_ms = press_mean_ms(presses);
    r.timing_spread_ms = press_spread_ms(presses);
    r.gauge_value = gauge_percent(r.gauge_chosen);
    r.gauge_graph = gauges.graph;
    record_scroll(r);
    return r;
}

bool play_is_recorded() { return recording.enabled; }

void record_finished_play() {
    // Left early: no results, no record; a chart without notes has no standing to keep.
    if (!recording.enabled || sched.pcur < nobjs() || stats.nnotes <= 0) return;
    play_record r = finished_play_record();
    if (recording_replay()) r.replay = encode_replay(take_replay_record());
    record_play(r, &recording.play_id);
}
