// The two databases' schemas and their versions, in one place. Opening reads
// PRAGMA user_version before any row: library.db of another version is made
// anew (it is only an index), scores.db of a newer one is refused.
#pragma once

// library.db: one row per chart file, keyed by the folder scanned and the
// path under it (both kept as the bytes of the names); files that could not
// be read are remembered apart, so a rescan does not read them again.
inline constexpr int LIBRARY_SCHEMA_VERSION = 1;
inline constexpr char LIBRARY_SCHEMA[] =
    "CREATE TABLE charts ("
    " root BLOB NOT NULL, path BLOB NOT NULL, folder BLOB NOT NULL,"
    " size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
    " sha256 TEXT NOT NULL, md5 TEXT NOT NULL,"
    " title TEXT NOT NULL, subtitle TEXT NOT NULL, artist TEXT NOT NULL, subartist TEXT NOT NULL,"
    " genre TEXT NOT NULL,"
    " playlevel INTEGER NOT NULL, difficulty INTEGER NOT NULL, rank INTEGER NOT NULL, total REAL NOT NULL,"
    " layout TEXT NOT NULL, preset TEXT NOT NULL, notes INTEGER NOT NULL,"
    " bpm_min REAL NOT NULL, bpm_max REAL NOT NULL, length_ms INTEGER NOT NULL,"
    " stagefile BLOB NOT NULL, banner BLOB NOT NULL, backbmp BLOB NOT NULL,"
    " has_ln INTEGER NOT NULL, has_mine INTEGER NOT NULL, has_random INTEGER NOT NULL,"
    " PRIMARY KEY (root, path));"
    "CREATE INDEX charts_by_sha256 ON charts (sha256);"
    "CREATE TABLE unreadable ("
    " root BLOB NOT NULL, path BLOB NOT NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
    " PRIMARY KEY (root, path));"
    "PRAGMA user_version = 1;";

// scores.db: one row per finished normal play, never rebuilt. The lamp of a
// play is stored with it; a chart's standing is the view over its plays.
inline constexpr int SCORES_SCHEMA_VERSION = 1;
inline constexpr char SCORES_SCHEMA[] =
    "CREATE TABLE plays ("
    " id INTEGER PRIMARY KEY,"
    " sha256 TEXT NOT NULL, played_at INTEGER NOT NULL,"
    " speed REAL NOT NULL, modifier INTEGER NOT NULL, preset TEXT NOT NULL, keyspec TEXT NOT NULL,"
    " cool INTEGER NOT NULL, great INTEGER NOT NULL, good INTEGER NOT NULL,"
    " bad INTEGER NOT NULL, miss INTEGER NOT NULL,"
    " maxcombo INTEGER NOT NULL, score INTEGER NOT NULL, maxscore INTEGER NOT NULL,"
    " cleared INTEGER NOT NULL, gauge INTEGER NOT NULL, judge_offset INTEGER NOT NULL,"
    " lamp INTEGER NOT NULL);"
    "CREATE INDEX plays_by_sha256 ON plays (sha256);"
    "CREATE VIEW chart_scores AS"
    " SELECT sha256, MAX(score) AS best_score, MAX(maxscore) AS max_score, MAX(lamp) AS lamp,"
    " COUNT(*) AS play_count, MAX(played_at) AS last_played"
    " FROM plays GROUP BY sha256;"
    "PRAGMA user_version = 1;";
static_assert(LIBRARY_SCHEMA_VERSION == 1 && SCORES_SCHEMA_VERSION == 1,
              "the schema texts set user_version themselves: change both together");
