// The song library on plain files in a folder of the test's own: the schema
// and its version, the scan of a tree with every awkward kind of file, the
// index's numbers against the chart pipeline, the scores and lamps, the
// damaged databases, and processes killed while they write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/chart_pipeline.h"
#include "library/chart_info.h"
#include "library/databases.h"
#include "library/library.h"
#include "library/schema.h"
#include "shell/options.h"
#include "scratch_dir.h"

namespace {

////////////////////////////////////////////////////////////////////////////////
// Helpers

std::string read_all(const std::string& path) {
    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, the
    // same as an empty file, so two equal results do not by themselves prove that either file
    // exists.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file's content. The unnamed stream is destroyed at the end of the statement, so the
// bytes are flushed and the file closed before the caller goes on. A failed open or write is not
// reported.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder under the temporary folder, removed with the fixture; the
// data folder points into it.
struct library_fixture : testing::Test {
    // Must stay declared before dir: members are initialised in order of declaration, and dir
    // takes its value from scratch.
    scratch_dir scratch{"library"};
    std::string dir = scratch.str(), data, root;
    void SetUp() override {
        data = dir + "/data";
        root = dir + "/songs";
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        // Has to be set before a test opens the databases, which live in the folder this variable
        // names. The folder itself is not made here, so a test that plants a file in it beforehand
        // makes it first.
        setenv("QUORVELLE_DATA_DIR", data.c_str(), 1);
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the database files are closed by the
        // time the scratch folder goes. Some tests get here with nothing open.
        close_databases();
    }
    // Goes through the shell, with the path in single quotes: spaces and bytes that are not UTF-8
    // pass unchanged, but a single quote in the name would end the quoting. The exit status is not
    // looked at.
    void mkdirs(const std::string& rel) { std::system(("mkdir -p '" + root + "/" + rel + "'").c_str()); }
    // The folder in rel must exist already, from mkdirs, because opening a stream makes the file
    // but not its parents.
    void put(const std::string& rel, const std::string& bytes) { write_file(root + "/" + rel, bytes); }
    // A failed ASSERT here returns from this helper, not from the test: the test is marked failed
    // but its next lines still run.
    void open_both() { ASSERT_EQ(open_databases(), DB_OPENED); }
    // Keyed by the path below the root, so it suits tests that scan a single root; the same path
    // under two roots would leave one entry. The key is copied out of the row before the row is
    // moved.
    std::map<std::string, chart_row> rows_by_path() {
        std::map<std::string, chart_row> m;
        for (chart_row& r : list_charts()) m[r.path] = std::move(r);
        return m;
    }
};

// A failed query gives -1, which no count or version expected here equals, so an SQL error cannot
// pass for an empty table.
int64_t query(sqlite3* db, const char* sql) {
    std::string error;
    return query_int(db, sql, error).value_or(-1);
}

// Three notes: one in channel 11 and two in channel 12. Tests that append an object line count on
// from three, and those that append another #TITLE do it to get different bytes, hence a different
// hash.
const std::string SIMPLE = "#TITLE Simple\n#ARTIST Someone\n#BPM 120\n#00111:01\n#00112:0101\n";

// A play with 10 COOLs whose other counts choose the lamp: cleared with great and bad both 0 it is
// MAX, with a GREAT it is PERFECT, with a BAD it is CLEAR, and not cleared it is FAILED. The key
// layout stays at its default, which score_of finds under "".
play_record a_play(const std::string& sha, int64_t at, int score, int great, int bad, bool cleared) {
    play_record r;
    r.sha256 = sha;
    r.played_at = at;
    r.cool = 10;
    r.great = great;
    r.bad = bad;
    r.score = score;
    r.maxscore = 5000;
    r.cleared = cleared;
    r.gauge = cleared ? 300 : 100;
    // The sum leaves no note unjudged, without which a cleared play could not rise above CLEAR.
    // With great 2 and bad 1 it is 10 + 2 + 1 = 13.
    r.notes = r.cool + great + bad;
    return r;
}

////////////////////////////////////////////////////////////////////////////////
// Schema

TEST_F(library_fixture, MakesBothDatabasesWithTheirVersionInAPrivateFolder) {
    open_both();
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: the owner alone may enter. SetUp
    // did not make this folder, so the mode comes from open_databases.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(query(library_db.library.get(), "PRAGMA user_version"), LIBRARY_SCHEMA_VERSION);
    EXPECT_EQ(query(library_db.scores.get(), "PRAGMA user_version"), SCORES_SCHEMA_VERSION);
    std::string error;
    EXPECT_EQ(query_text(library_db.library.get(), "PRAGMA journal_mode", error).value_or(""), "wal");
    EXPECT_EQ(query_text(library_db.scores.get(), "PRAGMA journal_mode", error).value_or(""), "wal");
    EXPECT_EQ(query(library_db.library.get(), "SELECT count(*) FROM charts"), 0);
    EXPECT_EQ(query(library_db.scores.get(), "SELECT count(*) FROM chart_scores"), 0);
}

// Takes the candidates in order of precedence. In the table nullptr means the variable is removed,
// while "" sets it to an empty value; both must fall through to the next candidate.
TEST_F(library_fixture, DataFolderFollowsTheEnvironment) {
    struct env_case {
        const char* what;
        const char* data_dir;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const env_case cases[] = {
        {"own variable first", "/d", "/x", "/h", "/d"},
        {"then XDG", nullptr, "/x", "/h", "/x/quorvelle"},
        {"then home", nullptr, nullptr, "/h", "/h/.local/share/quorvelle"},
        {"empty counts as unset", "", "", "/h", "/h/.local/share/quorvelle"},
    };
    // Copied into a string at once, since the pointer getenv returns may not outlive the setenv
    // calls in the loop.
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const env_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
        set("QUORVELLE_DATA_DIR", c.data_dir);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        // "none" stands for no folder found and matches no expected path, so a missing result
        // fails the case.
        EXPECT_EQ(data_folder_path().value_or("none"), c.expected);
    }
    setenv("HOME", saved_home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    // The process environment outlives the loop, so the fixture's own folder is put back in place
    // of the last case's.
    setenv("QUORVELLE_DATA_DIR", data.c_str(), 1);
}

// Marks a filled library with a version the program does not know, then opens it again. The empty
// chart list shows that the content was dropped and not just the version number rewritten; a scan
// can fill the index again.
TEST_F(library_fixture, LibraryOfAnotherVersionIsMadeAnew) {
    open_both();
    put("a.bms", SIMPLE);
    scan_library(root, {});
    ASSERT_EQ(list_charts().size(), 1u);
    exec(library_db.library.get(), "PRAGMA user_version = 99");
    close_databases();
    open_both();
    EXPECT_EQ(query(library_db.library.get(), "PRAGMA user_version"), LIBRARY_SCHEMA_VERSION);
    EXPECT_TRUE(list_charts().empty());
}

TEST_F(library_fixture, DamagedLibraryIsMovedAsideAndMadeAnew) {
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    // Two 4096-byte blocks of one repeated letter, without the header that starts an SQLite file,
    // so the file cannot be taken for a database of any version.
    const std::string garbage(8192, '\x5a');
    write_file(data + "/library.db", garbage);
    testing::internal::CaptureStderr();
    ASSERT_EQ(open_library_db(data), DB_OPENED);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("*** Warning: The song library " + data + "/library.db is damaged"), std::string::npos) << err;
    EXPECT_EQ(query(library_db.library.get(), "PRAGMA user_version"), LIBRARY_SCHEMA_VERSION);
    bool found_aside = false;
    for (int i = 0; i < 3 && !found_aside; ++i) {
        // The rest of the name after "corrupt-" is not fixed, so the shell matches it with a glob;
        // ls exits with 0 when a file matches.
        found_aside = std::system(("ls '" + data + "'/library.db.corrupt-* >/dev/null 2>&1").c_str()) == 0;
    }
    EXPECT_TRUE(found_aside);
}

// Scores are never rebuilt: a file SQLite cannot vouch for, or one a newer
// program wrote, stops the program naming the file, and stays byte for byte.
TEST_F(library_fixture, DamagedOrNewerScoresAreFatalAndNeverWritten) {
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    const std::string path = data + "/scores.db";
    {
        db_open o = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(o.db);
        // Version 7 is above the version 2 that the upgrade test expects of a current file. The
        // enclosing block closes the connection before the bytes are read for comparison.
        exec(o.db.get(), "CREATE TABLE plays (x); INSERT INTO plays VALUES (1); PRAGMA user_version = 7");
    }
    const std::string newer = read_all(path);
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, while
    // changes to the file would still show in the comparison below. The message is a regular
    // expression, hence the escaped parentheses.
    EXPECT_EXIT(open_scores_db(data), testing::ExitedWithCode(1),
                "The score database " + path + " is of a newer version \\(7\\)");
    EXPECT_EQ(read_all(path), newer);

    std::string damaged = newer;
    // Changes bytes 100, 107, 114 and so on; XOR with a value other than zero alters each byte it
    // touches. The first 100 bytes, SQLite's file header, stay whole, so the file still claims
    // version 7. The message expected is nevertheless the one about damage, so that has to be
    // found before the version is judged.
    for (size_t i = 100; i < damaged.size(); i += 7) damaged[i] = static_cast<char>(damaged[i] ^ 0xa5);
    write_file(path, damaged);
    EXPECT_EXIT(open_scores_db(data), testing::ExitedWithCode(1), "The score database " + path + " is damaged");
    EXPECT_EQ(read_all(path), damaged);

    write_file(path, std::string(4096, 'x'));
    EXPECT_EXIT(open_scores_db(data), testing::ExitedWithCode(1), "The score database " + path + " is damaged");
    EXPECT_EQ(read_all(path), std::string(4096, 'x'));
}

////////////////////////////////////////////////////////////////////////////////
// The upgrade from version 1

// A version-1 scores.db as the released program left it: made from the
// version-1 schema text, with plays of every lamp.
constexpr char INSERT_V1_PLAY[] =
    "INSERT INTO plays (sha256, played_at, speed, modifier, preset, keyspec, cool, great, good, bad, miss,"
    " maxcombo, score, maxscore, cleared, gauge, judge_offset, lamp)"
    " VALUES (?, ?, 1.5, 2, '7', '16s 11a', ?, ?, ?, ?, ?, 40, ?, 90000, ?, ?, -12, ?)";

// Builds the file in one transaction. Play i gets id i + 1 and lamp 1 + i % 4, so the lamp can be
// told from id % 4 later: ids 1, 2, 3 and 4 hold lamps 1, 2, 3 and 4, and id 5 starts again at 1.
void make_v1_scores(const std::string& path, int plays) {
    db_open o = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(o.db);
    ASSERT_EQ(exec(o.db.get(), SCORES_SCHEMA_V1), SQLITE_OK);
    statement st = prepare(o.db.get(), INSERT_V1_PLAY);
    ASSERT_EQ(exec(o.db.get(), "BEGIN"), SQLITE_OK);
    for (int i = 0; i < plays; ++i) {
        const int lamp = 1 + i % 4;  // FAILED, CLEAR, FULL COMBO, PERFECT
        // The counts follow the lamp: from 3 up there is no GOOD, BAD or MISS, and at 4 no GREAT
        // either. Play 1 has lamp 2 with 31 COOL, 1 GREAT, 2 GOOD, 1 BAD and 3 MISS; play 3 has
        // lamp 4 with 33 COOL and nothing else.
        bind_all(st, "sha" + std::to_string(i % 7), int64_t{1000 + i}, 30 + i, lamp == 4 ? 0 : i % 5,
                 lamp >= 3 ? 0 : 2, lamp >= 3 ? 0 : 1, lamp >= 3 ? 0 : 3, 1000 * i, lamp > 1, 100 + i, lamp);
        ASSERT_EQ(step_done(st), SQLITE_DONE);
    }
    ASSERT_EQ(exec(o.db.get(), "COMMIT"), SQLITE_OK);
}

// Every table, index and view by name with its SQL, as SQLite keeps them.
std::string schema_of(sqlite3* db) {
    // Sorted by name, so two databases compare equal even if their tables and indexes were made in
    // a different order.
    statement st = prepare(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    std::string text;
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        text += column_bytes(st, 0) + " " + column_bytes(st, 1) + ": " + column_bytes(st, 2) + "\n";
    return text;
}

TEST_F(library_fixture, VersionOneScoresAreUpgradedInPlaceKeepingEveryPlay) {
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    const std::string path = data + "/scores.db";
    make_v1_scores(path, 200);
    // Taken before the upgrade opens the file, as the backup must equal the file as it was, byte
    // for byte.
    const std::string old_bytes = read_all(path);
    ASSERT_EQ(open_scores_db(data), DB_OPENED);
    EXPECT_EQ(read_all(path + ".v1-backup"), old_bytes);
    sqlite3* db = library_db.scores.get();
    EXPECT_EQ(query(db, "PRAGMA user_version"), 2);
    EXPECT_EQ(query(db, "SELECT count(*) FROM plays"), 200);
    // Every version-1 value kept: the rows against the backup's, column by column.
    db_open old = open_db(path + ".v1-backup", SQLITE_OPEN_READONLY);
    ASSERT_TRUE(old.db);
    constexpr char V1_COLUMNS[] =
        "SELECT id, sha256, played_at, speed, modifier, preset, keyspec, cool, great, good, bad, miss,"
        " maxcombo, score, maxscore, cleared, gauge, judge_offset FROM plays ORDER BY id";
    // Both statements sort by id and are stepped together, so row n of the backup meets row n of
    // the upgraded table. The lamp is left out of the 18 columns because the upgrade renumbers it.
    statement a = prepare(old.db.get(), V1_COLUMNS), b = prepare(db, V1_COLUMNS);
    int rows = 0;
    while (sqlite3_step(a.get()) == SQLITE_ROW) {
        ASSERT_EQ(sqlite3_step(b.get()), SQLITE_ROW);
        for (int i = 0; i < 18; ++i) EXPECT_EQ(column_bytes(a, i), column_bytes(b, i)) << "row " << rows << " column " << i;
        ++rows;
    }
    EXPECT_EQ(rows, 200);
    // Lamps on the new ladder, the EX score and BP from the grades.
    EXPECT_EQ(query(db, "SELECT count(*) FROM plays WHERE id % 4 = 1 AND lamp = 1"), 50);  // FAILED
    // The new lamp follows the old one and not the counts: 1 stays 1, 2 becomes 4, 3 becomes 7 and
    // 4 becomes 9. Play 10 has lamp 3 and nothing but COOLs, yet it is expected at 7, not 9.
    EXPECT_EQ(query(db, "SELECT count(*) FROM plays WHERE id % 4 = 2 AND lamp = 4"), 50);  // CLEAR
    EXPECT_EQ(query(db, "SELECT count(*) FROM plays WHERE id % 4 = 3 AND lamp = 7"), 50);  // FULL COMBO
    EXPECT_EQ(query(db, "SELECT count(*) FROM plays WHERE id % 4 = 0 AND lamp = 9"), 50);  // PERFECT becomes MAX
    // For play 1, with counts 31, 1, 2, 1 and 3, this means an EX score of 2 * 31 + 1 = 63, a BP
    // of 1 + 3 = 4 and 38 notes.
    EXPECT_EQ(query(db, "SELECT count(*) FROM plays WHERE ex_score = 2 * cool + great AND bp = bad + miss"
                        " AND notes = cool + great + good + bad + miss AND gauge_kind = 'classic'"), 200);
    // The file is what a fresh version 2 is, so later checks know it.
    db_open fresh = open_db(":memory:", SQLITE_OPEN_READWRITE);
    ASSERT_EQ(exec(fresh.db.get(), SCORES_SCHEMA), SQLITE_OK);
    // Compares the SQL text itself, so a column added in another place or a table left under a
    // temporary name would show here even if the data were right.
    EXPECT_EQ(schema_of(db), schema_of(fresh.db.get()));
    // And it reads and writes as one.
    const chart_score s = score_of("sha3", "16s 11a");
    // Plays 3, 10, 17 and so on up to 199 carry this hash, 29 in all. Play 3 has the old lamp 4,
    // which makes MAX the best of them.
    EXPECT_EQ(s.play_count, 29);
    EXPECT_EQ(s.lamp, LAMP_MAX);
    ASSERT_TRUE(record_play(a_play("sha3", 5000, 1, 0, 0, true)));
    EXPECT_EQ(plays_of("sha3").size(), 30u);
    close_databases();
    ASSERT_EQ(open_scores_db(data), DB_OPENED);  // once only
    // A second upgrade would have copied the version 2 file over the backup; equal bytes show that
    // the first backup still stands.
    EXPECT_EQ(read_all(path + ".v1-backup"), old_bytes);
}

// The upgrade stopped midway (the file may not grow: the disk is full) ends
// the program with a message, and the file is byte for byte what it was; a
// later start upgrades it.
TEST_F(library_fixture, FailedUpgradeLeavesTheVersionOneFileUntouched) {
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    const std::string path = data + "/scores.db";
    make_v1_scores(path, 400);
    const std::string old_bytes = read_all(path);
    const auto open_on_a_full_disk = [&] {
        // By default this signal kills a process that writes past its file size limit. Ignored, it
        // lets the write fail with an error instead, which the upgrade then has to handle and
        // report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both the file's present size: what is there can be read and a
        // copy of the same size still fits, but no file may grow beyond it.
        const rlimit limit{old_bytes.size(), old_bytes.size()};
        setrlimit(RLIMIT_FSIZE, &limit);
        open_scores_db(data);
    };
    // The limit and the ignored signal are set inside the child process that EXPECT_EXIT starts,
    // so the later open in this process can grow the file and finish the upgrade.
    EXPECT_EXIT(open_on_a_full_disk(), testing::ExitedWithCode(1), "Couldn't upgrade the score database " + path + " from version 1: .*left as it was");
    EXPECT_EQ(read_all(path), old_bytes);
    ASSERT_EQ(open_scores_db(data), DB_OPENED);
    EXPECT_EQ(query(library_db.scores.get(), "SELECT count(*) FROM plays"), 400);
    EXPECT_EQ(read_all(path + ".v1-backup"), old_bytes);
}

// Puts the data folder below a plain file, where no folder can be made whatever the user's rights,
// so the test holds for root too. Opening must report that it failed without ending the program,
// and a play offered afterwards must be refused.
TEST_F(library_fixture, UnwritableDataFolderWarnsAndRecordsNothing) {
    write_file(dir + "/plain-file", "x");
    setenv("QUORVELLE_DATA_DIR", (dir + "/plain-file/data").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_databases(), DB_UNAVAILABLE);
    const std::string err = testing::internal::GetCapturedStderr();
    // One line break means one warning, although two databases could not be opened.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(record_play(a_play("00", 1, 1, 0, 0, true)));
}

////////////////////////////////////////////////////////////////////////////////
// Scanning

// "Title" in Shift-JIS (CP932) bytes: タイトル.
const std::string SJIS_TITLE = "\x83\x5e\x83\x43\x83\x67\x83\x8b";
// The same title in UTF-8. The index holds titles converted to this form, while paths and folders
// keep the bytes the file system gave.
const std::string UTF8_TITLE = "\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88\xe3\x83\xab";

// Covers nested folders, extensions in either case, a name that is not UTF-8, a link back up the
// tree, a file that is no chart and a folder that cannot be entered. It then scans again, first
// with nothing changed and then after an edit, a deletion and a rename.
TEST_F(library_fixture, ScansAnAwkwardTreeAndRescansOnlyWhatChanged) {
    open_both();
    mkdirs("pack/song1");
    mkdirs("pack/deep/er/song2");
    mkdirs(SJIS_TITLE);  // a folder named in CP932: not UTF-8
    mkdirs("locked");
    put("pack/song1/normal.bms", "#TITLE " + SJIS_TITLE + "\n#ARTIST a\n#BPM 150\n#00111:01\n");
    put("pack/song1/HYPER.BME", SIMPLE);
    put("pack/deep/er/song2/nine.PMS", "#TITLE Nine\n#BPM 120\n#00111:01\n#00122:01\n");
    put(SJIS_TITLE + "/" + SJIS_TITLE + ".bml", SIMPLE + "#00211:02\n");
    // The length 11 is given because the text starts with a zero byte, which would otherwise end
    // the string at once. The file is named like a chart, so it counts as found, and as unreadable
    // rather than added.
    put("pack/song1/garbage.bms", std::string("\x00\xff\x13\x37garbage", 11) + std::string(3000, '\x7f'));
    // Holds a valid chart but lacks a chart's extension, so it must not even count as found.
    put("pack/song1/readme.txt", SIMPLE);
    put("locked/hidden.bms", SIMPLE);
    // Resolved from pack/song1, "../.." is the root itself, so a scan that followed the link
    // without noticing where it leads would go round for ever.
    ASSERT_EQ(::symlink("../..", (root + "/pack/song1/loop").c_str()), 0);
    ::chmod((root + "/locked").c_str(), 0);
    // Mode 0 does not keep root out, so for root the chart in the locked folder is found and added
    // as well, and both counts are one higher.
    const bool root_user = ::geteuid() == 0;  // reads every folder

    scan_summary s = scan_library(root, {});
    // Four good charts and the garbage one; the text file is not counted, nor is the chart in the
    // locked folder unless root runs the test.
    EXPECT_EQ(s.found, root_user ? 6 : 5);
    EXPECT_EQ(s.added, root_user ? 5 : 4);
    EXPECT_EQ(s.unreadable, 1);
    auto rows = rows_by_path();
    ASSERT_EQ(rows.count("pack/song1/normal.bms"), 1u);
    EXPECT_EQ(rows["pack/song1/normal.bms"].title, UTF8_TITLE);
    EXPECT_EQ(rows["pack/song1/normal.bms"].folder, "pack/song1");
    EXPECT_EQ(rows["pack/deep/er/song2/nine.PMS"].layout, "9KEY");
    const std::string odd = SJIS_TITLE + "/" + SJIS_TITLE + ".bml";
    ASSERT_EQ(rows.count(odd), 1u) << "the name is kept as its bytes";
    EXPECT_EQ(rows[odd].folder, SJIS_TITLE);
    EXPECT_EQ(rows.count("pack/song1/garbage.bms"), 0u);
    for (const auto& [path, r] : rows) EXPECT_EQ(r.path.find("loop/"), std::string::npos) << path;

    s = scan_library(root, {});
    EXPECT_EQ(s.added + s.changed + s.removed, 0);
    // An unreadable file counts again in a rescan, even though nothing was added or changed.
    EXPECT_EQ(s.unreadable, 1);

    // Changed in place, removed, and a song folder moved with its scores.
    const std::string moved_sha = rows["pack/song1/HYPER.BME"].sha256;
    ASSERT_EQ(record_play(a_play(moved_sha, 100, 1234, 0, 0, true)), true);
    put("pack/deep/er/song2/nine.PMS", "#TITLE Nine\n#BPM 120\n#00111:01\n#00122:01\n#00123:01\n");
    ::unlink((root + "/" + odd).c_str());
    ASSERT_EQ(::rename((root + "/pack/song1").c_str(), (root + "/pack/renamed").c_str()), 0);
    s = scan_library(root, {});
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(s.removed, 3);  // the removed one and the two that moved
    // normal.bms and HYPER.BME under their new folder. A row belongs to a path, so a rename is a
    // removal and an addition, and the garbage file moved along with them never had a row to
    // remove.
    EXPECT_EQ(s.added, 2);
    rows = rows_by_path();
    EXPECT_EQ(rows["pack/deep/er/song2/nine.PMS"].notes, 3);
    ASSERT_EQ(rows.count("pack/renamed/HYPER.BME"), 1u);
    // The score was recorded under the hash before the folder was renamed, and it is found again
    // because the bytes are the same.
    EXPECT_EQ(score_of(rows["pack/renamed/HYPER.BME"].sha256, "").best_score, 1234);
}

// A chart edited after the scan is read again on its own: the index then
// holds its new hash (the one a play records under).
TEST_F(library_fixture, ReindexingOneChartTakesItsNewBytes) {
    mkdirs("song");
    put("song/a.bms", SIMPLE);
    put("song/b.bms", SIMPLE + "#TITLE Other\n");
    open_both();
    scan_library(root, {});
    // The root as the index spells it, which reindex_chart needs to find the chart's row.
    const std::string real = list_charts().at(0).root;
    put("song/a.bms", SIMPLE + "#00113:01\n");
    const std::optional<file_hashes> edited = hash_file(root + "/song/a.bms");
    ASSERT_TRUE(edited);
    const std::optional<chart_row> row = reindex_chart(real, "song/a.bms");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->sha256, edited->sha256);
    EXPECT_EQ(row->folder, "song");
    // The three notes of SIMPLE and the one added in channel 13.
    EXPECT_EQ(row->notes, 4);
    std::map<std::string, chart_row> rows = rows_by_path();
    EXPECT_EQ(rows["song/a.bms"].sha256, edited->sha256);
    EXPECT_EQ(rows["song/a.bms"].notes, 4);
    // The edited chart's row was replaced: a second row for the same path would have made three.
    EXPECT_EQ(rows.size(), 2u);
    put("song/a.bms", "not a chart");
    // A file that no longer reads as a chart gives no row and also loses the one it had, as the
    // next check shows. A path with no file behind it gives no row either.
    EXPECT_FALSE(reindex_chart(real, "song/a.bms"));
    EXPECT_EQ(rows_by_path().count("song/a.bms"), 0u);
    EXPECT_FALSE(reindex_chart(real, "song/gone.bms"));
}

TEST_F(library_fixture, ProgressCountsUpToTheTotal) {
    open_both();
    for (int i = 0; i < 40; ++i) put("c" + std::to_string(i) + ".bms", SIMPLE + "#TITLE " + std::to_string(i) + "\n");
    size_t last = 0, total = 0;
    bool increasing = true;
    scan_library(root, [&](const scan_progress& p) {
        // Strictly increasing from 0: the first report must be at least 1 and none may repeat or
        // go back. Reports may skip numbers, but the last has to be 40 of 40.
        increasing = increasing && p.count > last;
        last = p.count;
        total = p.total;
    });
    EXPECT_TRUE(increasing);
    EXPECT_EQ(last, 40u);
    EXPECT_EQ(total, 40u);
}

// The index's numbers are those of play's own pipeline on the same file.
TEST_F(library_fixture, NumbersAgreeWithTheChartPipeline) {
    open_both();
    const std::string fixtures = QUORVELLE_FIXTURES "/charts";
    std::system(("cp '" + fixtures + "'/*.bm* '" + fixtures + "'/*.pms '" + root + "'/ 2>/dev/null").c_str());
    std::system(("cp '" QUORVELLE_FIXTURES "/../../demo/quorvelle-demo.bme' '" + root + "'/").c_str());
    // Starts at 100 BPM, and channel 08 calls up the two numbered tempos, 300 and then 50, so the
    // range must come out as 50 to 300. The D2 channel holds the mines.
    put("mines_and_tempo.bme",
        "#BPM 100\n#BPM01 300\n#BPM02 50\n#STOP01 96\n#00108:0102\n#00109:01\n#00111:01010101\n#001D2:0101\n"
        "#00251:01000001\n#00319:01\n");
    scan_library(root, {});
    const auto rows = rows_by_path();
    ASSERT_GE(rows.size(), 6u);
    for (const auto& [path, row] : rows) {
        SCOPED_TRACE(path);
        chart_pipeline_options options;
        options.bmspath = path.c_str();
        // Charts with random branches must take the same ones here as in the scan, or their notes
        // and length would differ.
        options.seed = LIBRARY_RANDOM_SEED;
        options.sound_ms = 0.0;
        const std::string text = read_all(root + "/" + path);
        // Leaves its results in the globals read below, so they are valid until
        // reset_chart_pipeline clears them at the end of the pass.
        run_chart_pipeline(text, options);
        EXPECT_EQ(row.notes, stats.nnotes);
        EXPECT_EQ(row.length_ms, timeline.duration);
        EXPECT_EQ(row.layout, std::to_string(keyspec.nkeys) + "KEY");
        EXPECT_EQ(row.preset, keyspec.preset.value_or(""));
        EXPECT_EQ(row.has_ln, stats.haslongnote != 0);
        EXPECT_EQ(row.playlevel, chart.value[V_PLAYLEVEL]);
        EXPECT_EQ(row.rank, chart.value[V_RANK]);
        // The index holds the range over the whole chart, so the initial tempo need only lie
        // within it; the exact ends are checked on the chart written above.
        EXPECT_LE(row.bpm_min, chart.initbpm);
        EXPECT_GE(row.bpm_max, chart.initbpm);
        EXPECT_EQ(row.sha256.size(), 64u);
        EXPECT_EQ(row.md5.size(), 32u);
        reset_chart_pipeline();
    }
    const chart_row& m = rows.at("mines_and_tempo.bme");
    EXPECT_TRUE(m.has_mine);
    EXPECT_DOUBLE_EQ(m.bpm_min, 50.0);
    EXPECT_DOUBLE_EQ(m.bpm_max, 300.0);
    EXPECT_EQ(m.layout, "7KEY");
    EXPECT_TRUE(rows.at("random.bms").has_random);
    EXPECT_EQ(rows.at("slices.bmson").title, "Slices");
    EXPECT_FALSE(rows.at("simple.bms").has_random);
}

TEST(chart_info, ExtraHeadersAndHashes) {
    const std::string text =
        "#TITLE T\n#SUBTITLE [ANOTHER]\n#SUBARTIST obj: x\n#GENRE G\n#DIFFICULTY 4\n#TOTAL 312.5\n"
        "#BANNER banner.png\n#BACKBMP back.bmp\n#STAGEFILE stage.png\n#PLAYLEVEL 12\n#RANK 3\n#00111:01\n";
    const std::optional<chart_row> r = read_chart_info(text, "x.bms");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->subtitle, "[ANOTHER]");
    EXPECT_EQ(r->subartist, "obj: x");
    EXPECT_EQ(r->difficulty, 4);
    EXPECT_DOUBLE_EQ(r->total, 312.5);
    EXPECT_EQ(r->banner, "banner.png");
    EXPECT_EQ(r->backbmp, "back.bmp");
    EXPECT_EQ(r->stagefile, "stage.png");
    EXPECT_EQ(r->playlevel, 12);
    EXPECT_EQ(r->rank, 3);
    EXPECT_FALSE(read_chart_info("", "x.bms"));
    // Headers alone do not make a chart: without any object there is nothing to index.
    EXPECT_FALSE(read_chart_info("just text\n#TITLE no objects\n", "x.bms"));
    // Known digests of "abc".
    const file_hashes h = [] {
        // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
        // X's.
        char t[] = "/tmp/quorvelle-hash-XXXXXX";
        const int fd = mkstemp(t);
        // EXPECT and not ASSERT: ASSERT returns without a value, which a lambda returning
        // file_hashes does not allow.
        EXPECT_EQ(::write(fd, "abc", 3), 3);
        ::close(fd);
        file_hashes got = hash_file(t).value_or(file_hashes{});
        ::unlink(t);
        return got;
    }();
    EXPECT_EQ(h.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(h.md5, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(scan_option, TakesTheFolderNextOrAfterTheEqualsSign) {
    struct option_case {
        const char* what;
        std::vector<const char*> args;
        const char* root;
        const char* chart;
    };
    const option_case cases[] = {
        {"next argument", {"--scan", "songs"}, "songs", nullptr},
        {"after =", {"--scan=my songs", "x.bms"}, "my songs", "x.bms"},
        {"empty after =", {"-w", "--scan="}, "", nullptr},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The options are parsed into a global, so what one case set must be cleared before the
        // next.
        settings = {};
        std::vector<char*> argv = {const_cast<char*>("quorvelle")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        parse_options(static_cast<int>(argv.size()), argv.data());
        // "unset" tells a missing option from an empty folder: "--scan=" has to give a root that
        // is present and empty.
        EXPECT_EQ(settings.scan_root.value_or("unset"), c.root);
        EXPECT_EQ(settings.bmspath.value_or(""), c.chart ? c.chart : "");
    }
    char* alone[] = {const_cast<char*>("quorvelle"), const_cast<char*>("--scan")};
    EXPECT_EXIT(parse_options(2, alone), testing::ExitedWithCode(1), "^No argument to the option --scan\n$");
    char* longer[] = {const_cast<char*>("quorvelle"), const_cast<char*>("--scanner")};
    // The option must match as a whole: a longer word that merely begins with --scan is refused by
    // its own name.
    EXPECT_EXIT(parse_options(2, longer), testing::ExitedWithCode(1), "^Invalid option: --scanner\n$");
    settings = {};
}

////////////////////////////////////////////////////////////////////////////////
// Scores and lamps

// A lamp above CLEAR says every note was judged: counts that fall short of
// the chart's notes (a note neither hit nor swept) keep a play at CLEAR, and
// a chart without notes earns no lamp at all.
TEST(lamps, OnePlaysLamp) {
    struct lamp_case {
        const char* what;
        int cool, great, good, bad, miss, notes;
        bool cleared;
        clear_lamp expected;
    };
    // The counts are added up against notes: 3 COOL and 1 GOOD make 4 of 5, so that play stays at
    // CLEAR, while 4 and 1 reach 5 and earn the full combo. A play not cleared is FAILED whatever
    // its counts.
    const lamp_case cases[] = {
        {"every note COOL", 5, 0, 0, 0, 0, 5, true, LAMP_MAX},
        {"COOLs, one note never judged", 4, 0, 0, 0, 0, 5, true, LAMP_CLEAR},
        {"no judgement at all", 0, 0, 0, 0, 0, 1, true, LAMP_CLEAR},
        {"a GREAT", 4, 1, 0, 0, 0, 5, true, LAMP_PERFECT},
        {"a GOOD", 4, 0, 1, 0, 0, 5, true, LAMP_FULL_COMBO},
        {"a GOOD, one never judged", 3, 0, 1, 0, 0, 5, true, LAMP_CLEAR},
        {"a BAD", 4, 0, 0, 1, 0, 5, true, LAMP_CLEAR},
        {"a MISS", 4, 0, 0, 0, 1, 5, true, LAMP_CLEAR},
        {"failed", 0, 0, 0, 0, 9, 9, false, LAMP_FAILED},
        {"failed without a miss", 5, 0, 0, 0, 0, 5, false, LAMP_FAILED},
        {"a chart without notes", 0, 0, 0, 0, 0, 0, true, LAMP_NO_PLAY},
    };
    for (const lamp_case& c : cases) {
        SCOPED_TRACE(c.what);
        play_record r;
        r.cool = c.cool;
        r.great = c.great;
        r.good = c.good;
        r.bad = c.bad;
        r.miss = c.miss;
        r.notes = c.notes;
        r.cleared = c.cleared;
        EXPECT_EQ(lamp_of(r), c.expected);
    }
}

// Every number of a play is kept and read back; a chart's best EX score and
// its lowest BP are each the best of their own, from different plays.
TEST_F(library_fixture, EveryNumberOfAPlayIsKeptAndBestExAndLowestBpApart) {
    open_both();
    play_record a = a_play("ee", 100, 3000, 2, 1, true);
    // Set by hand to values the counts would not give: 10 COOL and 2 GREAT would make an EX score
    // of 22, not 18, and the single BAD a BP of 1, not 6. Reading them back thus shows that they
    // were stored and not worked out again.
    a.ex_score = 18, a.bp = 6, a.fast = 3, a.slow = 4, a.timing_mean_ms = -2.5, a.timing_spread_ms = 7.25;
    a.gauge_chosen = GAUGE_HARD, a.gauge_value = 61.3, a.gauge_graph = {100.0, 99.5, 61.3};
    a.duration_ms = 520, a.base_bpm = "main", a.lane_cover = 250, a.lift = 10, a.hidden = 5;
    play_record b = a_play("ee", 200, 1000, 0, 0, false);
    // Worse in EX score but better in BP than the first play, and failed as well: a failed play
    // still counts for the lowest BP.
    b.ex_score = 12, b.bp = 2;
    ASSERT_TRUE(record_play(a));
    ASSERT_TRUE(record_play(b));
    const std::vector<play_record> plays = plays_of("ee");
    ASSERT_EQ(plays.size(), 2u);
    const play_record& r = plays[0];
    EXPECT_EQ(r.notes, 13);
    EXPECT_EQ(r.ex_score, 18);
    EXPECT_EQ(r.bp, 6);
    EXPECT_EQ(r.fast, 3);
    EXPECT_EQ(r.slow, 4);
    EXPECT_EQ(r.timing_mean_ms, -2.5);
    EXPECT_EQ(r.timing_spread_ms, 7.25);
    EXPECT_EQ(r.gauge_chosen, GAUGE_HARD);
    EXPECT_EQ(r.gauge_value, 61.3);
    // Compared exactly: 61.3 has no exact binary form, so storing the graph with fewer digits than
    // a double needs would fail here.
    EXPECT_EQ(r.gauge_graph, (std::vector<double>{100.0, 99.5, 61.3}));
    EXPECT_EQ(r.duration_ms, 520);
    EXPECT_EQ(r.base_bpm, "main");
    EXPECT_EQ(r.lane_cover, 250);
    EXPECT_EQ(r.lift, 10);
    EXPECT_EQ(r.hidden, 5);
    EXPECT_EQ(query(library_db.scores.get(), "SELECT gauge_kind = 'hard' FROM plays WHERE id = 1"), 1);
    const chart_score s = score_of("ee", "");
    EXPECT_EQ(s.best_ex_score, 18);
    // Twice the 13 notes of the first play.
    EXPECT_EQ(s.max_ex_score, 26);
    EXPECT_EQ(s.lowest_bp, 2);
    // The first play has a BAD, so no combo lamp is open to it; the hard gauge it was cleared on
    // lifts it above a plain CLEAR.
    EXPECT_EQ(s.lamp, LAMP_HARD);
    // -1 means no play at all, as a BP of 0 is a real result.
    EXPECT_EQ(score_of("ff", "").lowest_bp, -1);
}

// Standing is kept per key layout: plays of one chart in another layout
// count apart.
TEST_F(library_fixture, StandingIsPerKeyLayout) {
    open_both();
    play_record seven = a_play("cc", 100, 3000, 0, 0, true);
    seven.keyspec = "16s 11a 12b 13a 14b 15a 18b 19a";
    play_record five = a_play("cc", 200, 1000, 0, 2, true);
    five.keyspec = "16s 11a 12b 13a 14b 15a";
    ASSERT_TRUE(record_play(seven));
    ASSERT_TRUE(record_play(five));
    ASSERT_TRUE(record_play(five));
    const chart_score s7 = score_of("cc", seven.keyspec), s5 = score_of("cc", five.keyspec);
    EXPECT_EQ(s7.best_score, 3000);
    EXPECT_EQ(s7.play_count, 1);
    EXPECT_EQ(s7.lamp, LAMP_MAX);
    EXPECT_EQ(s5.best_score, 1000);
    EXPECT_EQ(s5.play_count, 2);
    EXPECT_EQ(s5.lamp, LAMP_CLEAR);
    // An empty layout is a layout like the others, not a wildcard: none of these plays was
    // recorded under it.
    EXPECT_EQ(score_of("cc", "").play_count, 0);
    EXPECT_EQ(list_scores().size(), 2u);
}

TEST_F(library_fixture, ChartStandingIsTheBestOverItsPlays) {
    open_both();
    EXPECT_EQ(score_of("aa", "").lamp, LAMP_NO_PLAY);
    EXPECT_EQ(score_of("aa", "").play_count, 0);
    ASSERT_TRUE(record_play(a_play("aa", 100, 3000, 0, 2, true)));   // CLEAR
    ASSERT_TRUE(record_play(a_play("aa", 300, 1000, 0, 9, false)));  // FAILED, latest
    ASSERT_TRUE(record_play(a_play("aa", 200, 2500, 1, 0, true)));   // PERFECT
    ASSERT_TRUE(record_play(a_play("bb", 50, 10, 0, 0, false)));
    // The parts come from three different plays: the best score 3000 from the first, the last date
    // 300 from the second, which failed, and the lamp from the third.
    const chart_score s = score_of("aa", "");
    EXPECT_EQ(s.best_score, 3000);
    EXPECT_EQ(s.max_score, 5000);
    EXPECT_EQ(s.lamp, LAMP_PERFECT);
    EXPECT_EQ(s.play_count, 3);
    EXPECT_EQ(s.last_played, 300);
    EXPECT_EQ(list_scores().size(), 2u);
    const std::vector<play_record> plays = plays_of("aa");
    ASSERT_EQ(plays.size(), 3u);
    // Plays come back in the order they were recorded, not by date: the second recorded has the
    // latest time, 300, and still stands at index 1.
    EXPECT_EQ(plays[1].score, 1000);
    EXPECT_EQ(plays[1].gauge, 100);
}

////////////////////////////////////////////////////////////////////////////////
// Killed while writing

bool integrity_ok(const std::string& path) {
    // Opened for writing because SQLite may first have to recover the log that a killed process
    // left beside the file.
    db_open o = open_db(path, SQLITE_OPEN_READWRITE);
    std::string error;
    return o.db && query_text(o.db.get(), "PRAGMA integrity_check", error).value_or("") == "ok";
}

// A child writes (plays one by one, telling the parent after each commit,
// while a scan runs); the parent kills it with SIGKILL mid-way. Both
// databases then pass the integrity check and every play reported is there.
TEST_F(library_fixture, KilledWritersLoseNothingCommitted) {
    for (int i = 0; i < 600; ++i) {
        if (i % 4 == 0) mkdirs("s" + std::to_string(i));
        // Four charts share a folder: chart 6 goes to s4. The title gives each its own hash, and
        // the blank lines make the files large enough to keep the scan busy for a while.
        put("s" + std::to_string(i - i % 4) + "/c" + std::to_string(i) + ".bms",
            SIMPLE + "#TITLE " + std::to_string(i) + "\n" + std::string(20000, '\n'));
    }
    open_both();
    // Closed before the fork, as an SQLite connection must not be carried into a child process;
    // parent and child each open their own.
    close_databases();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // The child leaves through _exit, so it runs neither the fixture's cleanup, which
            // would remove the folder under the parent, nor the rest of the tests. Each code names
            // the step that failed.
            if (open_databases() != DB_OPENED) ::_exit(2);
            // In round 1 the scan comes first and the plays after it. In rounds 0 and 2 the scan
            // starts after the play numbered 20, so the kill can fall at different points of the
            // work.
            if (round == 1) scan_library(root, {});
            for (int n = 0;; ++n) {
                if (!record_play(a_play("k" + std::to_string(round), n, n, 0, 0, true))) ::_exit(3);
                // Sent after record_play has returned, so a number the parent reads stands for a
                // play already committed.
                if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(4);
                if (n == 20 && round != 1) scan_library(root, {});
            }
        }
        ::close(fds[1]);
        ::usleep(static_cast<useconds_t>(150000 + 100000 * round));
        ::kill(child, SIGKILL);
        // Starting at -1 lets a child killed before its first report count as zero plays. The read
        // loop ends because the parent closed its own writing end and the child's went with the
        // child.
        int last = -1, n;
        while (::read(fds[0], &n, sizeof n) == sizeof n) last = n;
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        // Checked before open_both, which would move a damaged library aside and make a new one,
        // hiding the damage.
        EXPECT_TRUE(integrity_ok(data + "/library.db"));
        EXPECT_TRUE(integrity_ok(data + "/scores.db"));
        open_both();
        // Numbers start at 0, so a last report of 4 means 5 plays. There may be more, since the
        // kill can fall between a commit and its report. The hash differs by round, so earlier
        // rounds do not add to the count.
        EXPECT_GE(score_of("k" + std::to_string(round), "").play_count, last + 1);
        close_databases();
    }
    open_both();
    const scan_summary s = scan_library(root, {});
    EXPECT_EQ(s.found, 600);
    // Whatever part of the index the killed scans left, one full scan completes it, with one row
    // for each chart.
    EXPECT_EQ(list_charts().size(), 600u);
}

}  // namespace
