// The player's remembered choices (the gauge, scroll settings per key layout,
// the song select's order and selection): prefs.db in the data folder, one
// text value per key. Not precious: a missing or damaged file gives the
// defaults, a damaged one moved aside with one warning. Owns prefs_db.
#pragma once

#include <optional>
#include <string>

#include "library/sqlite.h"

struct prefs_db_state {
    db_handle db;             // prefs.db, or null
    std::string path;         // its file, for messages
    bool tried = false;       // opened (or failed to) once this process
};
inline prefs_db_state prefs_db;  // written only by preferences.cpp

// The value remembered under key; nothing when it was never set or the file
// cannot be read. Opens prefs.db on first use.
std::optional<std::string> pref_get(const std::string& key);

// Remembers value under key; false (with one warning per process) when the
// data folder cannot be written.
bool pref_set(const std::string& key, const std::string& value);

// Closes prefs.db; the next pref_get or pref_set opens it again (tests point
// QUORVELLE_DATA_DIR elsewhere between cases).
void close_prefs();
