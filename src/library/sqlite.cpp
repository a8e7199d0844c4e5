// The SQLite wrapper: opening, preparing, binding and stepping, as SQLite's
// own documentation shows them.
#include "library/sqlite.h"

// SQLite can hand back a handle even when the open fails, so the handle gets its owner before rc
// is checked and is closed on both paths.
db_open open_db(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    db_open result{db_handle(raw), {}};
    if (rc != SQLITE_OK) {
        // raw is null when SQLite could not allocate the connection, which leaves only the text
        // for rc. The message belongs to the connection, so it is copied before the reset closes
        // it.
        result.error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        result.db.reset();
    }
    return result;
}

statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    // -1 reads sql up to its terminator; only the first statement in it is compiled.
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

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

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
