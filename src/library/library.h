// The song library: library.db, a rebuildable index of every chart found
// under the folders scanned, and scores.db, one row per finished normal play.
// Both live in the data folder. No SDL here; the numbers of a chart come from
// the reader and the chart pipeline, so the index agrees with what play shows.
// The open databases are library_db (library/databases.h), which only the
// library's own files touch.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

////////////////////////////////////////////////////////////////////////////////
// The data folder

// $QUORVELLE_DATA_DIR, else $XDG_DATA_HOME/quorvelle, else
// ~/.local/share/quorvelle; nothing when none of them can be named.
std::optional<std::string> data_folder_path();

// The data folder, made (mode 0700, parents as needed) when missing; nothing
// when it cannot be made.
std::optional<std::string> make_data_folder();

////////////////////////////////////////////////////////////////////////////////
// Opening

// What opening a database found.
enum db_open_result {
    DB_OPENED,       // ready
    DB_UNAVAILABLE,  // the folder or file cannot be made or written: a warning was given
};

// Opens library.db in folder (made when missing). One that SQLite reports
// corrupt, or whose schema is not exactly ours (other tables, indexes or
// views, or any trigger), is moved aside (library.db.corrupt-<time>) and made
// anew with a warning; one of an older or newer schema is made anew (it is
// only an index). One that cannot be read for another reason (a full disk, a
// lock) is left as it is: a warning, and DB_UNAVAILABLE.
db_open_result open_library_db(const std::string& folder);

// A library of this run alone, in memory, for when library.db cannot be
// opened or written (a full disk): the scan fills it and nothing is kept.
db_open_result open_library_in_memory();

// Opens scores.db in folder (made when missing). A corrupt one, one whose
// schema is not exactly ours, or one of a newer schema, dies naming the
// file, and the file is never written. One that cannot be read for another
// reason (a full disk, an I/O error) is a warning and DB_UNAVAILABLE: the
// play goes on unrecorded.
db_open_result open_scores_db(const std::string& folder);

// Opens both in the data folder: open_library_db and open_scores_db.
// DB_UNAVAILABLE when either could not be opened (with a warning).
db_open_result open_databases();

void close_databases();

// Whether scores.db is open (and was found sound).
bool scores_db_is_open();

////////////////////////////////////////////////////////////////////////////////
// The index

// One chart of library.db. Texts are UTF-8 (converted from CP932 when not
// valid UTF-8); path and folder are the bytes of the file name as they are.
struct chart_row {
    std::string root;        // the folder scanned, absolute with links resolved (realpath)
    std::string path;        // the chart, relative to root
    std::string folder;      // its folder, relative to root ("" at the root)
    int64_t size = 0;        // bytes
    int64_t mtime_ns = 0;    // modification time, nanoseconds since the epoch
    std::string sha256;      // of the file's bytes, 64 lower-case hex digits
    std::string md5;         // of the file's bytes, 32 lower-case hex digits
    std::string title;       // #TITLE
    std::string subtitle;    // #SUBTITLE
    std::string artist;      // #ARTIST
    std::string subartist;   // #SUBARTIST
    std::string genre;       // #GENRE
    int playlevel = 0;       // #PLAYLEVEL
    int difficulty = 0;      // #DIFFICULTY, 0 when absent
    int rank = 2;            // #RANK
    double total = 0.0;      // #TOTAL, 0 when absent
    std::string layout;      // as the information line shows it: "7KEY", "14KEY"
    std::string preset;      // the key preset detection chose: "7", "14/fp", "9-bme"
    int notes = 0;           // notes to judge, as scored
    double bpm_min = 0.0;    // lowest tempo reached
    double bpm_max = 0.0;    // highest tempo reached
    int length_ms = 0;       // the status line's total time, with every sound 0 ms long
    std::string stagefile;   // #STAGEFILE, as written (never opened by the library)
    std::string banner;      // #BANNER
    std::string backbmp;     // #BACKBMP
    bool has_ln = false;     // a long note on a played key
    bool has_mine = false;   // a mine on a played key
    bool has_random = false; // #RANDOM or #SETRANDOM: the numbers are of one draw
};

// Every chart of library.db, by root then path.
std::vector<chart_row> list_charts();

////////////////////////////////////////////////////////////////////////////////
// Scanning

// Called on the scanning thread as charts finish: count done of total found
// so far; folder is the one being read (relative to the root).
struct scan_progress {
    size_t count = 0;
    size_t total = 0;
    std::string folder;
};
using scan_progress_fn = std::function<void(const scan_progress&)>;

// What a scan did. The counts of rows written are those committed to
// library.db: a scan that failed or was stopped counts only what it stored.
struct scan_summary {
    int found = 0;       // chart files under the root
    int added = 0;       // new to the index
    int changed = 0;     // size or modification time changed: read again
    int removed = 0;     // gone from the folder, gone from the index
    int unreadable = 0;  // could not be read, or are not charts
    std::string error;   // why writing the index failed, naming the file; "" when every write was stored
    bool stopped = false; // ended early (stop requested, or the failure): some charts were not looked at
};

// Indexes every .bms, .bme, .bml, .pms and .bmson (any case) under root, recursively:
// regular files whose real path lies inside root (links from one place of it
// to another are followed, none out of it, and never into /proc, /sys or
// /dev). Files whose size and modification time are unchanged are not read
// again. A chart that cannot be read for any reason, its size for memory
// included, is counted and remembered as unreadable. When a thread cannot be
// started the scan goes on with those it has, at least the calling one.
// The scan ends soon after *stop becomes true (within a chart read per
// worker), with the rows written until then kept. Needs library.db open.
// progress may be empty, stop null.
scan_summary scan_library(const std::string& root, const scan_progress_fn& progress,
                          const std::atomic<bool>* stop = nullptr);

// Reads one chart of the index again (root as the index keeps it, path under
// it) and stores what it finds; its new row, or nothing when it is gone or
// no longer a chart (then remembered as unreadable). Needs library.db open.
std::optional<chart_row> reindex_chart(const std::string& root, const std::string& path);

// Worker threads a scan of that many files to read uses.
unsigned scan_threads(size_t jobs);

// The summary line --scan prints.
std::string format_scan_summary(const scan_summary& s);

////////////////////////////////////////////////////////////////////////////////
// Scores

// Clear lamps, worst first: a chart's lamp is the best of its plays.
enum clear_lamp {
    LAMP_NO_PLAY = 0,
    LAMP_FAILED = 1,
    LAMP_ASSIST_EASY = 2,
    LAMP_EASY = 3,
    LAMP_CLEAR = 4,       // the normal and the classic gauge
    LAMP_HARD = 5,
    LAMP_EX_HARD = 6,
    LAMP_FULL_COMBO = 7,  // cleared with every note judged, no BAD and no MISS
    LAMP_PERFECT = 8,     // a full combo of COOL and GREAT only
    LAMP_MAX = 9,         // every note COOL
    NUM_LAMPS = 10,
};
inline constexpr std::array<const char*, NUM_LAMPS> LAMP_NAMES = {
    "NO PLAY",      // LAMP_NO_PLAY
    "FAILED",       // LAMP_FAILED
    "ASSIST EASY",  // LAMP_ASSIST_EASY
    "EASY",         // LAMP_EASY
    "CLEAR",        // LAMP_CLEAR
    "HARD",         // LAMP_HARD
    "EX-HARD",      // LAMP_EX_HARD
    "FULL COMBO",   // LAMP_FULL_COMBO
    "PERFECT",      // LAMP_PERFECT
    "MAX",          // LAMP_MAX
};
static_assert(LAMP_NAMES.size() == NUM_LAMPS);

// The gauges a play can be judged on; the names are those of --gauge and of
// scores.db. A cleared play earns at least the gauge's own lamp.
enum gauge_kind {
    GAUGE_CLASSIC = 0,  // the player's own gauge of 512 points (the default)
    GAUGE_ASSIST_EASY,
    GAUGE_EASY,
    GAUGE_NORMAL,
    GAUGE_HARD,
    GAUGE_EX_HARD,
    GAUGE_HAZARD,
    NUM_GAUGES,
};
struct gauge_name {
    const char* option;     // as --gauge and scores.db name it
    const char* shown;      // as the screens show it
    clear_lamp lamp;        // the least a cleared play earns
};
inline constexpr std::array<gauge_name, NUM_GAUGES> GAUGE_NAMES = {{
    {"classic",     "CLASSIC",     LAMP_CLEAR},        // GAUGE_CLASSIC
    {"assist-easy", "ASSIST EASY", LAMP_ASSIST_EASY},  // GAUGE_ASSIST_EASY
    {"easy",        "EASY",        LAMP_EASY},         // GAUGE_EASY
    {"normal",      "NORMAL",      LAMP_CLEAR},        // GAUGE_NORMAL
    {"hard",        "HARD",        LAMP_HARD},         // GAUGE_HARD
    {"ex-hard",     "EX-HARD",     LAMP_EX_HARD},      // GAUGE_EX_HARD
    {"hazard",      "HAZARD",      LAMP_FULL_COMBO},   // GAUGE_HAZARD
}};
static_assert(GAUGE_NAMES.size() == NUM_GAUGES);

// The gauge of an option name; nothing for another name.
std::optional<gauge_kind> gauge_of_name(std::string_view name);

// One finished normal play.
struct play_record {
    int64_t id = 0;              // its number in scores.db (plays_of fills it)
    std::string sha256;          // the chart's
    int64_t played_at = 0;       // seconds since the epoch
    double speed = 1.0;          // initial play speed
    int modifier = 0;            // lane modifier, 0 none .. 5 random-ex
    std::string preset;          // the key preset used ("" with -K)
    std::string keyspec;         // "LEFT RIGHT" specification used
    int cool = 0, great = 0, good = 0, bad = 0, miss = 0;
    int maxcombo = 0;
    int score = 0;
    int maxscore = 0;
    bool cleared = false;        // on the gauge chosen
    int gauge = 0;               // the classic gauge at the end, 0..512
    int judge_offset = 0;        // milliseconds, as in force
    int notes = 0;               // notes to judge in the chart, as scored
    int ex_score = 0;            // 2 x COOL + GREAT; its maximum is 2 x notes
    int bp = 0;                  // BAD + MISS + notes never reached
    int fast = 0, slow = 0;      // presses below COOL, early and late
    double timing_mean_ms = 0.0; // of every judged press, positive when late
    double timing_spread_ms = 0.0;
    gauge_kind gauge_chosen = GAUGE_CLASSIC;
    double gauge_value = 0.0;    // the chosen gauge at the end, in %
    std::vector<double> gauge_graph; // the chosen gauge in % at every 1 % of the chart reached
    int duration_ms = 0;         // visible time at the end of play; 0 when none was set
    std::string base_bpm;        // the base tempo's choice with a visible time, else ""
    int lane_cover = 0;          // thousandths, at the end of play
    int lift = 0;
    int hidden = 0;
    std::string replay;          // the play's replay (replay/replay_format), written with it; "" none
};

// The lamp one play earns. A chart without notes earns none; a cleared play
// earns its gauge's lamp, and FULL COMBO, PERFECT or MAX above it only when
// its grade counts add up to the note count (every note judged).
clear_lamp lamp_of(const play_record& r);

// The DJ level of an EX score out of its maximum: AAA from 8/9, AA from 7/9,
// A 6/9, B 5/9, C 4/9, D 3/9, E 2/9, else F.
const char* dj_level(int ex_score, int max_ex_score);

// The layout a play records its standing under: the left key spec and,
// when there is one, the right, as "LEFT RIGHT".
std::string layout_text(const std::string& left, const std::string& right);

// Appends one play (and its replay, in the same transaction); false (with a
// warning) when scores.db cannot be written, a full disk or an I/O error
// included: the file stays as it was. Its number goes in *id.
bool record_play(const play_record& r, int64_t* id = nullptr);

// A chart's standing over all its plays in one key layout.
struct chart_score {
    std::string sha256;
    std::string keyspec;          // the layout, as play_record keeps it
    int best_score = 0;
    int max_score = 0;            // of the play with the best score
    clear_lamp lamp = LAMP_NO_PLAY;
    int best_ex_score = 0;        // the best EX score and the lowest BP, each from its own play
    int max_ex_score = 0;         // 2 x notes
    int lowest_bp = -1;           // -1 when never played
    int play_count = 0;
    int64_t last_played = 0;      // seconds since the epoch, 0 when never
};

// One chart's standing in one layout; NO PLAY with count 0 when it was
// never played so.
chart_score score_of(const std::string& sha256, const std::string& keyspec);

// Every played chart's standing in every layout it was played in, by SHA-256
// then layout.
std::vector<chart_score> list_scores();

// Every play of one chart, oldest first (without their replays).
std::vector<play_record> plays_of(const std::string& sha256);

// The play of that number, whatever its chart; nothing when there is none.
std::optional<play_record> play_by_id(int64_t id);

// The replay stored with play id, with the version it was written in;
// nothing when that play has none.
struct stored_replay {
    int version = 0;
    std::string bytes;
};
std::optional<stored_replay> replay_of(int64_t play_id);

////////////////////////////////////////////////////////////////////////////////
// Hashes

struct file_hashes {
    std::string sha256;  // 64 lower-case hex digits
    std::string md5;     // 32 lower-case hex digits
};

// Both hashes of a file's bytes; nothing when it cannot be read.
std::optional<file_hashes> hash_file(const std::string& path);
