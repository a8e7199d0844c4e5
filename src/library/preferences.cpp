// prefs.db: a key/value table of the player's choices, opened on first use.
#include "library/preferences.h"

#include "library/databases.h"
#include "library/library.h"
#include "platform/errors.h"

namespace {

inline constexpr int PREFS_SCHEMA_VERSION = 1;
constexpr char PREFS_SCHEMA[] =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
    "PRAGMA user_version = 1;";
constexpr char SELECT_PREF[] = "SELECT value FROM prefs WHERE key = ?";
constexpr char UPSERT_PREF[] =
    "INSERT INTO prefs (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value";

bool warned_unwritable = false;

// Moves a damaged prefs.db aside, so the next open starts a fresh one.
void move_aside(const std::string& path, const std::string& why) {
    const std::string aside = move_db_aside(path);
    warn("The settings file %s is damaged (%s): moved to %s, defaults used", path.c_str(), why.c_str(),
         aside.c_str());
}

// What opening found: a file to use, one to move aside, or one that cannot
// be read now (a full disk, a lock) and is left alone.
enum prefs_state { PREFS_SOUND, PREFS_DAMAGED, PREFS_FAILED };

prefs_state failure_state(sqlite3* db) { return is_corruption(sqlite3_errcode(db)) ? PREFS_DAMAGED : PREFS_FAILED; }

constexpr char COUNT_SCHEMA[] = "SELECT count(*) FROM sqlite_master";

// The version, a quick check and the schema, so a damaged or planted file is
// never read as settings; a new file gets its table. The reads see one
// snapshot, so a file another process is making the table of at the same
// moment never looks half made.
prefs_state check(sqlite3* db, std::string& why) {
    {
        const read_snapshot snapshot(db);
        const std::optional<int64_t> version = query_int(db, "PRAGMA user_version", why);
        if (!version) return failure_state(db);
        const std::optional<std::string> ok = query_text(db, "PRAGMA quick_check", why);
        if (!ok) return failure_state(db);
        if (*ok != "ok") {
            why = *ok;
            return PREFS_DAMAGED;
        }
        if (*version > PREFS_SCHEMA_VERSION) {
            why = "of a newer version";
            return PREFS_DAMAGED;
        }
        if (*version == PREFS_SCHEMA_VERSION) {
            if (schema_is_ours(db, PREFS_SCHEMA)) return PREFS_SOUND;
            why = "its schema is not one this program makes";
            return PREFS_DAMAGED;
        }
        const std::optional<int64_t> objects = query_int(db, COUNT_SCHEMA, why);
        if (!objects) return failure_state(db);
        if (*objects != 0) {
            why = "its schema is not one this program makes";
            return PREFS_DAMAGED;
        }
    }
    // The table and the version in one transaction, so no other process
    // sees the one without the other (IF NOT EXISTS: one may make them first).
    if (exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return failure_state(db);
    if (exec(db, PREFS_SCHEMA) != SQLITE_OK || exec(db, "COMMIT") != SQLITE_OK) {
        const prefs_state state = failure_state(db);
        exec(db, "ROLLBACK");
        return state;
    }
    return PREFS_SOUND;
}

db_handle open_prefs(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        db_open o = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
        if (!o.db) return nullptr;
        sqlite3_busy_timeout(o.db.get(), BUSY_TIMEOUT_MS);
        std::string why;
        const prefs_state state = check(o.db.get(), why);
        if (state == PREFS_SOUND) return std::move(o.db);
        o.db.reset();
        if (state == PREFS_FAILED) return nullptr;  // pref_set warns once when it cannot write
        move_aside(path, why);
    }
    return nullptr;
}

sqlite3* prefs() {
    if (!prefs_db.tried) {
        prefs_db.tried = true;
        if (const std::optional<std::string> folder = make_data_folder()) {
            prefs_db.path = *folder + "/prefs.db";
            prefs_db.db = open_prefs(prefs_db.path);
        }
    }
    return prefs_db.db.get();
}

}  // namespace

std::optional<std::string> pref_get(const std::string& key) {
    sqlite3* db = prefs();
    if (!db) return std::nullopt;
    statement st = prepare(db, SELECT_PREF);
    if (!st) return std::nullopt;
    bind_all(st, key);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return std::nullopt;
    return column_bytes(st, 0);
}

bool pref_set(const std::string& key, const std::string& value) {
    sqlite3* db = prefs();
    int rc = SQLITE_CANTOPEN;
    if (db) {
        statement st = prepare(db, UPSERT_PREF);
        if (st) {
            bind_all(st, key, value);
            rc = step_done(st);
        }
    }
    if (rc == SQLITE_DONE) return true;
    if (!warned_unwritable) {
        warned_unwritable = true;
        warn("Couldn't remember the setting %s in %s", key.c_str(),
             prefs_db.path.empty() ? "the data folder" : prefs_db.path.c_str());
    }
    return false;
}

void close_prefs() {
    prefs_db = {};
    warned_unwritable = false;
}
