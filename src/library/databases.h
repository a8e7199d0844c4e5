// The two open databases, owned by databases.cpp; the scan writes library.db
// through the handle, nobody else opens or closes them.
#pragma once

#include <string>

#include "library/sqlite.h"

struct library_db_state {
    db_handle library;        // library.db, or null
    db_handle scores;         // scores.db, or null
    std::string library_path; // their files, for messages
    std::string scores_path;
};
inline library_db_state library_db;  // written only by databases.cpp

// Milliseconds a statement waits for another process's lock before it fails.
inline constexpr int BUSY_TIMEOUT_MS = 10000;
