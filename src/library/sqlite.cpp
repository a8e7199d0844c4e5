// The SQLite wrapper: opening, preparing, binding and stepping, as SQLite's
// own documentation shows them.
#include "library/sqlite.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Virtual machine steps between two calls of the progress handler.
constexpr int STEPS_PER_PROGRESS_CALL = 1000;

std::atomic<uint64_t> query_step_limit{DEFAULT_QUERY_STEP_LIMIT};  // written only by set_query_step_limit

// Progress calls since the current query of this thread started: a
// connection is used by one thread at a time, and the handler runs on the
// thread that steps the statement.
thread_local uint64_t progress_calls = 0;

int bound_query_work(void*) {
    ++progress_calls;
    return progress_calls * STEPS_PER_PROGRESS_CALL > query_step_limit.load(std::memory_order_relaxed) ? 1 : 0;
}

void harden(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_progress_handler(db, STEPS_PER_PROGRESS_CALL, bound_query_work, nullptr);
}

}  // namespace

void start_query() { progress_calls = 0; }

void set_query_step_limit(uint64_t steps) { query_step_limit = steps; }

db_open open_db(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    db_open result{db_handle(raw), {}};
    if (rc != SQLITE_OK) {
        result.error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        result.db.reset();
        return result;
    }
    harden(raw);
    return result;
}

statement prepare(sqlite3* db, const char* sql) {
    start_query();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return statement();
    }
    return statement(raw);
}

void bind_value(sqlite3_stmt* st, int i, int64_t v) { sqlite3_bind_int64(st, i, v); }
// Without this overload an int argument would be ambiguous between int64_t, bool and double.
void bind_value(sqlite3_stmt* st, int i, int v) { sqlite3_bind_int64(st, i, v); }
void bind_value(sqlite3_stmt* st, int i, bool v) { sqlite3_bind_int(st, i, v ? 1 : 0); }
void bind_value(sqlite3_stmt* st, int i, double v) { sqlite3_bind_double(st, i, v); }
void bind_value(sqlite3_stmt* st, int i, std::string_view v) {
    // A null pointer would bind SQL NULL, so a view without data gets a non-null one and binds as
    // empty text. SQLITE_TRANSIENT makes SQLite copy the bytes, so v need not outlive the call.
    sqlite3_bind_text64(st, i, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void bind_value(sqlite3_stmt* st, int i, const std::string& v) { bind_value(st, i, std::string_view(v)); }
// Without this overload a string literal would pick bool, a built-in conversion, over string_view.
void bind_value(sqlite3_stmt* st, int i, const char* v) { bind_value(st, i, std::string_view(v)); }
void bind_value(sqlite3_stmt* st, int i, as_blob v) {
    sqlite3_bind_blob64(st, i, v.bytes.data() ? v.bytes.data() : "", v.bytes.size(), SQLITE_TRANSIENT);
}

int step_done(const statement& st) {
    int rc = sqlite3_step(st.get());
    sqlite3_reset(st.get());
    // A row counts as success, but the statement is not stepped past it.
    return rc == SQLITE_ROW ? SQLITE_DONE : rc;
}

int64_t column_int64(const statement& st, int i) { return sqlite3_column_int64(st.get(), i); }
// Keeps the low 32 bits of a larger integer: 4294967301 reads as 5.
int column_int(const statement& st, int i) { return sqlite3_column_int(st.get(), i); }
double column_double(const statement& st, int i) { return sqlite3_column_double(st.get(), i); }
std::string column_bytes(const statement& st, int i) {
    const void* p = sqlite3_column_blob(st.get(), i);
    // The length is asked for after the blob call, so it matches the form that call returned. SQL
    // NULL and an empty value both give an empty string.
    const int n = sqlite3_column_bytes(st.get(), i);
    return p && n > 0 ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

int exec(sqlite3* db, const char* sql) {
    start_query();
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

namespace {
// Steps a constant query to its first row; the statement when there is one.
statement first_row(sqlite3* db, const char* sql, std::string& error) {
    statement st = prepare(db, sql);
    if (!st) {
        error = sqlite3_errmsg(db);
        return st;
    }
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) {
        error = rc == SQLITE_DONE ? "no result" : sqlite3_errmsg(db);
        // Finalizes the statement, unlike sqlite3_reset, so callers see it as empty.
        st.reset();
    }
    return st;
}
}  // namespace

std::optional<int64_t> query_int(sqlite3* db, const char* sql, std::string& error) {
    statement st = first_row(db, sql, error);
    if (!st) return std::nullopt;
    // Columns count from 0, parameters from 1. SQL NULL reads as 0 here, not as nullopt.
    return column_int64(st, 0);
}

std::optional<std::string> query_text(sqlite3* db, const char* sql, std::string& error) {
    statement st = first_row(db, sql, error);
    if (!st) return std::nullopt;
    return column_bytes(st, 0);
}

bool is_corruption(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

namespace {

// One row of sqlite_master: type, name, table, SQL text, and whether the
// text is NULL (SQLite's own automatic indexes).
using schema_entry = std::array<std::string, 5>;

constexpr char SELECT_SCHEMA[] =
    "SELECT type, name, tbl_name, sql, sql IS NULL FROM sqlite_master ORDER BY type, name, tbl_name";

// Every entry of db's schema; nothing when it cannot be read.
std::optional<std::vector<schema_entry>> schema_entries(sqlite3* db) {
    statement st = prepare(db, SELECT_SCHEMA);
    if (!st) return std::nullopt;
    std::vector<schema_entry> entries;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        schema_entry e;
        for (int i = 0; i < 5; ++i) e[static_cast<size_t>(i)] = column_bytes(st, i);
        entries.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) return std::nullopt;
    return entries;
}

}  // namespace

bool schema_is_ours(sqlite3* db, const char* schema_text) {
    db_open model = open_db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
    if (!model.db || exec(model.db.get(), schema_text) != SQLITE_OK) return false;
    const std::optional<std::vector<schema_entry>> ours = schema_entries(model.db.get());
    const std::optional<std::vector<schema_entry>> found = schema_entries(db);
    if (!ours || !found) return false;
    for (const schema_entry& e : *found)
        if (e[0] == "trigger") return false;  // a trigger could rewrite or delete rows as they are written
    return *ours == *found;
}

bool make_schema(sqlite3* db, const char* schema) {
    if (exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return false;
    std::string error;
    const std::optional<int64_t> version = query_int(db, "PRAGMA user_version", error);
    if (!version || (*version == 0 && exec(db, schema) != SQLITE_OK)) {
        exec(db, "ROLLBACK");
        return false;
    }
    return exec(db, "COMMIT") == SQLITE_OK;
}

std::string move_db_aside(const std::string& path) {
    // Never over a file moved aside earlier in the same second.
    const std::string base = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string aside = base;
    for (int n = 1; ::access(aside.c_str(), F_OK) == 0; ++n) aside = base + "-" + std::to_string(n);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string from = path + suffix;
        if (::rename(from.c_str(), (aside + suffix).c_str()) != 0 && errno != ENOENT) ::unlink(from.c_str());
    }
    return aside;
}
