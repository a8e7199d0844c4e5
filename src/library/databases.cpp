// The data folder and the two databases: opening with the schema check,
// moving a damaged library.db aside, refusing a damaged or newer scores.db,
// and the reads and writes the screens and the shell use. Owns library_db.
#include "library/databases.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "library/library.h"
#include "library/schema.h"
#include "replay/replay_format.h"
#include "platform/errors.h"

namespace {

////////////////////////////////////////////////////////////////////////////////
// The data folder

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty XDG_DATA_HOME falls through to HOME
    // instead of giving "/quorvelle".
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// mkdir -p with mode 0700 for every folder it makes.
bool make_folders(const std::string& path) {
    struct stat st {};
    // An existing path ends the recursion: a folder is success, while a plain file in its place
    // fails the whole chain.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    // Parents come first: "/a/b/c" recurses to "/a/b" and then "/a", where the slash at position 0
    // stops it before the root.
    if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash))) return false;
    // EEXIST counts as success because another process may make the folder after the stat above.
    // It also covers a trailing slash: for "/a/b/" the recursion has already made "/a/b".
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

////////////////////////////////////////////////////////////////////////////////
// Opening

constexpr int OPEN_FLAGS = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// What a database file holds, read before anything else.
enum db_state {
    DB_SOUND,    // SQLite vouches for it (quick_check), and its schema is ours for its version
    DB_DAMAGED,  // SQLite reports it corrupt, or not a database
    DB_FOREIGN,  // sound, but its tables, indexes or views are not those this program makes, or it has triggers
    DB_FAILED,   // could not be read for another reason (a lock, a full disk, an I/O error): the file is as it was
};
struct db_check {
    db_state state = DB_FAILED;
    int64_t version = 0;    // PRAGMA user_version
    std::string error;
};

db_state failure_state(sqlite3* db) { return is_corruption(sqlite3_errcode(db)) ? DB_DAMAGED : DB_FAILED; }

constexpr char COUNT_SCHEMA[] = "SELECT count(*) FROM sqlite_master";

// The version and a quick check; then the schema: a file of version 0 must
// hold nothing yet, and one of version current must hold exactly schema.
// Other versions are for the caller to judge.
db_check check_db(sqlite3* db, int64_t current, const char* schema) {
    db_check c;
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    // One snapshot: another process making the schema of a new file at this
    // moment must not make it look half made (version 0 with tables).
    const read_snapshot snapshot(db);
    const std::optional<int64_t> version = query_int(db, "PRAGMA user_version", c.error);
    if (!version) {
        c.state = failure_state(db);
        return c;
    }
    const std::optional<std::string> ok = query_text(db, "PRAGMA quick_check", c.error);
    if (!ok) {
        c.state = failure_state(db);
        return c;
    }
    if (*ok != "ok") {
        c.error = *ok;
        c.state = DB_DAMAGED;
        return c;
    }
    c.version = *version;
    c.state = DB_SOUND;
    if (c.version == 0) {
        const std::optional<int64_t> objects = query_int(db, COUNT_SCHEMA, c.error);
        if (!objects) c.state = failure_state(db);
        else if (*objects != 0) c.state = DB_FOREIGN;
    } else if (c.version == current && !schema_is_ours(db, schema)) {
        c.state = DB_FOREIGN;
    }
    if (c.state == DB_FOREIGN) c.error = "its schema is not one this program makes";
    return c;
}

// WAL: a reader never blocks the writer, and a killed writer leaves the last
// committed state behind.
// Another process opening the same new file at that moment can keep the
// switch from happening (it answers with the old mode): it is tried again.
bool start_wal(sqlite3* db, const char* synchronous) {
    std::string error;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::optional<std::string> mode = query_text(db, "PRAGMA journal_mode = WAL", error);
        if (mode && *mode == "wal") return exec(db, synchronous) == SQLITE_OK;
        // 200 attempts with 10 ms between them give about two seconds of sleep, on top of any time
        // spent waiting for locks.
        sqlite3_sleep(10);
    }
    return false;
}

// The side files must go together with the database: SQLite could otherwise take a leftover
// journal as belonging to the new file of the same name. Missing files are normal, so unlink
// results are ignored.
void remove_db_files(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}


////////////////////////////////////////////////////////////////////////////////
// The upgrade of scores.db from version 1

// Writes all of n bytes to fd.
bool write_all_bytes(int fd, const char* data, size_t n) {
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Copies a file byte for byte through a temporary name, flushed to the disk
// before it takes its own name; false with the reason in error.
bool copy_file_exactly(const std::string& from, const std::string& to, std::string& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read it to make a copy: " + std::string(std::strerror(errno));
        return false;
    }
    const std::string temporary = to + ".partial";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    std::vector<char> buffer(size_t{1} << 16);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write_all_bytes(out, buffer.data(), static_cast<size_t>(n));
    }
    ok = ok && ::fsync(out) == 0;
    const int saved = errno;
    if (out >= 0 && ::close(out) != 0) ok = false;
    ::close(in);
    ok = ok && ::rename(temporary.c_str(), to.c_str()) == 0;
    if (!ok) {
        error = "cannot write its copy " + to + ": " + std::strerror(saved ? saved : errno);
        ::unlink(temporary.c_str());
    }
    return ok;
}

// The upgrade in one transaction, after the copy: every statement or none.
// The copy is made with the write lock held and the log folded into the file,
// so it holds every committed play.
bool upgrade_scores_v1(sqlite3* db, const std::string& path, std::string& error) {
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    const std::optional<int64_t> version = query_int(db, "PRAGMA user_version", error);
    bool ok = version.has_value();
    if (ok && *version == SCORES_SCHEMA_VERSION) return exec(db, "COMMIT") == SQLITE_OK;  // upgraded by another
    struct stat wal {};
    if (ok && ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) {
        error = "another program is writing it";
        ok = false;
    }
    ok = ok && copy_file_exactly(path, path + ".v1-backup", error);
    for (const char* step : {SCORES_V1_SET_ASIDE, SCORES_SCHEMA, SCORES_V1_COPY}) {
        if (!ok) break;
        ok = exec(db, step) == SQLITE_OK;
        if (!ok) error = sqlite3_errmsg(db);
    }
    if (ok && exec(db, "COMMIT") != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        ok = false;
    }
    if (!ok) exec(db, "ROLLBACK");
    return ok;
}

// Returns null when any step fails, and the handle then closes itself. WAL comes before the schema
// because SQLite cannot switch to it inside a transaction. NORMAL syncs less often than FULL,
// which suits an index that can be rebuilt.
db_handle fresh_library(const std::string& path) {
    db_open o = open_db(path, OPEN_FLAGS);
    if (!o.db) return nullptr;
    sqlite3_busy_timeout(o.db.get(), BUSY_TIMEOUT_MS);
    if (!start_wal(o.db.get(), "PRAGMA synchronous = NORMAL") || !make_schema(o.db.get(), LIBRARY_SCHEMA))
        return nullptr;
    return std::move(o.db);
}

}  // namespace

// The first variable with a value wins. QUORVELLE_DATA_DIR is used as it stands, while the other
// two get a subfolder appended. Nothing is created here.
std::optional<std::string> data_folder_path() {
    if (auto dir = env("QUORVELLE_DATA_DIR")) return dir;
    if (auto xdg = env("XDG_DATA_HOME")) return *xdg + "/quorvelle";
    if (auto home = env("HOME")) return *home + "/.local/share/quorvelle";
    return std::nullopt;
}

std::optional<std::string> make_data_folder() {
    std::optional<std::string> dir = data_folder_path();
    if (!dir || !make_folders(*dir)) return std::nullopt;
    return dir;
}

db_open_result open_library_db(const std::string& folder) {
    library_db.library.reset();
    const std::string path = folder + "/library.db";
    library_db.library_path = path;
    db_open o = open_db(path, OPEN_FLAGS);
    if (!o.db) {
        warn("Couldn't open the song library %s: %s", path.c_str(), o.error.c_str());
        return DB_UNAVAILABLE;
    }
    const db_check c = check_db(o.db.get(), LIBRARY_SCHEMA_VERSION, LIBRARY_SCHEMA);
    o.db.reset();
    if (c.state == DB_FAILED) {
        warn("Couldn't open the song library %s: %s", path.c_str(), c.error.c_str());
        return DB_UNAVAILABLE;
    }
    if (c.state == DB_DAMAGED || c.state == DB_FOREIGN) {
        const std::string aside = move_db_aside(path);
        warn("The song library %s is %s (%s): moved to %s and made anew", path.c_str(),
             c.state == DB_DAMAGED ? "damaged" : "not one this program made", c.error.c_str(), aside.c_str());
    } else if (c.version != LIBRARY_SCHEMA_VERSION && c.version != 0) {
        // Only an index: one of another version is rebuilt, never misread.
        remove_db_files(path);
    } else if (c.version == LIBRARY_SCHEMA_VERSION) {
        o = open_db(path, OPEN_FLAGS);
        if (o.db && start_wal(o.db.get(), "PRAGMA synchronous = NORMAL")) {
            sqlite3_busy_timeout(o.db.get(), BUSY_TIMEOUT_MS);
            library_db.library = std::move(o.db);
            return DB_OPENED;
        }
        warn("Couldn't open the song library %s: %s", path.c_str(),
             o.db ? sqlite3_errmsg(o.db.get()) : o.error.c_str());
        return DB_UNAVAILABLE;
    }
    // A new file (version 0, nothing in it) gets its tables in place, never
    // removed: another process may be making them at this moment.
    library_db.library = fresh_library(path);
    if (!library_db.library) {
        warn("Couldn't make the song library %s", path.c_str());
        return DB_UNAVAILABLE;
    }
    return DB_OPENED;
}

db_open_result open_library_in_memory() {
    library_db.library.reset();
    library_db.library_path = "(in memory)";
    db_open o = open_db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX);
    if (!o.db || !make_schema(o.db.get(), LIBRARY_SCHEMA)) return DB_UNAVAILABLE;
    library_db.library = std::move(o.db);
    return DB_OPENED;
}

db_open_result open_scores_db(const std::string& folder) {
    library_db.scores.reset();
    const std::string path = folder + "/scores.db";
    library_db.scores_path = path;
    db_open o = open_db(path, OPEN_FLAGS);
    if (!o.db) {
        warn("Couldn't open the score database %s: %s", path.c_str(), o.error.c_str());
        return DB_UNAVAILABLE;
    }
    sqlite3* db = o.db.get();
    const db_check c = check_db(db, SCORES_SCHEMA_VERSION, SCORES_SCHEMA);
    // Scores are precious: a file SQLite cannot vouch for, or one whose
    // schema is not ours (a planted trigger could delete plays as they are
    // written), is left exactly as it is.
    if (c.state == DB_DAMAGED) die("The score database %s is damaged: %s", path.c_str(), c.error.c_str());
    if (c.state == DB_FOREIGN)
        die("The score database %s was not made by this program (%s): it is left as it is", path.c_str(),
            c.error.c_str());
    // A full disk or an I/O error says nothing of the file: this run records nothing.
    if (c.state == DB_FAILED) {
        warn("Couldn't open the score database %s: %s: plays are not recorded", path.c_str(), c.error.c_str());
        return DB_UNAVAILABLE;
    }
    if (c.version > SCORES_SCHEMA_VERSION)
        die("The score database %s is of a newer version (%lld) than this program reads (%d)", path.c_str(),
            static_cast<long long>(c.version), SCORES_SCHEMA_VERSION);
    if (c.version == 1) {
        // A file of the old version is upgraded only when it is exactly ours.
        if (!schema_is_ours(db, SCORES_SCHEMA_V1))
            die("The score database %s was not made by this program (its schema is not one this program "
                "makes): it is left as it is",
                path.c_str());
        std::string error;
        if (!upgrade_scores_v1(db, path, error))
            die("Couldn't upgrade the score database %s from version 1: %s; it is left as it was", path.c_str(),
                error.c_str());
    }
    if (!start_wal(db, "PRAGMA synchronous = FULL") || (c.version == 0 && !make_schema(db, SCORES_SCHEMA))) {
        warn("Couldn't write the score database %s: %s", path.c_str(), sqlite3_errmsg(db));
        return DB_UNAVAILABLE;
    }
    library_db.scores = std::move(o.db);
    return DB_OPENED;
}

// Both results are fetched before they are combined, so a failed score database does not keep the
// library from opening. DB_UNAVAILABLE can therefore mean that one of the two is usable;
// scores_db_is_open tells about the scores.
db_open_result open_databases() {
    const std::optional<std::string> folder = make_data_folder();
    if (!folder) {
        warn("Couldn't make the data folder %s", data_folder_path().value_or("(no home folder)").c_str());
        return DB_UNAVAILABLE;
    }
    const db_open_result scores = open_scores_db(*folder);
    const db_open_result library = open_library_db(*folder);
    return scores == DB_OPENED && library == DB_OPENED ? DB_OPENED : DB_UNAVAILABLE;
}

// May be called twice. Afterwards the reads return empty results and record_play returns false.
void close_databases() {
    library_db.library.reset();
    library_db.scores.reset();
}

bool scores_db_is_open() { return library_db.scores != nullptr; }

////////////////////////////////////////////////////////////////////////////////
// The index

namespace {
// list_charts reads these columns by position, so a column added here needs its read at the same
// place there.
constexpr char SELECT_CHARTS[] =
    "SELECT root, path, folder, size, mtime_ns, sha256, md5, title, subtitle, artist, subartist, genre,"
    " playlevel, difficulty, rank, total, layout, preset, notes, bpm_min, bpm_max, length_ms,"
    " stagefile, banner, backbmp, has_ln, has_mine, has_random FROM charts ORDER BY root, path";
}

// A closed library or a failed prepare gives an empty list, the same as an index without charts.
std::vector<chart_row> list_charts() {
    std::vector<chart_row> rows;
    if (!library_db.library) return rows;
    statement st = prepare(library_db.library.get(), SELECT_CHARTS);
    if (!st) return rows;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        chart_row r;
        // Counts through the columns. Each read is a statement of its own, which fixes the order
        // of the increments.
        int i = 0;
        r.root = column_bytes(st, i++);
        r.path = column_bytes(st, i++);
        r.folder = column_bytes(st, i++);
        r.size = column_int64(st, i++);
        r.mtime_ns = column_int64(st, i++);
        r.sha256 = column_bytes(st, i++);
        r.md5 = column_bytes(st, i++);
        r.title = column_bytes(st, i++);
        r.subtitle = column_bytes(st, i++);
        r.artist = column_bytes(st, i++);
        r.subartist = column_bytes(st, i++);
        r.genre = column_bytes(st, i++);
        r.playlevel = column_int(st, i++);
        r.difficulty = column_int(st, i++);
        r.rank = column_int(st, i++);
        r.total = column_double(st, i++);
        r.layout = column_bytes(st, i++);
        r.preset = column_bytes(st, i++);
        r.notes = column_int(st, i++);
        r.bpm_min = column_double(st, i++);
        r.bpm_max = column_double(st, i++);
        r.length_ms = column_int(st, i++);
        r.stagefile = column_bytes(st, i++);
        r.banner = column_bytes(st, i++);
        r.backbmp = column_bytes(st, i++);
        r.has_ln = column_int(st, i++) != 0;
        r.has_mine = column_int(st, i++) != 0;
        r.has_random = column_int(st, i++) != 0;
        rows.push_back(std::move(r));
    }
    return rows;
}

////////////////////////////////////////////////////////////////////////////////
// Scores

namespace {

constexpr char INSERT_PLAY[] =
    "INSERT INTO plays (sha256, played_at, speed, modifier, preset, keyspec, cool, great, good, bad, miss,"
    " maxcombo, score, maxscore, cleared, gauge, judge_offset, lamp, notes, ex_score, bp, fast, slow,"
    " timing_mean, timing_spread, gauge_kind, gauge_value, gauge_graph, duration_ms, base_bpm, lane_cover,"
    " lift, hidden)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// A chart's standing is kept per key layout.
constexpr char SELECT_SCORE[] =
    "SELECT sha256, keyspec, best_score, max_score, lamp, best_ex_score, max_ex_score, lowest_bp, play_count,"
    " last_played FROM chart_scores WHERE sha256 = ? AND keyspec = ?";
constexpr char SELECT_SCORES[] =
    "SELECT sha256, keyspec, best_score, max_score, lamp, best_ex_score, max_ex_score, lowest_bp, play_count,"
    " last_played FROM chart_scores ORDER BY sha256, keyspec";
constexpr char INSERT_REPLAY[] = "INSERT INTO replays (play_id, version, data) VALUES (?, ?, ?)";
constexpr char SELECT_REPLAY[] = "SELECT version, data FROM replays WHERE play_id = ?";
// The columns play_row reads, in its order (joined to the queries at compile time).
#define PLAY_COLUMNS                                                                                    \
    "SELECT id, sha256, played_at, speed, modifier, preset, keyspec, cool, great, good, bad, miss,"   \
    " maxcombo, score, maxscore, cleared, gauge, judge_offset, notes, ex_score, bp, fast, slow,"      \
    " timing_mean, timing_spread, gauge_kind, gauge_value, gauge_graph, duration_ms, base_bpm, lane_cover," \
    " lift, hidden FROM plays"
constexpr char SELECT_PLAYS[] = PLAY_COLUMNS " WHERE sha256 = ? ORDER BY id";
constexpr char SELECT_PLAY_BY_ID[] = PLAY_COLUMNS " WHERE id = ?";
#undef PLAY_COLUMNS

chart_score score_row(const statement& st) {
    chart_score s;
    int i = 0;
    s.sha256 = column_bytes(st, i++);
    s.keyspec = column_bytes(st, i++);
    s.best_score = column_int(st, i++);
    s.max_score = column_int(st, i++);
    const int lamp = column_int(st, i++);
    s.lamp = lamp >= LAMP_NO_PLAY && lamp < NUM_LAMPS ? static_cast<clear_lamp>(lamp) : LAMP_NO_PLAY;
    s.best_ex_score = column_int(st, i++);
    s.max_ex_score = column_int(st, i++);
    s.lowest_bp = column_int(st, i++);
    s.play_count = column_int(st, i++);
    s.last_played = column_int64(st, i++);
    return s;
}

// The graph as stored: hundredths of a percent, two bytes each, low byte first.
std::string graph_bytes(const std::vector<double>& graph) {
    std::string bytes;
    bytes.reserve(graph.size() * 2);
    for (double v : graph) {
        const auto h = static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 100.0) * 100));
        bytes += static_cast<char>(h & 0xff);
        bytes += static_cast<char>(h >> 8);
    }
    return bytes;
}

std::vector<double> graph_of(const std::string& bytes) {
    std::vector<double> graph;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned h = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
        graph.push_back(std::min(h, 10000u) / 100.0);
    }
    return graph;
}

}  // namespace

namespace {

int insert_play(sqlite3* db, const play_record& r) {
    statement st = prepare(db, INSERT_PLAY);
    if (!st) return SQLITE_ERROR;
    const int kind = std::clamp(static_cast<int>(r.gauge_chosen), 0, NUM_GAUGES - 1);
    bind_all(st, r.sha256, r.played_at, r.speed, r.modifier, r.preset, r.keyspec, r.cool, r.great, r.good,
             r.bad, r.miss, r.maxcombo, r.score, r.maxscore, r.cleared, r.gauge, r.judge_offset,
             static_cast<int>(lamp_of(r)), r.notes, r.ex_score, r.bp, r.fast, r.slow, r.timing_mean_ms,
             r.timing_spread_ms, GAUGE_NAMES[static_cast<size_t>(kind)].option, r.gauge_value,
             as_blob{graph_bytes(r.gauge_graph)}, r.duration_ms, r.base_bpm, r.lane_cover, r.lift, r.hidden);
    return step_done(st);
}

int insert_replay(sqlite3* db, int64_t play_id, const std::string& bytes) {
    statement st = prepare(db, INSERT_REPLAY);
    if (!st) return SQLITE_ERROR;
    bind_all(st, play_id, REPLAY_FORMAT_VERSION, as_blob{bytes});
    return step_done(st);
}

}  // namespace

// The play and its replay go in together or not at all.
bool record_play(const play_record& r, int64_t* id) {
    sqlite3* db = library_db.scores.get();
    if (!db) return false;
    int rc = exec(db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) rc = insert_play(db, r) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    const int64_t play_id = sqlite3_last_insert_rowid(db);
    if (rc == SQLITE_OK && !r.replay.empty())
        rc = insert_replay(db, play_id, r.replay) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    if (rc == SQLITE_OK) rc = exec(db, "COMMIT");
    if (rc == SQLITE_OK) {
        if (id) *id = play_id;
        return true;
    }
    const std::string why = sqlite3_errmsg(db);
    exec(db, "ROLLBACK");
    warn("Couldn't record the play in %s: %s", library_db.scores_path.c_str(), why.c_str());
    return false;
}

std::optional<stored_replay> replay_of(int64_t play_id) {
    if (!library_db.scores) return std::nullopt;
    statement st = prepare(library_db.scores.get(), SELECT_REPLAY);
    if (!st) return std::nullopt;
    bind_all(st, play_id);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return std::nullopt;
    return stored_replay{column_int(st, 0), column_bytes(st, 1)};
}

chart_score score_of(const std::string& sha256, const std::string& keyspec) {
    chart_score none;
    none.sha256 = sha256;
    none.keyspec = keyspec;
    if (!library_db.scores) return none;
    statement st = prepare(library_db.scores.get(), SELECT_SCORE);
    if (!st) return none;
    bind_all(st, sha256, keyspec);
    return sqlite3_step(st.get()) == SQLITE_ROW ? score_row(st) : none;
}

// Charts without a row in chart_scores are absent here, whereas score_of returns a default for
// them.
std::vector<chart_score> list_scores() {
    std::vector<chart_score> scores;
    if (!library_db.scores) return scores;
    statement st = prepare(library_db.scores.get(), SELECT_SCORES);
    if (!st) return scores;
    while (sqlite3_step(st.get()) == SQLITE_ROW) scores.push_back(score_row(st));
    return scores;
}

namespace {
play_record play_row(const statement& st) {
    play_record r;
    int i = 0;
    r.id = column_int64(st, i++);
    r.sha256 = column_bytes(st, i++);
    r.played_at = column_int64(st, i++);
    r.speed = column_double(st, i++);
    r.modifier = column_int(st, i++);
    r.preset = column_bytes(st, i++);
    r.keyspec = column_bytes(st, i++);
    r.cool = column_int(st, i++);
    r.great = column_int(st, i++);
    r.good = column_int(st, i++);
    r.bad = column_int(st, i++);
    r.miss = column_int(st, i++);
    r.maxcombo = column_int(st, i++);
    r.score = column_int(st, i++);
    r.maxscore = column_int(st, i++);
    r.cleared = column_int(st, i++) != 0;
    r.gauge = column_int(st, i++);
    r.judge_offset = column_int(st, i++);
    r.notes = column_int(st, i++);
    r.ex_score = column_int(st, i++);
    r.bp = column_int(st, i++);
    r.fast = column_int(st, i++);
    r.slow = column_int(st, i++);
    r.timing_mean_ms = column_double(st, i++);
    r.timing_spread_ms = column_double(st, i++);
    r.gauge_chosen = gauge_of_name(column_bytes(st, i++)).value_or(GAUGE_CLASSIC);
    r.gauge_value = column_double(st, i++);
    r.gauge_graph = graph_of(column_bytes(st, i++));
    r.duration_ms = column_int(st, i++);
    r.base_bpm = column_bytes(st, i++);
    r.lane_cover = column_int(st, i++);
    r.lift = column_int(st, i++);
    r.hidden = column_int(st, i++);
return r;
}
}  // namespace

std::vector<play_record> plays_of(const std::string& sha256) {
    std::vector<play_record> plays;
    if (!library_db.scores) return plays;
    statement st = prepare(library_db.scores.get(), SELECT_PLAYS);
    if (!st) return plays;
    bind_all(st, sha256);
    while (sqlite3_step(st.get()) == SQLITE_ROW) plays.push_back(play_row(st));
    return plays;
}

std::optional<play_record> play_by_id(int64_t id) {
    if (!library_db.scores) return std::nullopt;
    statement st = prepare(library_db.scores.get(), SELECT_PLAY_BY_ID);
    if (!st) return std::nullopt;
    bind_all(st, id);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return std::nullopt;
    return play_row(st);
}
