// Recorded plays from the command line: the list, and a replay watched with
// the play's settings. Owns replay_run.
#include "shell/replay_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "chart/keyspec.h"
#include "chart/model.h"
#include "game/clock.h"
#include "game/gauges.h"
#include "game/judge.h"
#include "game/results.h"
#include "game/scroll.h"
#include "input/bindings.h"
#include "library/library.h"
#include "platform/errors.h"
#include "platform/version.h"
#include "replay/replay_format.h"
#include "replay/replay_log.h"
#include "shell/library_run.h"
#include "shell/options.h"
#include "text/strings.h"

namespace {

// The play a replay shows and the seed of this play's draws. Written only here.
struct replay_run_state {
    // Seconds of the clock in a normal play, the recorded seed in a replay. play_seed hands it to
    // the generator, and start_replay_log writes it into the header so that the same draws can be
    // repeated.
    uint32_t seed = 0;
    // Stays empty in a normal play; prepare_replay fills it after every check on the record and
    // its replay has passed, and finish_replay compares against it.
    std::optional<play_record> watched;  // --replay: the play as recorded
};
replay_run_state replay_run;

// The chart's identity, or death: a replay or a list needs the file itself.
file_hashes chart_hashes(const std::string& path) {
    const std::optional<file_hashes> h = hash_file(path);
    if (!h) die("Couldn't read the chart %s", path.c_str());
    return *h;
}

void open_scores_or_die() {
    if (scores_db_is_open()) return;
    const std::optional<std::string> folder = make_data_folder();
    if (!folder || open_scores_db(*folder) != DB_OPENED)
        die("Couldn't open the score database in %s", data_folder_path().value_or("(no home folder)").c_str());
}

std::string local_date(int64_t seconds) { return local_time_text(seconds, "%Y-%m-%d %H:%M:%S"); }

// The word start_replay_log stores in the header and apply_play_settings turns back into a gauge
// with gauge_of_name. The clamp keeps the index inside GAUGE_NAMES whatever number the record
// holds: -1 gives the first row, NUM_GAUGES the last.
const char* gauge_option(gauge_kind g) {
    return GAUGE_NAMES[static_cast<size_t>(std::clamp(static_cast<int>(g), 0, NUM_GAUGES - 1))].option;
}

// The play WHICH names among a chart's plays: "best" (the highest EX score,
// the first of equals), "last", or a play's number. Numbers name any play,
// so that one recorded on another version of the chart is found and refused
// for that reason, not as missing.
std::optional<play_record> find_play(const std::string& which, const std::vector<play_record>& plays) {
    if (which == "best") {
        // Among equal EX scores the larger id counts as the lesser, so the earliest play wins:
        // with plays 3 and 7 both at 1200, play 7 sorts below play 3 and 3 is returned.
        const auto best = std::max_element(plays.begin(), plays.end(), [](const play_record& a, const play_record& b) {
            return a.ex_score < b.ex_score || (a.ex_score == b.ex_score && a.id > b.id);
        });
        if (best != plays.end()) return *best;
        return std::nullopt;
    }
    // Takes the back of the list, so it relies on plays_of returning the newest play at the end.
    if (which == "last") return plays.empty() ? std::nullopt : std::optional<play_record>(plays.back());
    char* end = nullptr;
    // The whole text must be a positive number: "12" is looked up, while "12x" stops at the x and
    // dies, as do "0" and "-3".
    const long long id = std::strtoll(which.c_str(), &end, 10);
    if (which.empty() || *end != '\0' || id <= 0)
        die("Invalid value of --replay: %s (best, last or a play's number from --plays)", which.c_str());
    return play_by_id(id);
}

// The settings the play was made with.
void apply_play_settings(const play_record& p, const replay_record& r) {
    // Replaces a mode given on the command line, such as -v or -x, because the recording was made
    // in a normal play.
    settings.opt_mode = 0;
    // The replay's own gauge name comes first; when it names no known gauge, the one in the score
    // record is used.
    settings.opt_gauge = gauge_of_name(r.gauge).value_or(p.gauge_chosen);
    settings.opt_modf = std::clamp(r.modifier, 0, 5);
    settings.playspeed = r.speed;
    // The scroll the play started with, given as options over whatever is
    // remembered now; without a visible time, the speed keys' way.
    settings.speed_given = r.duration_ms == 0;
    // Cleared first so that a --duration or --base-bpm from the command line cannot survive into a
    // replay recorded without a visible time.
    settings.duration_ms.reset();
    settings.base_bpm.reset();
    if (r.duration_ms > 0) {
        settings.duration_ms = r.duration_ms;
        settings.base_bpm = r.base_bpm;
    }
    settings.lane_cover = r.lane_cover;
    settings.lift = r.lift;
    settings.hidden = r.hidden;
    // A preset and explicit key specifications exclude each other here: whichever the recording
    // used is set and the other is cleared, so -k or -K from the command line cannot mix in.
    if (!r.preset.empty()) {
        settings.preset = r.preset;
        settings.leftkeys.reset();
        settings.rightkeys.reset();
    } else {
        // The layout is the left and right specifications joined by a blank: "A|B C|D" gives "A|B"
        // and "C|D". Without a blank, find returns npos, substr takes the whole text as the left
        // side, and the right side is cleared.
        const size_t space = p.keyspec.find(' ');
        settings.preset.reset();
        settings.leftkeys = p.keyspec.substr(0, space);
        if (space != std::string::npos) settings.rightkeys = p.keyspec.substr(space + 1);
        else settings.rightkeys.reset();
    }
}

// A graph as scores.db keeps it: hundredths of a percent.
std::vector<long> stored_graph(const std::vector<double>& graph) {
    // Rounding to whole hundredths lets a freshly computed graph equal one that was rounded when
    // stored: 45.678 becomes 4568 on both sides.
    std::vector<long> kept;
    for (double v : graph) kept.push_back(std::lround(std::clamp(v, 0.0, 100.0) * 100));
    return kept;
}

// What differs between the replay's results and the record, "" when nothing.
std::string differences(const play_record& now, const play_record& then) {
    struct field {
        const char* name;
        double now, then;
    };
    const field fields[] = {
        {"COOL", double(now.cool), double(then.cool)},       {"GREAT", double(now.great), double(then.great)},
        {"GOOD", double(now.good), double(then.good)},       {"BAD", double(now.bad), double(then.bad)},
        {"MISS", double(now.miss), double(then.miss)},       {"score", double(now.score), double(then.score)},
        {"EX score", double(now.ex_score), double(then.ex_score)},
        {"max combo", double(now.maxcombo), double(then.maxcombo)},
        {"BP", double(now.bp), double(then.bp)},             {"cleared", double(now.cleared), double(then.cleared)},
        {"gauge", now.gauge_value, then.gauge_value},
    };
    std::string out;
    for (const field& f : fields)
        if (f.now != f.then) out += format("%s%s %g (recorded %g)", out.empty() ? "" : ", ", f.name, f.now, f.then);
    // Graphs of different lengths differ too. The message only names the graph, as there is no
    // single pair of numbers to show.
    if (stored_graph(now.gauge_graph) != stored_graph(then.gauge_graph)) out += std::string(out.empty() ? "" : ", ") + "the gauge graph";
    return out;
}

}  // namespace

int run_plays_list(const std::string& chart_path) {
    const file_hashes h = chart_hashes(chart_path);
    open_scores_or_die();
    const std::vector<play_record> plays = plays_of(h.sha256);
    for (const play_record& p : plays)
        std::printf("%lld\t%s\t%s\tEX %d/%d\tBP %d\t%s\n", static_cast<long long>(p.id), local_date(p.played_at).c_str(),
                    gauge_option(p.gauge_chosen), p.ex_score, 2 * p.notes, p.bp,
                    LAMP_NAMES[static_cast<size_t>(lamp_of(p))]);
    // Goes to standard error so that standard output holds nothing but the tab-separated rows. An
    // empty list still exits with 0.
    if (plays.empty()) std::fprintf(stderr, "No play of %s is recorded.\n", chart_path.c_str());
    // The flush brings out a failed write, such as a full disk, as exit status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Must run before the generator is seeded and the chart is read: it fixes the seed and replaces
// the settings that the key layout, lane modifier and scroll phases read later.
void prepare_replay() {
    replay_run = {};
    replay_run.seed = static_cast<uint32_t>(std::time(nullptr));
    if (!settings.replay || !settings.bmspath) return;
    const file_hashes h = chart_hashes(*settings.bmspath);
    open_scores_or_die();
    const std::optional<play_record> p = find_play(*settings.replay, plays_of(h.sha256));
    if (!p) die("No recorded play of %s to replay (%s)", settings.bmspath->c_str(), settings.replay->c_str());
    if (p->sha256 != h.sha256)
        die("Play %lld was recorded on another version of %s (the chart has changed since): it cannot be replayed",
            static_cast<long long>(p->id), settings.bmspath->c_str());
    // The version is checked before decoding, so a newer format is reported as such and not as
    // unreadable data.
    const std::optional<stored_replay> stored = replay_of(p->id);
    if (!stored) die("Play %lld has no replay", static_cast<long long>(p->id));
    if (stored->version > REPLAY_FORMAT_VERSION)
        die("The replay of play %lld is of a newer version (%d) than this program reads (%d)",
            static_cast<long long>(p->id), stored->version, REPLAY_FORMAT_VERSION);
    std::string error;
    std::optional<replay_record> r = decode_replay(stored->bytes, error);
    if (!r) die("The replay of play %lld cannot be read: %s", static_cast<long long>(p->id), error.c_str());
    // Settings and seed are taken from the record before the last line moves it away.
    apply_play_settings(*p, *r);
    replay_run.seed = r->seed;
    replay_run.watched = p;
    start_playing_replay(std::move(*r));
}

uint32_t play_seed() { return replay_run.seed; }

// Needs the play clock started, the scroll chosen and the judge offset read, since it uses or
// overrides all three.
void start_replay_log() {
    if (watching_replay()) {
        set_replay_origin(play_clock.origintime);
        const replay_record& r = replay_log.record;
        std::string error;
        if (!replay_actions_fit(r, NUM_ACTIONS, error)) die("The replay cannot be shown: %s", error.c_str());
        // The chart was parsed with the recorded seed, so unequal draws mean other branches were
        // taken and the recorded input would meet different notes.
        if (r.random_branches != chart.random_draws)
            die("The replay cannot be shown: its #RANDOM draws differ from the chart's");
        // Replaces the offset read_judge_offset found, so that the recorded input is judged with
        // the timing of the original play.
        use_judge_offset(r.judge_offset);
        return;
    }
    if (!play_is_recorded()) return;
    replay_record header;
    header.program_version = VERSION;
    header.seed = replay_run.seed;
    header.random_branches = chart.random_draws;
    header.modifier = settings.opt_modf;
    header.preset = keyspec.preset.value_or("");
    header.keyspec = recorded_layout();
    header.speed = settings.playspeed;
    header.gauge = gauge_option(chosen_gauge());
    const scroll_settings& s = scroll.chosen;  // as the play starts; the keys that move it are in the steps
    header.duration_ms = s.duration_ms;
    // Left empty without a visible time, matching apply_play_settings, which reads it only when
    // the duration is above 0.
    header.base_bpm = s.duration_ms > 0 ? BASE_BPM_NAMES[static_cast<size_t>(s.base_bpm)] : "";
    header.lane_cover = s.lane_cover;
    header.lift = s.lift;
    header.hidden = s.hidden;
    header.judge_offset = judge.offset_ms;
    start_recording_replay(std::move(header), play_clock.origintime);
}

// Runs after the results are final. A difference produces a warning and leaves the exit status of
// the play unchanged.
void finish_replay() {
    if (!watching_replay() || !replay_run.watched) return;
    take_replay_record();
    const play_record now = finished_play_record();
    const std::string diff = differences(now, *replay_run.watched);
    if (diff.empty())
        write_results(format("Replay of play %lld: every count, score, combo and gauge as recorded.\n",
                             static_cast<long long>(replay_run.watched->id)));
    else
        warn("The replay of play %lld differs from its record: %s", static_cast<long long>(replay_run.watched->id),
             diff.c_str());
}
