// tables.db in the data folder: every table added, with its source, its
// header, its levels in order, its entries and when it was fetched. Only a
// fetch can rebuild it, so it is kept like scores: a damaged file is moved
// aside with a warning, one of a newer version is refused. Owns tables_db.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/library.h"
#include "library/sqlite.h"
#include "tables/source.h"

namespace tables {

struct tables_db_state {
    db_handle db;       // tables.db, or null
    std::string path;   // its file, for messages
    std::string error;  // why it is not open
};
inline tables_db_state tables_db;  // written only by store.cpp

// One table as kept.
struct stored_table {
    int64_t id = 0;
    std::string name;
    std::string symbol;
    std::string source;          // where it was added from, fetched again by an update
    std::string header_address;
    std::string header_json;
    int64_t fetched_at = 0;      // seconds since the epoch
    int skipped = 0;             // entries of the data not kept
    std::vector<std::string> levels;   // in the table's order
    std::vector<table_entry> entries;  // in the data's order (read when asked for)
};

// Opens tables.db in folder, made when missing. A damaged one is moved to
// tables.db.corrupt-<time> with a warning and made anew; one of a newer
// version is left alone and DB_UNAVAILABLE returned (the reason in
// tables_db.error).
db_open_result open_tables_db(const std::string& folder);
void close_tables_db();

// Every table by name, with its levels, and with its entries when asked.
std::vector<stored_table> list_tables(bool with_entries);

// Keeps a new table; false with error when its name is already taken or the
// file cannot be written.
bool insert_table(const fetched_table& t, int64_t now, std::string& error);

// Replaces the kept copy of table id by t (its name is kept), in one
// transaction: on failure the old copy stays whole.
bool replace_table(int64_t id, const fetched_table& t, int64_t now, std::string& error);

// Forgets the table of that name; false with error when there is none.
bool delete_table(const std::string& name, std::string& error);

}  // namespace tables
