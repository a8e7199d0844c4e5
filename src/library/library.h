// The song library: library.db, a rebuildable index of every chart found
// under the folders scanned, and scores.db, one row per finished normal play.
// Both live in the data folder. No SDL here; the numbers of a chart come from
// the reader and the chart pipeline, so the index agrees with what play shows.
// The open databases are library_db (library/databases.h), which only the
// library's own files touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
// corrupt is moved aside (library.db.corrupt-<time>) and made anew with a
// warning; one of an older or newer schema is made anew (it is only an index).
db_open_result open_library_db(const std::string& folder);

// Opens scores.db in folder (made when missing). A corrupt one, or one of a
// newer schema, dies naming the file, and the file is never written.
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

// What a scan did.
struct scan_summary {
    int found = 0;       // chart files under the root
    int added = 0;       // new to the index
    int changed = 0;     // size or modification time changed: read again
    int removed = 0;     // gone from the folder, gone from the index
    int unreadable = 0;  // could not be read, or are not charts
};

// Indexes every .bms, .bme, .bml and .pms (any case) under root, recursively.
// Files whose size and modification time are unchanged are not read again.
// Needs library.db open. progress may be empty.
scan_summary scan_library(const std::string& root, const scan_progress_fn& progress);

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
    LAMP_CLEAR = 2,
    LAMP_FULL_COMBO = 3,  // no BAD and no MISS
    LAMP_PERFECT = 4,     // every note COOL
};
inline constexpr const char* LAMP_NAMES[] = {"NO PLAY", "FAILED", "CLEAR", "FULL COMBO", "PERFECT"};

// One finished normal play.
struct play_record {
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
    bool cleared = false;
    int gauge = 0;               // at the end, 0..512
    int judge_offset = 0;        // milliseconds, as in force
    int duration_ms = 0;         // visible time at the end of play; 0 when none was set
    std::string base_bpm;        // the base tempo's choice with a visible time, else ""
    int lane_cover = 0;          // thousandths, at the end of play
    int lift = 0;
    int hidden = 0;
};

// The lamp one play earns.
clear_lamp lamp_of(const play_record& r);

// Appends one play; false (with a warning) when scores.db cannot be written.
bool record_play(const play_record& r);

// A chart's standing over all its plays.
struct chart_score {
    std::string sha256;
    int best_score = 0;
    int max_score = 0;            // of the play with the best score
    clear_lamp lamp = LAMP_NO_PLAY;
    int play_count = 0;
    int64_t last_played = 0;      // seconds since the epoch, 0 when never
};

// One chart's standing; NO PLAY with count 0 when it was never played.
chart_score score_of(const std::string& sha256);

// Every played chart's standing, by SHA-256.
std::vector<chart_score> list_scores();

// Every play of one chart, oldest first.
std::vector<play_record> plays_of(const std::string& sha256);

////////////////////////////////////////////////////////////////////////////////
// Hashes

struct file_hashes {
    std::string sha256;  // 64 lower-case hex digits
    std::string md5;     // 32 lower-case hex digits
};

// Both hashes of a file's bytes; nothing when it cannot be read.
std::optional<file_hashes> hash_file(const std::string& path);
