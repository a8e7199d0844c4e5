// tables.db: the schema and its version, opening with the checks, and the
// writes of one table, each in one transaction. SQL only as constants.
#include "tables/store.h"

#include "library/databases.h"
#include "platform/errors.h"

namespace tables {

namespace {

// Keeps the fetched tables in one SQLite file, reached through the shared tables_db, which holds
// the connection, the path and the reason of a failed opening. open_tables_db comes first: it
// checks integrity, version and schema before anything is written. Without a connection
// list_tables gives an empty list and the writers fail with the kept reason. Each writer works
// inside one transaction, which is rolled back unless its commit succeeds.
inline constexpr int TABLES_SCHEMA_VERSION = 1;
// No foreign keys tie levels and entries to their table, so delete_contents has to clear them. The
// user_version at the end must equal TABLES_SCHEMA_VERSION, and schema_is_foreign compares
// existing files with this same text.
constexpr char TABLES_SCHEMA[] =
    "CREATE TABLE tables ("
    " id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, symbol TEXT NOT NULL,"
    " source TEXT NOT NULL, header_address TEXT NOT NULL, header TEXT NOT NULL,"
    " fetched_at INTEGER NOT NULL, skipped INTEGER NOT NULL);"
    "CREATE TABLE levels ("
    " table_id INTEGER NOT NULL, position INTEGER NOT NULL, level TEXT NOT NULL,"
    " PRIMARY KEY (table_id, position));"
    "CREATE TABLE entries ("
    " table_id INTEGER NOT NULL, position INTEGER NOT NULL, level TEXT NOT NULL,"
    " md5 TEXT NOT NULL, sha256 TEXT NOT NULL, title TEXT NOT NULL, artist TEXT NOT NULL,"
    " url TEXT NOT NULL, url_diff TEXT NOT NULL, comment TEXT NOT NULL,"
    " PRIMARY KEY (table_id, position));"
    "PRAGMA user_version = 1;";

// list_tables reads these columns by number, so their order and its indexes change together; the
// same holds for SELECT_ENTRIES.
constexpr char SELECT_TABLES[] =
    "SELECT id, name, symbol, source, header_address, header, fetched_at, skipped FROM tables ORDER BY name";
constexpr char SELECT_LEVELS[] = "SELECT level FROM levels WHERE table_id = ? ORDER BY position";
constexpr char SELECT_ENTRIES[] =
    "SELECT level, md5, sha256, title, artist, url, url_diff, comment FROM entries"
    " WHERE table_id = ? ORDER BY position";
constexpr char SELECT_TABLE_ID[] = "SELECT id FROM tables WHERE name = ?";
constexpr char INSERT_TABLE[] =
    "INSERT INTO tables (name, symbol, source, header_address, header, fetched_at, skipped)"
    " VALUES (?, ?, ?, ?, ?, ?, ?)";
// The name is not among the columns set: a replaced table keeps the one it was added under.
constexpr char UPDATE_TABLE[] =
    "UPDATE tables SET symbol = ?, source = ?, header_address = ?, header = ?, fetched_at = ?, skipped = ?"
    " WHERE id = ?";
constexpr char INSERT_LEVEL[] = "INSERT INTO levels (table_id, position, level) VALUES (?, ?, ?)";
constexpr char INSERT_ENTRY[] =
    "INSERT INTO entries (table_id, position, level, md5, sha256, title, artist, url, url_diff, comment)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr char DELETE_LEVELS[] = "DELETE FROM levels WHERE table_id = ?";
constexpr char DELETE_ENTRIES[] = "DELETE FROM entries WHERE table_id = ?";
constexpr char DELETE_TABLE[] = "DELETE FROM tables WHERE id = ?";

constexpr char COUNT_SCHEMA[] = "SELECT count(*) FROM sqlite_master";

// NOMUTEX leaves the connection without a lock of its own, so two threads must not use it at once.
constexpr int OPEN_FLAGS = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// The version, or nothing with the reason when SQLite cannot vouch for the file.
std::optional<int64_t> checked_version(sqlite3* db, std::string& why) {
    const std::optional<int64_t> version = query_int(db, "PRAGMA user_version", why);
    if (!version) return std::nullopt;
    // quick_check answers "ok" or describes what is wrong, and that description becomes the
    // reason.
    const std::optional<std::string> ok = query_text(db, "PRAGMA quick_check", why);
    if (!ok) return std::nullopt;
    if (*ok != "ok") {
        why = *ok;
        return std::nullopt;
    }
    return version;
}

// Whether the file holds exactly what this program makes: nothing at all at
// version 0, else our tables and nothing more (no view, trigger or table of
// someone else's that would answer or rewrite what is read and written).
bool schema_is_foreign(sqlite3* db, int64_t version, std::string& why) {
    // A new file has version 0 and no objects. Version 0 with objects in it is some other
    // program's database.
    if (version == 0) {
        // A failed count (a lock) is no sign of a foreign file: the schema
        // is then made or refused on its own.
        std::string error;
        const std::optional<int64_t> objects = query_int(db, COUNT_SCHEMA, error);
        if (!objects || *objects == 0) return false;
    } else if (schema_is_ours(db, TABLES_SCHEMA)) {
        return false;
    }
    if (why.empty()) why = "its schema is not one this program makes";
    return true;
}

bool start_wal(sqlite3* db) {
    std::string error;
    // The switch to WAL can fail while another process uses the file, so it is tried up to 200
    // times, 10 ms apart: about 2 seconds of sleep, besides what the busy timeout adds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::optional<std::string> mode = query_text(db, "PRAGMA journal_mode = WAL", error);
        if (mode && *mode == "wal") return exec(db, "PRAGMA synchronous = NORMAL") == SQLITE_OK;
        sqlite3_sleep(10);
    }
    return false;
}

// One attempt at opening: DB_OPENED, or the reason; damaged set when the
// file is to be moved aside.
db_open_result try_open(const std::string& path, bool& damaged) {
    db_open o = open_db(path, OPEN_FLAGS);
    if (!o.db) {
        tables_db.error = "Couldn't open the table database " + path + ": " + o.error;
        return DB_UNAVAILABLE;
    }
    sqlite3* db = o.db.get();
    // Set before the first read, because a version that cannot be read counts as damage: a short
    // lock should be waited out, not mistaken for it.
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    std::string why;
    // One snapshot for the version and the schema: another process making
    // the schema of a new file meanwhile must not make it look foreign.
    std::optional<read_snapshot> snapshot(std::in_place, db);
    const std::optional<int64_t> version = checked_version(db, why);
    if (!version || *version < 0) {
        damaged = true;
        tables_db.error = why.empty() ? "an unknown version" : why;
        return DB_UNAVAILABLE;
    }
    // Tested before the schema, since a newer one would look foreign. damaged stays false, so the
    // newer program's file is left where it is.
    if (*version > TABLES_SCHEMA_VERSION) {
        tables_db.error = "The table database " + path + " is of a newer version (" + std::to_string(*version) +
                          ") than this program reads (" + std::to_string(TABLES_SCHEMA_VERSION) + ")";
        return DB_UNAVAILABLE;
    }
    if (schema_is_foreign(db, *version, why)) {
        damaged = true;
        tables_db.error = why;
        return DB_UNAVAILABLE;
    }
    // The snapshot must end here: SQLite does not change to WAL inside a transaction.
    snapshot.reset();
    if (!start_wal(db) || (*version == 0 && !make_schema(db, TABLES_SCHEMA))) {
        tables_db.error = "Couldn't write the table database " + path + ": " + sqlite3_errmsg(db);
        return DB_UNAVAILABLE;
    }
    // Handed over only after every step succeeded; until then tables_db.db stays empty.
    tables_db.db = std::move(o.db);
    tables_db.error.clear();
    return DB_OPENED;
}

// Rolls back on every way out that did not commit. The writers declare it before their statements,
// so these are destroyed first and the rollback comes last. If begin failed, the ROLLBACK has
// nothing to undo and its result is ignored.
struct transaction {
    sqlite3* db;
    bool done = false;
    explicit transaction(sqlite3* d) : db(d) {}
    // IMMEDIATE takes the write lock at once, so no other process can write between a lookup in
    // the transaction and the change based on it.
    bool begin() { return exec(db, "BEGIN IMMEDIATE") == SQLITE_OK; }
    // An assignment on purpose: done becomes the result of the comparison, so a failed COMMIT is
    // still rolled back.
    bool commit() { return done = exec(db, "COMMIT") == SQLITE_OK; }
    ~transaction() {
        if (!done) exec(db, "ROLLBACK");
    }
};

// Positions count from 0 in the order of the vectors, which is how list_tables gets that order
// back. The table must have no rows left under this id, or the primary key (table_id, position)
// clashes.
bool write_contents(sqlite3* db, int64_t id, const fetched_table& t) {
    statement levels = prepare(db, INSERT_LEVEL);
    statement entries = prepare(db, INSERT_ENTRY);
    if (!levels || !entries) return false;
    for (size_t i = 0; i < t.levels.size(); ++i) {
        bind_all(levels, id, static_cast<int64_t>(i), t.levels[i]);
        if (step_done(levels) != SQLITE_DONE) return false;
    }
    for (size_t i = 0; i < t.entries.size(); ++i) {
        const table_entry& e = t.entries[i];
        bind_all(entries, id, static_cast<int64_t>(i), e.level, e.md5, e.sha256, e.title, e.artist, e.url,
                 e.url_diff, e.comment);
        if (step_done(entries) != SQLITE_DONE) return false;
    }
    return true;
}

bool delete_contents(sqlite3* db, int64_t id) {
    for (const char* sql : {DELETE_LEVELS, DELETE_ENTRIES}) {
        statement st = prepare(db, sql);
        if (!st) return false;
        bind_all(st, id);
        if (step_done(st) != SQLITE_DONE) return false;
    }
    return true;
}

// Nothing comes back both for an unknown name and for a failed query; on insert the UNIQUE name
// column still stands behind this lookup.
std::optional<int64_t> table_id(sqlite3* db, const std::string& name) {
    statement st = prepare(db, SELECT_TABLE_ID);
    if (!st) return std::nullopt;
    bind_all(st, name);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return std::nullopt;
    return column_int64(st, 0);
}

// True means the caller must stop, with error already filled.
bool not_open(std::string& error) {
    if (tables_db.db) return false;
    error = tables_db.error.empty() ? "the table database is not open" : tables_db.error;
    return true;
}

std::string write_error(sqlite3* db) { return "Couldn't write the table database " + tables_db.path + ": " + sqlite3_errmsg(db); }

}  // namespace

db_open_result open_tables_db(const std::string& folder) {
    close_tables_db();
    tables_db.path = folder + "/tables.db";
    bool damaged = false;
    if (try_open(tables_db.path, damaged) == DB_OPENED) return DB_OPENED;
    // Only damage leads to a second attempt; a file that is locked, unwritable or newer stays in
    // place.
    if (!damaged) return DB_UNAVAILABLE;
    const std::string aside = move_db_aside(tables_db.path);
    // Reported before the next attempt, which overwrites or clears tables_db.error.
    warn("The table database %s is damaged (%s): moved to %s; the tables are to be added again",
         tables_db.path.c_str(), tables_db.error.c_str(), aside.c_str());
    damaged = false;
    // Starts on a fresh file. Damage found now is not acted on again, so one call moves at most
    // one file.
    return try_open(tables_db.path, damaged);
}

void close_tables_db() {
    // The reset would wipe the path as well, so it is carried over; the error of the last opening
    // is dropped.
    const std::string path = tables_db.path;
    tables_db = {};
    tables_db.path = path;
}

std::vector<stored_table> list_tables(bool with_entries) {
    std::vector<stored_table> tables;
    sqlite3* db = tables_db.db.get();
    // An empty list can thus mean no tables, no open database or a statement that could not be
    // prepared.
    if (!db) return tables;
    statement st = prepare(db, SELECT_TABLES);
    statement levels = prepare(db, SELECT_LEVELS);
    statement entries = prepare(db, SELECT_ENTRIES);
    if (!st || !levels || !entries) return tables;
    // While this outer query is under way its read transaction stays open, so the levels and
    // entries read inside belong to the same state as the table row, even if another process
    // writes meanwhile.
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        stored_table t;
        t.id = column_int64(st, 0);
        t.name = column_bytes(st, 1);
        t.symbol = column_bytes(st, 2);
        t.source = column_bytes(st, 3);
        t.header_address = column_bytes(st, 4);
        t.header_json = column_bytes(st, 5);
        t.fetched_at = column_int64(st, 6);
        t.skipped = column_int(st, 7);
        bind_all(levels, t.id);
        while (sqlite3_step(levels.get()) == SQLITE_ROW) t.levels.push_back(column_bytes(levels, 0));
        // Without with_entries the entries stay empty, which spares reading every chart when only
        // the tables are wanted.
        if (with_entries) {
            bind_all(entries, t.id);
            while (sqlite3_step(entries.get()) == SQLITE_ROW) {
                table_entry e;
                e.level = column_bytes(entries, 0);
                e.md5 = column_bytes(entries, 1);
                e.sha256 = column_bytes(entries, 2);
                e.title = column_bytes(entries, 3);
                e.artist = column_bytes(entries, 4);
                e.url = column_bytes(entries, 5);
                e.url_diff = column_bytes(entries, 6);
                e.comment = column_bytes(entries, 7);
                t.entries.push_back(std::move(e));
            }
        }
        tables.push_back(std::move(t));
    }
    return tables;
}

bool insert_table(const fetched_table& t, int64_t now, std::string& error) {
    if (not_open(error)) return false;
    sqlite3* db = tables_db.db.get();
    transaction tx(db);
    if (!tx.begin()) {
        error = write_error(db);
        return false;
    }
    // Asked under the write lock, so the answer holds until the commit, and a taken name gets a
    // clearer message than the UNIQUE constraint would give.
    if (table_id(db, t.header.name)) {
        error = "A table named \"" + t.header.name + "\" is already added (--remove-table removes it)";
        return false;
    }
    statement st = prepare(db, INSERT_TABLE);
    if (!st) {
        error = write_error(db);
        return false;
    }
    bind_all(st, t.header.name, t.header.symbol, t.source, t.header_address, t.header_json, now,
             t.skips.total());
    // The row id is taken as the argument, before write_contents makes inserts of its own that
    // would change it.
    if (step_done(st) != SQLITE_DONE || !write_contents(db, sqlite3_last_insert_rowid(db), t) || !tx.commit()) {
        // The message is built before tx goes out of scope, so the ROLLBACK cannot replace
        // SQLite's error text.
        error = write_error(db);
        return false;
    }
    return true;
}

// id must be that of a stored table, as the UPDATE creates no row. Keeping the row keeps the id.
bool replace_table(int64_t id, const fetched_table& t, int64_t now, std::string& error) {
    if (not_open(error)) return false;
    sqlite3* db = tables_db.db.get();
    transaction tx(db);
    statement st = prepare(db, UPDATE_TABLE);
    if (!tx.begin() || !st) {
        error = write_error(db);
        return false;
    }
    bind_all(st, t.header.symbol, t.source, t.header_address, t.header_json, now, t.skips.total(), id);
    // The old contents go before the new are written, since both number their positions from 0. A
    // failure anywhere brings the old table back whole.
    if (step_done(st) != SQLITE_DONE || !delete_contents(db, id) || !write_contents(db, id, t) || !tx.commit()) {
        error = write_error(db);
        return false;
    }
    return true;
}

bool delete_table(const std::string& name, std::string& error) {
    if (not_open(error)) return false;
    sqlite3* db = tables_db.db.get();
    transaction tx(db);
    if (!tx.begin()) {
        error = write_error(db);
        return false;
    }
    // Looked up inside the transaction, so the id cannot be removed by another process before the
    // deletes run.
    const std::optional<int64_t> id = table_id(db, name);
    if (!id) {
        error = "No table is named \"" + name + "\" (--tables lists them)";
        return false;
    }
    statement st = prepare(db, DELETE_TABLE);
    // Levels and entries are removed by id along with the row; left behind, they could attach to a
    // later table given the same id.
    if (!st || !delete_contents(db, *id)) {
        error = write_error(db);
        return false;
    }
    bind_all(st, *id);
    if (step_done(st) != SQLITE_DONE || !tx.commit()) {
        error = write_error(db);
        return false;
    }
    return true;
}

}  // namespace tables
