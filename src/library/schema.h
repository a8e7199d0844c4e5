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
// play is stored with it; a chart's standing in one key layout is the view
// over its plays. Version 2 adds the numbers of the genre's gauges (EX score,
// BP, the gauge chosen and its graph), the scroll settings of the play, and
// the recorded replays.
inline constexpr int SCORES_SCHEMA_VERSION = 2;
inline constexpr char SCORES_SCHEMA[] =
    "CREATE TABLE plays ("
    " id INTEGER PRIMARY KEY,"
    " sha256 TEXT NOT NULL, played_at INTEGER NOT NULL,"
    " speed REAL NOT NULL, modifier INTEGER NOT NULL, preset TEXT NOT NULL, keyspec TEXT NOT NULL,"
    " cool INTEGER NOT NULL, great INTEGER NOT NULL, good INTEGER NOT NULL,"
    " bad INTEGER NOT NULL, miss INTEGER NOT NULL,"
    " maxcombo INTEGER NOT NULL, score INTEGER NOT NULL, maxscore INTEGER NOT NULL,"
    " cleared INTEGER NOT NULL, gauge INTEGER NOT NULL, judge_offset INTEGER NOT NULL,"
    " lamp INTEGER NOT NULL,"
    " notes INTEGER NOT NULL, ex_score INTEGER NOT NULL, bp INTEGER NOT NULL,"
    " fast INTEGER NOT NULL, slow INTEGER NOT NULL, timing_mean REAL NOT NULL, timing_spread REAL NOT NULL,"
    " gauge_kind TEXT NOT NULL, gauge_value REAL NOT NULL, gauge_graph BLOB NOT NULL,"
    " duration_ms INTEGER NOT NULL, base_bpm TEXT NOT NULL,"
    " lane_cover INTEGER NOT NULL, lift INTEGER NOT NULL, hidden INTEGER NOT NULL);"
    "CREATE INDEX plays_by_sha256 ON plays (sha256);"
    "CREATE TABLE replays ("
    " play_id INTEGER PRIMARY KEY REFERENCES plays(id), version INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE VIEW chart_scores AS"
    " SELECT sha256, keyspec, MAX(score) AS best_score, MAX(maxscore) AS max_score, MAX(lamp) AS lamp,"
    " MAX(ex_score) AS best_ex_score, MAX(2 * notes) AS max_ex_score, MIN(bp) AS lowest_bp,"
    " COUNT(*) AS play_count, MAX(played_at) AS last_played"
    " FROM plays GROUP BY sha256, keyspec;"
    "PRAGMA user_version = 2;";

// Version 1 of scores.db, as the released program made it: kept to know the
// files it left behind and to test their upgrade.
inline constexpr char SCORES_SCHEMA_V1[] =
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

// The upgrade from version 1, in one transaction with the version-2 schema
// between its two halves: the old table is moved aside (its index and view
// go, as the new schema makes them again), then every row is copied with its
// lamp mapped onto the new ladder (CLEAR stays CLEAR, FULL COMBO stays FULL
// COMBO, PERFECT, which was every note COOL, is MAX), its EX score from its
// COOL and GREAT, its note count and BP from its grades (version 1 recorded
// only plays that reached the end), the classic gauge in %, no graph.
inline constexpr char SCORES_V1_SET_ASIDE[] =
    "DROP VIEW chart_scores;"
    "DROP INDEX plays_by_sha256;"
    "ALTER TABLE plays RENAME TO plays_v1;";
inline constexpr char SCORES_V1_COPY[] =
    "INSERT INTO plays (id, sha256, played_at, speed, modifier, preset, keyspec, cool, great, good, bad, miss,"
    " maxcombo, score, maxscore, cleared, gauge, judge_offset, lamp, notes, ex_score, bp, fast, slow,"
    " timing_mean, timing_spread, gauge_kind, gauge_value, gauge_graph, duration_ms, base_bpm, lane_cover,"
    " lift, hidden)"
    " SELECT id, sha256, played_at, speed, modifier, preset, keyspec, cool, great, good, bad, miss,"
    " maxcombo, score, maxscore, cleared, gauge, judge_offset,"
    " CASE lamp WHEN 2 THEN 4 WHEN 3 THEN 7 WHEN 4 THEN 9 ELSE lamp END,"
    " cool + great + good + bad + miss, 2 * cool + great, bad + miss, 0, 0,"
    " 0.0, 0.0, 'classic', MIN(MAX(gauge, 0), 512) * 100.0 / 512, X'', 0, '', 0, 0, 0"
    " FROM plays_v1 ORDER BY id;"
    "DROP TABLE plays_v1;";

static_assert(LIBRARY_SCHEMA_VERSION == 1 && SCORES_SCHEMA_VERSION == 2,
              "the schema texts set user_version themselves: change both together");
