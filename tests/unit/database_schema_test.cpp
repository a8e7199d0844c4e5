// Databases someone else wrote into the data folder: the schema check that
// tells ours from a planted one, what each database does with a planted file
// (library.db made anew, scores.db refused and left as it is, prefs.db moved
// aside), SQLite's defensive settings, the bound on a runaway query, and the
// result codes that mean a damaged file against those of a full disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/databases.h"
#include "library/library.h"
#include "library/preferences.h"
#include "library/schema.h"
#include "scratch_dir.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct planted_fixture : testing::Test {
    scratch_dir scratch{"planted"};
    std::string dir = scratch.str();
    void SetUp() override {
        setenv("QUORVELLE_DATA_DIR", dir.c_str(), 1);
        close_prefs();
    }
    void TearDown() override {
        close_databases();
        close_prefs();
        set_query_step_limit(DEFAULT_QUERY_STEP_LIMIT);
    }
    // A database file made from our schema, then changed by sql.
    void plant(const std::string& name, const char* schema, const char* sql) {
        db_open o = open_db(dir + "/" + name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(o.db);
        if (schema) {
            ASSERT_EQ(exec(o.db.get(), schema), SQLITE_OK) << sqlite3_errmsg(o.db.get());
        }
        ASSERT_EQ(exec(o.db.get(), sql), SQLITE_OK) << sqlite3_errmsg(o.db.get());
    }
    int files_starting(const std::string& prefix) const { return scratch.count_starting(prefix); }
};

// Endless: a view of itself through a recursive query.
constexpr char ENDLESS_CHARTS[] =
    "DROP TABLE charts; CREATE VIEW charts AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n)"
    " SELECT x AS root, x AS path, x AS size, x AS mtime_ns FROM n;";

TEST_F(planted_fixture, OnlyExactlyOurSchemaIsOurs) {
    struct schema_case {
        const char* what;
        const char* change;  // applied to a database made from LIBRARY_SCHEMA
        bool ours;
    };
    const schema_case cases[] = {
        {"as made", "SELECT 1", true},
        {"rows do not matter", "INSERT INTO unreadable VALUES (x'00', x'01', 1, 2)", true},
        {"a trigger", "CREATE TRIGGER t AFTER INSERT ON unreadable BEGIN DELETE FROM unreadable; END", false},
        {"a table more", "CREATE TABLE extra (x)", false},
        {"an index more", "CREATE INDEX extra ON unreadable (size)", false},
        {"an index less", "DROP INDEX charts_by_sha256", false},
        {"a view more", "CREATE VIEW v AS SELECT 1", false},
        {"a table replaced by a view", ENDLESS_CHARTS, false},
        {"a table of other columns", "DROP TABLE unreadable; CREATE TABLE unreadable (root, path, size, mtime_ns)",
         false},
    };
    for (const schema_case& c : cases) {
        SCOPED_TRACE(c.what);
        db_open o = open_db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
        ASSERT_EQ(exec(o.db.get(), LIBRARY_SCHEMA), SQLITE_OK);
        ASSERT_EQ(exec(o.db.get(), c.change), SQLITE_OK) << sqlite3_errmsg(o.db.get());
        EXPECT_EQ(schema_is_ours(o.db.get(), LIBRARY_SCHEMA), c.ours);
    }
    db_open empty = open_db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
    EXPECT_FALSE(schema_is_ours(empty.db.get(), LIBRARY_SCHEMA));
    EXPECT_FALSE(schema_is_ours(empty.db.get(), "NOT SQL AT ALL"));
}

// A planted library.db of our version is only an index gone wrong: moved
// aside and made anew, and the scan then ends as usual.
TEST_F(planted_fixture, APlantedLibraryIsMadeAnew) {
    const struct {
        const char* what;
        const char* schema;
        const char* change;
    } cases[] = {
        {"an endless view for a table", LIBRARY_SCHEMA, ENDLESS_CHARTS},
        {"a trigger", LIBRARY_SCHEMA, "CREATE TRIGGER t AFTER INSERT ON charts BEGIN DELETE FROM unreadable; END"},
        {"tables in a file of version 0", nullptr, "CREATE TABLE charts (x)"},
    };
    const std::string songs = dir + "/songs";
    ASSERT_EQ(::mkdir(songs.c_str(), 0755), 0);
    std::ofstream(songs + "/a.bms") << "#TITLE A\n#00111:01\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f '" + dir + "'/library.db*").c_str());
        plant("library.db", c.schema, c.change);
        testing::internal::CaptureStderr();
        ASSERT_EQ(open_library_db(dir), DB_OPENED);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("is not one this program made"), std::string::npos) << err;
        EXPECT_TRUE(schema_is_ours(library_db.library.get(), LIBRARY_SCHEMA));
        EXPECT_EQ(scan_library(songs, {}).added, 1);
        close_databases();
    }
}

// Scores are never rebuilt: a planted scores.db stops the program naming
// the file, which stays byte for byte.
TEST_F(planted_fixture, APlantedScoreDatabaseIsRefusedAndLeftAsItIs) {
    const struct {
        const char* what;
        const char* schema;
        const char* change;
    } cases[] = {
        {"a trigger that wipes plays", SCORES_SCHEMA, "CREATE TRIGGER wipe AFTER INSERT ON plays BEGIN DELETE FROM plays; END"},
        {"an endless view for the standings", SCORES_SCHEMA,
         "DROP VIEW chart_scores; CREATE VIEW chart_scores AS WITH RECURSIVE n(x) AS"
         " (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x AS sha256 FROM n"},
        {"tables in a file of version 0", nullptr, "CREATE TABLE plays (x)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f '" + dir + "'/scores.db*").c_str());
        plant("scores.db", c.schema, c.change);
        const std::string before = read_all(dir + "/scores.db");
        EXPECT_EXIT(open_scores_db(dir), testing::ExitedWithCode(1),
                    "The score database " + dir + "/scores.db was not made by this program");
        EXPECT_EQ(read_all(dir + "/scores.db"), before);
    }
}

TEST_F(planted_fixture, APlantedSettingsFileIsMovedAside) {
    close_prefs();
    ASSERT_TRUE(pref_set("gauge", "hard"));
    close_prefs();
    {
        db_open o = open_db(dir + "/prefs.db", SQLITE_OPEN_READWRITE);
        ASSERT_EQ(exec(o.db.get(), "CREATE TRIGGER t AFTER UPDATE ON prefs BEGIN DELETE FROM prefs; END"), SQLITE_OK);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pref_get("gauge"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is damaged (its schema is not one this program makes)"), std::string::npos) << err;
    EXPECT_EQ(files_starting("prefs.db.corrupt-"), 1);
    EXPECT_TRUE(pref_set("gauge", "easy"));
    close_prefs();
    EXPECT_EQ(pref_get("gauge"), "easy");
}

// Processes that make the databases of a new data folder at the same moment
// (plays started together): each finds the schema whole, never half made.
TEST_F(planted_fixture, DatabasesMadeByManyProcessesAtOnceAreOurs) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::system(("rm -f '" + dir + "'/*.db*").c_str());
        std::vector<pid_t> children;
        for (int i = 0; i < 6; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                const bool ok = open_databases() == DB_OPENED && pref_set("k", std::to_string(i));
                ::_exit(ok && scores_db_is_open() ? 0 : 1);
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        EXPECT_EQ(files_starting("library.db.corrupt-") + files_starting("prefs.db.corrupt-"), 0);
    }
}

// What a planted schema could still try on a connection of ours: write the
// schema through SQL, load an extension, call a function that is not
// harmless from a view, or run a query that never ends.
TEST_F(planted_fixture, ConnectionsAreDefensiveAndQueriesBounded) {
    db_open o = open_db(dir + "/x.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3* db = o.db.get();
    ASSERT_EQ(exec(db, "CREATE TABLE t (x)"), SQLITE_OK);
    exec(db, "PRAGMA writable_schema = ON");
    EXPECT_NE(exec(db, "UPDATE sqlite_master SET sql = 'CREATE TABLE t (y)'"), SQLITE_OK);
    std::string error;
    EXPECT_EQ(query_int(db, "PRAGMA trusted_schema", error).value_or(-1), 0);
    char* message = nullptr;
    EXPECT_NE(sqlite3_load_extension(db, "/nonexistent/ext.so", nullptr, &message), SQLITE_OK);
    EXPECT_NE(std::string(message ? message : "").find("not authorized"), std::string::npos) << message;
    sqlite3_free(message);
    EXPECT_FALSE(query_int(db, "SELECT load_extension('/nonexistent/ext.so')", error));

    set_query_step_limit(1000000);
    EXPECT_FALSE(query_int(db, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n",
                           error));
    EXPECT_EQ(sqlite3_errcode(db), SQLITE_INTERRUPT);
    // The bound is per query: queries that each stay under it add up to far more.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(query_int(db,
                            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 30000)"
                            " SELECT count(*) FROM n",
                            error)
                      .value_or(-1),
                  30000)
            << error;
    }
}

// Only corruption means damaged: a full disk, a lock or an I/O error says
// nothing of the file.
TEST(result_codes, OnlyCorruptionMeansDamaged) {
    const struct {
        int rc;
        bool damaged;
    } cases[] = {
        {SQLITE_CORRUPT, true},      {SQLITE_CORRUPT_INDEX, true}, {SQLITE_NOTADB, true},
        {SQLITE_FULL, false},        {SQLITE_IOERR, false},        {SQLITE_IOERR_WRITE, false},
        {SQLITE_IOERR_SHMSIZE, false}, {SQLITE_BUSY, false},       {SQLITE_NOMEM, false},
        {SQLITE_CANTOPEN, false},    {SQLITE_READONLY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sqlite3_errstr(c.rc));
        EXPECT_EQ(is_corruption(c.rc), c.damaged);
    }
}

}  // namespace
