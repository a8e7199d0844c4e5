// prefs.db: a key/value table of the player's choices, opened on first use.
#include "library/preferences.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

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
    const std::string aside = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string from = path + suffix;
        if (::rename(from.c_str(), (aside + suffix).c_str()) != 0 && errno != ENOENT) ::unlink(from.c_str());
    }
    warn("The settings file %s is damaged (%s): moved to %s, defaults used", path.c_str(), why.c_str(),
         aside.c_str());
}

// The version and a quick check, so a damaged file is never read as settings.
bool sound(sqlite3* db, std::string& why) {
    const std::optional<int64_t> version = query_int(db, "PRAGMA user_version", why);
    if (!version) return false;
    const std::optional<std::string> ok = query_text(db, "PRAGMA quick_check", why);
    if (!ok) return false;
    if (*ok != "ok") {
        why = *ok;
        return false;
    }
    if (*version > PREFS_SCHEMA_VERSION) {
        why = "of a newer version";
        return false;
    }
    return *version == PREFS_SCHEMA_VERSION || exec(db, PREFS_SCHEMA) == SQLITE_OK;
}

db_handle open_prefs(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        db_open o = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
        if (!o.db) return nullptr;
        sqlite3_busy_timeout(o.db.get(), BUSY_TIMEOUT_MS);
        std::string why;
        if (sound(o.db.get(), why)) return std::move(o.db);
        o.db.reset();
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
