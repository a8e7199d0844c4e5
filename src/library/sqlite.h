// A small owning wrapper over SQLite's C API: one RAII owner per handle,
// statements prepared from constant strings and bound by position. Nothing
// here glues SQL text together.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

struct db_closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using db_handle = std::unique_ptr<sqlite3, db_closer>;

struct statement_finalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using statement = std::unique_ptr<sqlite3_stmt, statement_finalizer>;

// The database at path, opened with flags (SQLITE_OPEN_*); the error text
// when it cannot be opened. Every connection is opened defensively, since
// anyone who can write the data folder can plant a file there: no writes to
// the schema by SQL, no function a schema names unless it is harmless
// (SQLITE_DBCONFIG_TRUSTED_SCHEMA off), no extension loading, and a bound on
// the work of one query (see query_step_limit).
struct db_open {
    db_handle db;
    std::string error;
};
db_open open_db(const std::string& path, int flags);

// A statement of sql (a constant); empty with the error in error when it
// cannot be prepared.
statement prepare(sqlite3* db, const char* sql);

// Marks the start of a query on this thread: the work bound counts from here.
// prepare, bind_all, exec and the query helpers call it.
void start_query();

// Virtual machine steps one query may take before SQLite interrupts it
// (SQLITE_INTERRUPT): far above what any query of ours needs on a library of
// a million charts, so only a runaway query (a planted recursive view) meets
// it. Tests lower it.
inline constexpr uint64_t DEFAULT_QUERY_STEP_LIMIT = uint64_t{1} << 30;
void set_query_step_limit(uint64_t steps);

// Binds the values from parameter 1 on. Strings bind as text, blobs (a
// std::string wrapped in as_blob) keep their bytes exactly.
struct as_blob {
    std::string_view bytes;
};
void bind_value(sqlite3_stmt* st, int i, int64_t v);
void bind_value(sqlite3_stmt* st, int i, int v);
void bind_value(sqlite3_stmt* st, int i, bool v);
void bind_value(sqlite3_stmt* st, int i, double v);
void bind_value(sqlite3_stmt* st, int i, std::string_view v);
void bind_value(sqlite3_stmt* st, int i, const std::string& v);
void bind_value(sqlite3_stmt* st, int i, const char* v);
void bind_value(sqlite3_stmt* st, int i, as_blob v);

template <class... T>
void bind_all(const statement& st, const T&... values) {
    sqlite3_reset(st.get());
    sqlite3_clear_bindings(st.get());
    start_query();
    int i = 0;
    (bind_value(st.get(), ++i, values), ...);
}

// Steps a statement that returns no rows; the SQLite result code (SQLITE_DONE
// on success). The statement is reset for the next use.
int step_done(const statement& st);

// Column readers for the current row.
int64_t column_int64(const statement& st, int i);
int column_int(const statement& st, int i);
double column_double(const statement& st, int i);
std::string column_bytes(const statement& st, int i);  // text or blob, as stored

// Runs one constant statement of no parameters (PRAGMA, BEGIN, COMMIT, the
// schema); the SQLite result code.
int exec(sqlite3* db, const char* sql);

// The single integer a constant query returns (PRAGMA user_version); nothing
// when it fails (SQLITE_NOTADB and the like), with the error in error.
std::optional<int64_t> query_int(sqlite3* db, const char* sql, std::string& error);

// The first text a constant query returns ("ok" from PRAGMA quick_check).
std::optional<std::string> query_text(sqlite3* db, const char* sql, std::string& error);

// Makes the tables of schema (a constant, which sets user_version) unless
// another process made them first: the version is read again inside the
// write transaction. False when the transaction fails.
bool make_schema(sqlite3* db, const char* schema);

// Moves a database file that cannot be used (and its log files) to a name of
// its own, path.corrupt-<time> (with -<n> after it when one such is there
// already), so that nothing a person might want to look
// at is lost; the name it now has.
std::string move_db_aside(const std::string& path);

// A read transaction while it lives: the reads in it see one state of the
// file, whatever other processes commit meanwhile.
struct read_snapshot {
    sqlite3* db;
    explicit read_snapshot(sqlite3* d) : db(d) { exec(db, "BEGIN"); }
    ~read_snapshot() { exec(db, "ROLLBACK"); }
    read_snapshot(const read_snapshot&) = delete;
    read_snapshot& operator=(const read_snapshot&) = delete;
};

// Whether a result code says the file itself is damaged (SQLite's corruption
// codes), as opposed to a disk that is full, a lock or an I/O error, which
// leave the file as sound as it was.
bool is_corruption(int rc);

// Whether db's schema is exactly the one schema_text makes: the same tables,
// indexes and views by name and by SQL text (compared with those of an
// in-memory database made from schema_text), and no trigger at all. A file
// with anything more, less or different is not ours, whatever its version says.
bool schema_is_ours(sqlite3* db, const char* schema_text);
